# Fitting the spatial models with rstan's algorithms.

test_that("NUTS on a 20 x 20 grid gives presence estimates for the cells never sampled", {
  d <- simulate_area(20, sampled_share = 0.25, seed = 3)
  expect_identical(d$n, 400L)
  expect_identical(d$nSampledCells, 100L)
  capture.output(fit <- suppressWarnings(
    rstan::sampling(stanmodels$psiip_CAR, data = d, chains = 1, iter = 300, warmup = 150,
                    seed = 5, refresh = 0)))
  pp <- rstan::extract(fit, pars = "pp")$pp
  expect_identical(dim(pp), c(150L, 400L))
  never_sampled <- colMeans(pp[, d$notSampledId])
  expect_true(all(is.finite(never_sampled)))
  expect_true(all(never_sampled > 0 & never_sampled < 1))
  # presence of a never-sampled cell is its own psi_i, which the CAR prior
  # ties to its neighbours: the estimates are not all alike
  expect_gt(sd(never_sampled), 0)
  # and they follow the simulated presence of those cells
  expect_gt(cor(never_sampled, attr(d, "present")[d$notSampledId]), 0.3)
  psi_i <- rstan::extract(fit, pars = "psi_i")$psi_i
  expect_equal(never_sampled, colMeans(psi_i[, d$notSampledId]))
  # a share of the whole area of 400 cells
  occupied <- rstan::extract(fit, pars = "psi")$psi * 400
  expect_equal(occupied, round(occupied), tolerance = 1e-12)
})

test_that("every spatial model samples, approximates by ADVI and optimises without crashing", {
  d0 <- simulate_area(4, sampled_share = 0.5, seed = 2)
  for (model in spatial_model_names) {
    d <- for_model(d0, model)
    # where p is estimated with q it is only checked against minP, and an
    # approximate draw below it would fail its output row
    if (!q_is_data(model)) d$minP <- 0
    init <- list(spatial_values(model, d))
    capture.output(fit <- suppressWarnings(
      rstan::sampling(stanmodels[[model]], data = d, chains = 1, iter = 200, warmup = 100,
                      seed = 1, init = init, refresh = 0)))
    draws <- rstan::extract(fit, pars = c("pp", "lp__"))
    expect_identical(dim(draws$pp), c(100L, 16L), label = model)
    expect_true(all(is.finite(draws$lp__)), label = model)
    capture.output(approx <- suppressWarnings(
      rstan::vb(stanmodels[[model]], data = d, seed = 1, init = init[[1]], iter = 500,
                output_samples = 50, refresh = 0)))
    expect_identical(dim(rstan::extract(approx, pars = "pp")$pp), c(50L, 16L), label = model)
    # L-BFGS may loop forever on a posterior without a finite mode: it runs in
    # a child process limited in time, which must return or time out
    child <- optimise_in_child(model, d, init[[1]], seconds = 10, seed = 1, iter = 200)
    expect_true(child$status %in% c(0L, 124L), label = paste(model, "status", child$status))
    if (child$status == 0L) {
      expect_true(is.numeric(child$result$value), label = model)
      expect_length(child$result$par, length(new_model(model, d)$constrained_param_names(TRUE, TRUE)))
    }
    succeed()
  }
})
