# The log density of psiip, written from the model's formulas.
psiip_log_density <- function(u, d, jacobian) {
  n <- d$nSampledCells
  lb <- max(d$minP, d$q)
  psi <- lub(u[1:n])
  p <- lub(u[n + 1], lb, 1)
  cell <- log(psi * dbinom(d$y, d$N, p) + (1 - psi) * dbinom(d$y, d$N, d$q))
  value <- dnorm(d$q / p, 0, 0.05, log = TRUE) +
    sum(dbeta(psi, 0.5, 0.5, log = TRUE)) + sum(cell)
  if (jacobian)
    value <- value + sum(lub_log_jacobian(u[1:n])) + lub_log_jacobian(u[n + 1], lb, 1)
  value
}

central_gradient <- function(f, u, h = 1e-6) {
  vapply(seq_along(u), function(k) {
    e <- replace(numeric(length(u)), k, h)
    (f(u + e) - f(u - e)) / (2 * h)
  }, numeric(1))
}

points <- list(c(0, 0, 0, 0), c(1.2, -0.7, 3, -1.5), c(-4, 2.5, 0.1, 2))
d <- cell_data(N = c(5, 4, 7), y = c(2, 0, 3), q = 0.1, minP = 0.3)

test_that("the log density follows the formulas with and without the Jacobian", {
  obj <- new_model("psiip", d)
  for (u in points) for (jacobian in c(TRUE, FALSE)) {
    expect_equal(obj$log_prob(u, jacobian, FALSE), psiip_log_density(u, d, jacobian),
                 tolerance = 1e-10)
  }
  u <- points[[2]]
  jacobian_terms <- sum(lub_log_jacobian(u[1:3])) + lub_log_jacobian(u[4], 0.3, 1)
  expect_equal(obj$log_prob(u, TRUE, FALSE) - obj$log_prob(u, FALSE, FALSE),
               jacobian_terms, tolerance = 1e-10)
})

test_that("with q = 0 the prior on qRate is the normal density at 0", {
  d0 <- cell_data(y = c(2, 1, 3), q = 0, minP = 0.2)
  obj <- new_model("psiip", d0)
  u <- c(0.4, -0.2, 1, 0.3)
  cell <- log(lub(u[1:3]) * dbinom(d0$y, d0$N, lub(u[4], 0.2, 1)))
  expected <- -log(sqrt(2 * pi)) - log(0.05) +
    sum(dbeta(lub(u[1:3]), 0.5, 0.5, log = TRUE)) + sum(cell)
  expect_equal(obj$log_prob(u, FALSE, FALSE), expected, tolerance = 1e-10)
})

test_that("gradients agree with finite differences of the formulas", {
  obj <- new_model("psiip", d)
  for (u in points) for (jacobian in c(TRUE, FALSE)) {
    g <- obj$grad_log_prob(u, jacobian)
    expect_equal(attr(g, "log_prob"), psiip_log_density(u, d, jacobian), tolerance = 1e-10)
    expect_equal(as.numeric(g),
                 central_gradient(function(v) psiip_log_density(v, d, jacobian), u),
                 tolerance = 1e-6)
  }
})

test_that("the double and autodiff log densities agree", {
  # Newton's optimiser reports the double log density of its start when it
  # takes no step; the fit object's log_prob is the autodiff one.
  init <- list(psi_Sampled = c(0.3, 0.6, 0.8), p = 0.7)
  obj <- new_model("psiip", d)
  u <- obj$unconstrain_pars(init)
  fit <- rstan::optimizing(veldtscope::stanmodels$psiip, data = d, init = init,
                           algorithm = "Newton", iter = 0, seed = 1)
  expect_equal(fit$value, obj$log_prob(u, FALSE, FALSE), tolerance = 1e-12)
  # Stan's gradient test compares autodiff with finite differences of the
  # double log density with the Jacobian.
  out <- capture.output(grad <- rstan::sampling(veldtscope::stanmodels$psiip, data = d,
                                                test_grad = TRUE, chains = 1, seed = 1,
                                                init = list(init)))
  expect_identical(grad@sim$num_failed, 0L)
})

test_that("out-of-range points fail with located errors, never a crash", {
  obj <- new_model("psiip", d)
  cond <- error_of(obj$log_prob(c(NaN, 0, 0, 0), TRUE, FALSE))
  expect_s3_class(cond, "std::domain_error")
  expect_match(conditionMessage(cond), "(in 'model_psiip' at line 27)", fixed = TRUE)
  expect_error(obj$log_prob(c(0, 0, 0), TRUE, FALSE), "Number of unconstrained parameters")
  expect_error(obj$grad_log_prob(rep(0, 5), TRUE), "Number of unconstrained parameters")
  expect_error(obj$constrain_pars(rep(0, 3)), "Number of unconstrained parameters")
  # extreme values stay strictly inside the bounds
  row <- obj$constrain_pars(c(40, -800, 0, 0))
  expect_identical(row[1:2], c(1 - 1e-15, 1e-15))
})

test_that("evaluation cost grows linearly with the number of cells", {
  time_gradient <- function(n) {
    dn <- simulate_cells(n, p = 0.6, q = 0.05)
    dn$present <- NULL
    dn$q <- 0.05
    dn$minP <- 0.1
    obj <- new_model("psiip", dn)
    u <- rep(0.1, n + 1)
    obj$grad_log_prob(u, TRUE)
    reps <- max(1, 2e5 %/% n)
    system.time(for (r in seq_len(reps)) obj$grad_log_prob(u, TRUE))[["elapsed"]] / reps
  }
  small <- time_gradient(1e3)
  large <- time_gradient(1e5)
  # a hundred times the cells costs far less than ten thousand times the time
  expect_lt(large / small, 1000)
})
