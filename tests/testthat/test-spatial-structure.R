# Parameters, presence of all cells and log density of the spatial models.

# Per model: the declaration line of psi_i and the line of its first
# assignment.
psi_i_line <- c(psiip_CAR = 72L, psiipi_CAR = 74L, psiipq_CAR = 71L, psiipiq_CAR = 74L)
assign_line <- c(psiip_CAR = 76L, psiipi_CAR = 83L, psiipq_CAR = 77L, psiipiq_CAR = 84L)

# A random point near the model's default values.
random_point <- function(m, model, d, seed = 1) {
  set.seed(seed)
  x <- m$unconstrain_pars(spatial_values(model, d))
  x + rnorm(length(x), 0, 0.4)
}

# The transformed parameter psi_i of a full output row.
row_values <- function(m, row, name) {
  names <- m$constrained_param_names(TRUE, TRUE)
  row[grepl(sprintf("^%s(\\.[0-9]+)?$", name), names)]
}

test_that("the unconstrained vector holds each model's parameters in order", {
  d0 <- small_area(q = 0.1, minP = 0.3)
  for (model in spatial_model_names) {
    d <- for_model(d0, model)
    m <- new_model(model, d)
    nS <- d$nSampledCells; nNS <- d$nNotSampled
    expect_identical(m$num_pars_unconstrained(), as.integer(spatial_count(model, nS, nNS)))
    v <- spatial_values(model, d, psi_Sampled = c(0.1, 0.2, 0.3, 0.4, 0.6),
                        psi_NotSampled = c(0.7, 0.8, 0.9, 0.25), tau = 3, alpha = 0.2)
    if (!is.null(v$p_raw)) v$p_raw <- c(0.15, 0.35, 0.55, 0.75, 0.95)
    expected <- c(qlogis(v$psi_Sampled), qlogis(v$psi_NotSampled))
    names_expected <- c(paste0("psi_Sampled.", 1:nS), paste0("psi_NotSampled.", 1:nNS))
    if (model == "psiip_CAR") {
      expected <- c(expected, qlogis((v$p - 0.3) / 0.7)); names_expected <- c(names_expected, "p")
    }
    if (!is.null(v$p_raw)) {
      expected <- c(expected, qlogis(v$p_raw)); names_expected <- c(names_expected, paste0("p_raw.", 1:nS))
    }
    expected <- c(expected, log(3), qlogis(0.2)); names_expected <- c(names_expected, "tau", "alpha")
    if (!is.null(v$odds)) {
      expected <- c(expected, v$odds[1], log(diff(v$odds)))
      names_expected <- c(names_expected, paste0("odds.", seq_along(v$odds)))
    }
    expect_equal(m$unconstrain_pars(v), expected, tolerance = 1e-12, label = model)
    expect_identical(m$unconstrained_param_names(FALSE, FALSE), names_expected)
    # and back: the parameters of the row are the constrained values
    row <- m$constrain_pars(expected)
    expect_equal(row[seq_along(expected)], unlist(v[c("psi_Sampled", "psi_NotSampled", "p", "p_raw",
                                                      "tau", "alpha", "odds")], use.names = FALSE),
                 tolerance = 1e-12, label = model)
  }
})

test_that("log density and gradient agree with the dense formulas, with and without Jacobian", {
  d0 <- small_area(q = 0.05, minP = 0.2)
  for (model in spatial_model_names) {
    d <- for_model(d0, model)
    m <- new_model(model, d)
    for (seed in 1:2) {
      x <- random_point(m, model, d, seed)
      for (jacobian in c(FALSE, TRUE)) {
        reference <- function(z) spatial_log_density(model, z, d, jacobian)
        label <- paste(model, seed, jacobian)
        expect_equal(m$log_prob(x, jacobian, FALSE), reference(x), tolerance = 1e-10, label = label)
        g <- m$grad_log_prob(x, jacobian)
        expect_equal(attr(g, "log_prob"), reference(x), tolerance = 1e-10, label = label)
        expect_equal(as.vector(g), numeric_gradient(reference, x), tolerance = 1e-6, label = label)
      }
      # the double instantiation, without Jacobian, at the same point
      expect_equal(double_log_density(model, d, constrained_parameters(model, x, d)),
                   spatial_log_density(model, x, d), tolerance = 1e-10, label = model)
    }
  }
})

test_that("psi_i scatters psi_Sampled and psi_NotSampled to their cell ids", {
  d0 <- small_area()
  for (model in spatial_model_names) {
    d <- for_model(d0, model)
    m <- new_model(model, d)
    x <- random_point(m, model, d)
    s <- spatial_parameters(model, x, d)
    row <- m$constrain_pars(x)
    psi_i <- row_values(m, row, "psi_i")
    expect_equal(psi_i[d$sampledId], s$psi_Sampled, tolerance = 1e-14)
    expect_equal(psi_i[d$notSampledId], s$psi_NotSampled, tolerance = 1e-14)
  }
  # psi_NotSampled moves psi_i, the beta and CAR terms, but not lLh_cell
  m <- new_model("psiip_CAR", d0)
  x <- random_point(m, "psiip_CAR", d0)
  x2 <- replace(x, 6, x[6] + 1)
  r1 <- m$constrain_pars(x); r2 <- m$constrain_pars(x2)
  expect_identical(row_values(m, r1, "lLh_cell"), row_values(m, r2, "lLh_cell"))
  expect_false(identical(row_values(m, r1, "psi_i"), row_values(m, r2, "psi_i")))
})

test_that("a cell in both lists takes psi_NotSampled while its likelihood keeps psi_Sampled", {
  d <- modifyList(small_area(), list(nNotSampled = 5L, notSampledId = as.array(c(2L, 4L, 5L, 6L, 7L))))
  m <- new_model("psiip_CAR", d)
  v <- spatial_values("psiip_CAR", d, psi_Sampled = c(0.1, 0.2, 0.3, 0.4, 0.6),
                      psi_NotSampled = c(0.7, 0.8, 0.9, 0.25, 0.35))
  row <- m$constrain_pars(m$unconstrain_pars(v))
  psi_i <- row_values(m, row, "psi_i")
  expect_equal(psi_i[5], 0.9)   # cell 5 is sampled cell 3 and not-sampled cell 3
  expected_lLh <- as.vector(log(v$psi_Sampled * dbinom(d$y, d$N, v$p) + (1 - v$psi_Sampled) * dbinom(d$y, d$N, d$q)))
  expect_equal(row_values(m, row, "lLh_cell"), expected_lLh, tolerance = 1e-12)
  # pp and cellpres_i of that cell come from its not-sampled draw
  expect_identical(row_values(m, row, "pp")[5], psi_i[5])
})

test_that("a cell in neither list fails psi_i's check; an id above n fails the assignment", {
  for (model in spatial_model_names) {
    uncovered <- for_model(modifyList(small_area(), list(nNotSampled = 3L, notSampledId = as.array(c(2L, 4L, 6L)))),
                           model)
    m <- new_model(model, uncovered)
    x <- random_point(m, model, uncovered)
    expect_model_error(m$log_prob(x, TRUE, FALSE),
                       located("validate transformed params: psi_i[7] is nan, but must be greater than or equal to 0",
                               model, psi_i_line[[model]]), "std::domain_error")
    expect_model_error(m$constrain_pars(x),
                       located(sprintf("model_%s_namespace::write_array: psi_i[7] is nan, but must be greater than or equal to 0",
                                       model), model, psi_i_line[[model]]), "std::domain_error")
    beyond <- for_model(modifyList(small_area(), list(sampledId = as.array(c(1L, 3L, 5L, 10L, 9L)))), model)
    m <- new_model(model, beyond)
    x <- random_point(m, model, beyond)
    expect_model_error(m$log_prob(x, TRUE, FALSE),
                       located(paste0("vector[multi] assign range: accessing element out of range. ",
                                      "index 10 out of range; expecting index to be between 1 and 9"),
                               model, assign_line[[model]]), "std::out_of_range")
  }
})

test_that("with no cell left unsampled, psi_NotSampled has no values but must be given", {
  adjacency <- grid_adjacency(2)
  d <- area_data(adjacency, sampledId = 1:4, N = c(3L, 4L, 5L, 6L), y = c(0L, 1L, 2L, 3L),
                 notSampledId = integer(0))
  for (model in spatial_model_names) {
    dm <- for_model(d, model)
    m <- new_model(model, dm)
    expect_identical(m$num_pars_unconstrained(), as.integer(spatial_count(model, 4, 0)))
    v <- spatial_values(model, dm)
    expect_length(m$unconstrain_pars(v), spatial_count(model, 4, 0))
    expect_model_error(m$unconstrain_pars(v[names(v) != "psi_NotSampled"]),
                       "variable psi_NotSampled missing", "std::runtime_error")
    x <- m$unconstrain_pars(v)
    expect_equal(m$log_prob(x, TRUE, FALSE), spatial_log_density(model, x, dm, TRUE), tolerance = 1e-10)
  }
})

test_that("initial values of psi_NotSampled, tau and alpha are checked and unconstrained", {
  d <- small_area()
  for (model in spatial_model_names) {
    dm <- for_model(d, model)
    m <- new_model(model, dm)
    v <- spatial_values(model, dm)
    failing <- list(
      list(list(psi_NotSampled = c(0.5, 1.5, 0.5, 0.5)),
           "Error transforming variable psi_NotSampled: lub_free: Bounded variable is 1.5, but must be in the interval [0, 1]"),
      list(list(tau = -1),
           "Error transforming variable tau: lb_free: Lower bounded variable is -1, but must be greater than or equal to 0"),
      list(list(alpha = 1.5),
           "Error transforming variable alpha: lub_free: Bounded variable is 1.5, but must be in the interval [0, 1]"),
      list(list(alpha = NaN),
           "Error transforming variable alpha: lub_free: Bounded variable is nan, but must be in the interval [0, 1]"),
      list(list(psi_NotSampled = c(0.5, 0.5)),
           paste0("mismatch in dimension declared and found in context; processing stage=initialization; ",
                  "variable name=psi_NotSampled; position=0; dims declared=(4); dims found=(2)"))
    )
    for (case in failing)
      expect_model_error(m$unconstrain_pars(modifyList(v, case[[1]])), case[[2]], "std::runtime_error")
    for (name in c("psi_NotSampled", "tau", "alpha"))
      expect_model_error(m$unconstrain_pars(v[names(v) != name]), sprintf("variable %s missing", name),
                         "std::runtime_error")
    # the bounds are inclusive
    at_bounds <- m$unconstrain_pars(modifyList(v, list(tau = 0, alpha = 0)))
    tail_of <- function(u) u[spatial_count(model, 5, 4) - c(1, 0) - (!is.null(v$odds)) * length(v$odds)]
    expect_identical(tail_of(at_bounds), c(-Inf, -Inf))
    expect_identical(tail_of(m$unconstrain_pars(modifyList(v, list(alpha = 1)))), c(log(2), Inf))
  }
  m <- new_model("psiip_CAR", d)
  cond <- error_of(m$unconstrain_pars(spatial_values("psiip_CAR", d, p = 0.2)))
  expect_match(conditionMessage(cond), "^Error transforming variable p: ")
})
