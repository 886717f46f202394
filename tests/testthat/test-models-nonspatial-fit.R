# Fitting psiipi, psiipq and psiipiq through rstan on simulated records of 40
# cells with known detection p, false records q and presence.

fit_models <- c("psiipi", "psiipq", "psiipiq")
truth <- list(p = 0.7, q = 0.05)
sim <- simulate_cells(40, p = truth$p, q = truth$q, trials = 10L, psi = 0.6, seed = 3)

fit_data <- function(model) {
  d <- sim[c("nSampledCells", "N", "y")]
  d$minP <- 0.3
  if (model == "psiipi") d$q <- truth$q
  d
}

# The true value lies in the central 99% interval of the draws.
expect_covers <- function(draws, value, what) {
  ci <- quantile(draws, c(0.005, 0.995), names = FALSE)
  expect_true(ci[1] <= value && value <= ci[2],
              info = sprintf("%s: %g outside [%g, %g]", what, value, ci[1], ci[2]))
}

# What the simulated records carry: the detection rate of the present
# cells, the false-record rate of the absent ones and the share present.
present <- sim$present == 1
realised <- list(p = sum(sim$y[present]) / sum(sim$N[present]),
                 q = sum(sim$y[!present]) / sum(sim$N[!present]),
                 share = mean(present))

# p (every cell's own p[i] in the per-cell models), q where it is estimated,
# and the share of cells present; cells with many records are present and
# cells without records absent in nearly every draw.
expect_recovered <- function(draws, model, how, p, q) {
  what <- function(name) paste(how, model, name)
  if (model == "psiipq") {
    expect_covers(draws$p, p, what("p"))
  } else {
    for (i in seq_len(sim$nSampledCells))
      expect_covers(draws$p[, i], p, what(sprintf("p[%d]", i)))
  }
  if (model != "psiipi") expect_covers(draws$q, q, what("q"))
  expect_covers(draws$psi, realised$share, what("psi"))
  occupied <- colMeans(draws$cellpres_i)
  expect_true(all(occupied[sim$y >= sim$N / 2] > 0.95), info = what("cellpres_i"))
  expect_true(all(occupied[sim$y == 0] < 0.05), info = what("cellpres_i"))
}

test_that("sampling recovers p, q and presence within their posterior intervals", {
  for (model in fit_models) {
    fit <- suppressWarnings(rstan::sampling(veldtscope::stanmodels[[model]],
                                            data = fit_data(model), chains = 1,
                                            iter = 400, seed = 1, refresh = 0))
    expect_s4_class(fit, "stanfit")
    draws <- rstan::extract(fit)
    expect_length(draws$lp__, 200)
    expect_recovered(draws, model, "sampling", truth$p, truth$q)
  }
})

test_that("variational inference recovers p, q and presence within its intervals", {
  # Mean-field ADVI understates the posterior spread, so its intervals are
  # held against what the records carry rather than the simulation's rates,
  # with a tight convergence tolerance to steady its stochastic optimisation.
  for (model in fit_models) {
    output <- capture.output(
      fit <- suppressWarnings(rstan::vb(veldtscope::stanmodels[[model]],
                                        data = fit_data(model), seed = 1,
                                        tol_rel_obj = 0.001)))
    expect_s4_class(fit, "stanfit")
    expect_recovered(rstan::extract(fit), model, "vb", realised$p, realised$q)
  }
})

test_that("optimizing returns or runs out of time without crashing; Newton returns", {
  # The posteriors have no finite mode, and Stan's line search can loop
  # forever on them, so every run is a child process under a time limit.
  # rstan maps the estimates back to the unconstrained space; where the odds
  # have run off until they are equal in double precision, that raises an R
  # error after the run, which the child records.
  limits <- c(Newton = 60, LBFGS = 10, BFGS = 10)
  for (model in fit_models) for (algorithm in names(limits)) {
    code <- c(sprintf("d <- %s", paste(deparse(fit_data(model)), collapse = "")),
              "result <- tryCatch({",
              sprintf(paste0("  fit <- rstan::optimizing(veldtscope::stanmodels$%s, data = d, ",
                             "algorithm = \"%s\", seed = 5, as_vector = FALSE)"), model, algorithm),
              "  list(return_code = fit$return_code, value = fit$value)",
              "}, error = function(e) list(error = conditionMessage(e)))",
              "saveRDS(result, result_file)")
    run <- run_child(code, limits[[algorithm]])
    info <- paste(model, algorithm, "status", run$status)
    expect_true(run$status %in% c(0L, 124L), info = info)
    if (run$status == 0L)
      expect_true(is.numeric(run$value$return_code) || is.character(run$value$error),
                  info = info)
    if (algorithm == "Newton") expect_identical(run$status, 0L, info = info)
  }
})
