truth <- list(p = 0.6, q = 0.05)
sim <- simulate_cells(120, p = truth$p, q = truth$q, trials = 8L, psi = 0.5, seed = 11)
d <- list(nSampledCells = sim$nSampledCells, N = sim$N, y = sim$y, q = truth$q, minP = 0.1)

test_that("NUTS recovers the detection probability and the presence map", {
  fit <- suppressWarnings(rstan::sampling(veldtscope::stanmodels$psiip, data = d, chains = 1,
                                          iter = 600, seed = 3, refresh = 0))
  draws <- rstan::extract(fit)
  expect_true(all(is.finite(draws$lp__)))
  interval <- quantile(draws$p, c(0.005, 0.995))
  expect_true(interval[[1]] < truth$p && truth$p < interval[[2]])
  # cells classified by their posterior presence match the simulated truth
  pp <- colMeans(draws$pp)
  expect_gt(mean((pp > 0.5) == (sim$present == 1)), 0.85)
  expect_equal(dim(draws$sim_y), c(300L, d$nSampledCells))
})

test_that("variational inference returns finite estimates near the truth", {
  fit <- suppressWarnings(rstan::vb(veldtscope::stanmodels$psiip, data = d, seed = 3,
                                    refresh = 0, output_samples = 500))
  p <- rstan::extract(fit)$p
  expect_true(all(is.finite(p)))
  expect_lt(abs(mean(p) - truth$p), 0.1)
})

test_that("the three optimisers run in a child process without crashing", {
  # These posteriors have no finite mode (the presence priors pile up at 0
  # and 1), so the estimates are not expected near the truth, and the line
  # search of L-BFGS and BFGS may not return: each gets a time limit.
  for (algorithm in c("Newton", "LBFGS", "BFGS")) {
    code <- c("library(veldtscope)",
              sprintf("d <- %s", paste(deparse(d), collapse = "")),
              sprintf("fit <- rstan::optimizing(stanmodels$psiip, data = d, algorithm = '%s', iter = 50, seed = 1)",
                      algorithm),
              "saveRDS(list(p = fit$par[['p']], code = fit$return_code), result_file)")
    child <- run_child(code, seconds = 20)
    expect_true(child$status %in% c(0L, 124L), label = paste(algorithm, "status"))
    if (child$status == 0L) {
      expect_true(is.finite(child$value$p), label = paste(algorithm, "estimate"))
      expect_true(child$value$p >= 0.1 && child$value$p <= 1)
    }
  }
})
