d <- cell_data(N = c(5, 4, 7, 6), y = c(2, 0, 3, 6), q = 0.1, minP = 0.3)
n <- d$nSampledCells
generated <- c("sim_y", "sim_true_y", "sim_false_y", "psi", "cellpres_i", "pCorr",
               "pp", "expRec", "chi_sq", "npars", "lLh", "AIC", "AICc", "bAIC")

flat <- function(name, k) if (k == 0) name else paste0(name, ".", seq_len(k))

test_that("names, dimensions and flat names follow the output row", {
  obj <- new_model("psiip", d)
  expect_identical(obj$param_names(),
                   c("psi_Sampled", "p", "qRate", "lLh_cell", generated, "lp__"))
  dims <- obj$param_dims()
  expect_equal(dims$psi_Sampled, n)
  expect_length(dims$p, 0)
  expect_equal(dims$pp, n)
  expect_length(dims$bAIC, 0)
  params <- c(flat("psi_Sampled", n), "p")
  tparams <- c("qRate", flat("lLh_cell", n))
  gqs <- unlist(Map(flat, generated, c(n, n, n, 0, n, n, n, n, 0, 0, 0, 0, 0, 0)),
                use.names = FALSE)
  cases <- list(list(FALSE, FALSE, params), list(TRUE, FALSE, c(params, tparams)),
                list(FALSE, TRUE, c(params, tparams, gqs)),
                list(TRUE, TRUE, c(params, tparams, gqs)))
  for (case in cases) {
    expect_identical(obj$constrained_param_names(case[[1]], case[[2]]), case[[3]])
    expect_identical(obj$unconstrained_param_names(case[[1]], case[[2]]), case[[3]])
  }
  expect_length(obj$constrain_pars(rep(0, n + 1)), 9 * n + 9)
  expect_identical(head(obj$param_fnames_oi(), 2), c("psi_Sampled[1]", "psi_Sampled[2]"))
})

test_that("a single cell is still named by its index", {
  obj <- new_model("psiip", cell_data(N = 3, y = 1))
  expect_identical(obj$constrained_param_names(FALSE, FALSE), c("psi_Sampled.1", "p"))
})

test_that("the output row holds the constrained values and the generated quantities", {
  obj <- new_model("psiip", d)
  u <- c(0.5, -1, 2, 0, 0)
  row <- obj$constrain_pars(u)
  names(row) <- obj$constrained_param_names(TRUE, TRUE)
  psi <- lub(u[1:n])
  p <- lub(u[n + 1], 0.3, 1)
  expect_equal(unname(row[flat("psi_Sampled", n)]), psi)
  expect_equal(unname(row["p"]), 0.3 + 0.7 * 0.5)
  expect_equal(unname(row["qRate"]), 0.1 / 0.65)
  cell <- as.vector(log(psi * dbinom(d$y, d$N, p) + (1 - psi) * dbinom(d$y, d$N, d$q)))
  expect_equal(unname(row[flat("lLh_cell", n)]), cell)
  expected <- as.vector(psi * d$N * p + (1 - psi) * d$N * d$q)
  expect_equal(unname(row[flat("expRec", n)]), expected)
  expect_equal(unname(row["chi_sq"]), sum((expected - d$y)^2 / expected))
  posterior <- as.vector(psi * dbinom(d$y, d$N, p)) / exp(cell)
  expect_equal(unname(row[flat("pp", n)]), posterior)
  lLh <- sum(cell)
  npars <- n + 1
  expect_equal(unname(row[c("npars", "lLh", "AIC", "AICc", "bAIC")]),
               c(npars, lLh, 2 * npars - 2 * lLh,
                 2 * npars - 2 * lLh - (n + 1) * (n + 2),
                 npars * log(n) - 2 * lLh))
})

test_that("fit statistics of a single cell: AICc = AIC - 6, bAIC = -2 lLh", {
  obj <- new_model("psiip", cell_data(N = 4, y = 2))
  row <- obj$constrain_pars(c(0.3, -0.2))
  names(row) <- obj$constrained_param_names(TRUE, TRUE)
  expect_equal(unname(row["npars"]), 2)
  expect_equal(unname(row["AICc"]), unname(row["AIC"]) - 6)
  expect_equal(unname(row["bAIC"]), -2 * unname(row["lLh"]))
})

test_that("simulated presence and records keep their branch invariants", {
  obj <- new_model("psiip", d)
  u <- c(0, 0.5, -0.5, 1, 0.2)
  p <- lub(u[n + 1], 0.3, 1)
  rows <- t(replicate(300, obj$constrain_pars(u)))
  colnames(rows) <- obj$constrained_param_names(TRUE, TRUE)
  take <- function(name) unname(rows[, flat(name, n), drop = FALSE])
  present <- take("cellpres_i")
  occupied <- present == 1
  expect_true(all(present %in% c(0, 1)))
  expect_true(any(occupied) && any(!occupied))
  expect_equal(rows[, "psi"], rowMeans(present))
  expect_true(all(take("pCorr") == ifelse(occupied, p, 0)))
  expect_true(all(take("sim_false_y")[occupied] == 0))
  expect_true(all(take("sim_true_y")[!occupied] == 0))
  expect_identical(take("sim_y"), take("sim_true_y") + take("sim_false_y"))
  sim_y <- take("sim_y")
  expect_true(all(sim_y >= 0 & sweep(sim_y, 2, d$N, "<=") & sim_y == round(sim_y)))
  # a cell's share of draws simulated present follows its posterior presence
  expect_equal(colMeans(present), unname(rows[1, flat("pp", n)]), tolerance = 0.15)
  # the cell with 6 records in 6 trials cannot be empty when q is small
  expect_equal(unname(rows[1, "pp.4"]), 1, tolerance = 1e-3)
})

test_that("the same seed gives the same draws", {
  a <- new_model("psiip", d, seed = 42L)
  b <- new_model("psiip", d, seed = 42L)
  u <- c(0, 0.5, -0.5, 1, 0.2)
  first <- replicate(5, a$constrain_pars(u))
  expect_identical(replicate(5, b$constrain_pars(u)), first)
  # and the engine advances between calls
  expect_false(all(apply(first, 1, function(x) length(unique(x)) == 1)))
})

test_that("unconstrain_pars inverts constrain_pars and names what fails", {
  obj <- new_model("psiip", d)
  u <- c(0.5, -1, 2, 0.3, -0.4)
  row <- obj$constrain_pars(u)
  init <- list(psi_Sampled = row[1:n], p = row[n + 1])
  expect_equal(obj$unconstrain_pars(init), u, tolerance = 1e-12)
  # extra variables are ignored
  expect_equal(obj$unconstrain_pars(c(init, list(qRate = 0.2, junk = 1:3))), u,
               tolerance = 1e-12)
  expect_model_error(obj$unconstrain_pars(init["psi_Sampled"]), "variable p missing",
                     "std::runtime_error")
  expect_model_error(obj$unconstrain_pars(list(p = 0.5)), "variable psi_Sampled missing",
                     "std::runtime_error")
  expect_model_error(
    obj$unconstrain_pars(list(psi_Sampled = c(0.5, 0.5, 1.5, 0.5), p = 0.5)),
    "Error transforming variable psi_Sampled: lub_free: Bounded variable is 1.5, but must be in the interval [0, 1]",
    "std::runtime_error")
  expect_model_error(
    obj$unconstrain_pars(list(psi_Sampled = rep(0.5, n), p = 0.2)),
    "Error transforming variable p: lub_free: Bounded variable is 0.2, but must be in the interval [0.3, 1]",
    "std::runtime_error")
  cond <- error_of(obj$unconstrain_pars(list(psi_Sampled = rep(0.5, n - 1), p = 0.5)))
  expect_s3_class(cond, "std::runtime_error")
  expect_match(conditionMessage(cond), "processing stage=initialization; variable name=psi_Sampled")
  # the bounds are inclusive
  expect_identical(obj$unconstrain_pars(list(psi_Sampled = c(0, 1, 0.5, 0.5), p = 1))[c(1, 2, 5)],
                   c(-Inf, Inf, Inf))
})
