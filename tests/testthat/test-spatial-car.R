# The sparse CAR density of the spatial models, reached through their log
# densities: the autodiff instantiation through log_prob, the double one
# through the Newton optimiser's initial log density (iter = 0) and the
# initialisation of a sampling run.

# The line of the statement that adds the CAR density, per model.
car_line <- c(psiip_CAR = 112L, psiipi_CAR = 126L, psiipq_CAR = 106L, psiipiq_CAR = 126L)

# Three cells in a row, pairs (1, 2) and (2, 3); cells 1 and 3 sampled.
three_cells <- function(model, lambda = c(0.5, 0, -0.5), W_sparse = rbind(1:2, 2:3)) {
  adjacency <- list(n = 3L, W_n = nrow(W_sparse), W_sparse = W_sparse,
                    D_sparse = c(1, 2, 1), lambda = lambda)
  for_model(area_data(adjacency, sampledId = c(1L, 3L), N = c(4L, 5L), y = c(1L, 2L)), model)
}

# phi = (0.2, 0.4, 0.6) by cell id, tau = 2 and alpha = 0.9.
three_cell_values <- function(model, d, alpha = 0.9) {
  spatial_values(model, d, psi_Sampled = c(0.2, 0.6), psi_NotSampled = array(0.4),
                 tau = 2, alpha = alpha)
}

# The CAR term of a model's log density at x: the log density less all its
# other terms, computed in R.
car_term <- function(model, lp, x, d) {
  s <- spatial_parameters(model, x, d)
  phi <- numeric(d$n); phi[d$sampledId] <- s$psi_Sampled; phi[d$notSampledId] <- s$psi_NotSampled
  others <- spatial_log_density(model, x, d) -
    car_dense(phi, s$tau, s$alpha, dense_adjacency(d$W_sparse, d$n), d$D_sparse, d$lambda)
  lp - others
}

test_that("the worked example gives 0.7825840487 in both instantiations of every model", {
  for (model in spatial_model_names) {
    d <- three_cells(model)
    init <- three_cell_values(model, d)
    m <- new_model(model, d)
    x <- m$unconstrain_pars(init)
    expect_equal(car_term(model, m$log_prob(x, FALSE, FALSE), x, d), 0.7825840487,
                 tolerance = 1e-9, label = paste(model, "autodiff"))
    expect_equal(car_term(model, double_log_density(model, d, init), x, d), 0.7825840487,
                 tolerance = 1e-9, label = paste(model, "double"))
  }
})

test_that("the double instantiation's gradient agrees with automatic differentiation", {
  # rstan's gradient test compares finite differences of the double log
  # density with the autodiff gradient at the initial point.
  for (model in c("psiip_CAR", "psiipiq_CAR")) {
    d <- three_cells(model)
    capture.output(fit <- rstan::sampling(stanmodels[[model]], data = d, test_grad = TRUE,
                                          init = list(three_cell_values(model, d)), chains = 1))
    expect_identical(fit@sim$num_failed, 0L, label = model)
  }
})

test_that("pairs count in both directions, repeated and self pairs as in the dense adjacency", {
  cases <- list(
    swapped = rbind(2:1, c(3L, 2L)),
    repeated = rbind(1:2, 2:3, 2:1),
    self = rbind(1:2, 2:3, c(3L, 3L)),
    unordered = rbind(c(3L, 1L), 1:2)
  )
  for (case in names(cases)) {
    d <- three_cells("psiip_CAR", W_sparse = cases[[case]])
    m <- new_model("psiip_CAR", d)
    x <- m$unconstrain_pars(three_cell_values("psiip_CAR", d))
    W <- matrix(0, 3, 3)
    for (k in seq_len(nrow(cases[[case]]))) {
      a <- cases[[case]][k, 1]; b <- cases[[case]][k, 2]
      W[a, b] <- W[a, b] + 1; W[b, a] <- W[b, a] + 1
    }
    phi <- c(0.2, 0.4, 0.6)
    expected <- 0.5 * (3 * log(2) + sum(log(1 - 0.9 * d$lambda)) -
                         2 * (sum(d$D_sparse * phi^2) - 0.9 * sum(phi * (W %*% phi))))
    expect_equal(car_term("psiip_CAR", m$log_prob(x, FALSE, FALSE), x, d), expected,
                 tolerance = 1e-9, label = case)
  }
  # a listed pair adds 2 phi[a] phi[b] to phi' W phi: the order of the ids is immaterial
  swapped <- new_model("psiip_CAR", three_cells("psiip_CAR", W_sparse = rbind(2:1, 3:2)))
  plain <- new_model("psiip_CAR", three_cells("psiip_CAR"))
  x <- plain$unconstrain_pars(three_cell_values("psiip_CAR", three_cells("psiip_CAR")))
  expect_equal(swapped$log_prob(x, TRUE, FALSE), plain$log_prob(x, TRUE, FALSE))
})

test_that("a cell id above n in a pair fails at line 27, located again at the calling line", {
  out_of_range <- function(name) {
    sprintf(paste0("[]: accessing element out of range. index 4 out of range; ",
                   "expecting index to be between 1 and 3; index position = 1%s"), name)
  }
  for (model in spatial_model_names) {
    for (position in 1:2) {
      pairs <- rbind(1:2, 2:3)
      pairs[1, position] <- 4L
      d <- three_cells(model, W_sparse = pairs)
      init <- three_cell_values(model, d)
      m <- new_model(model, d)
      text <- located(located(out_of_range(c("phit_W", "phi")[position]), model, 27L),
                      model, car_line[[model]])
      expect_model_error(m$log_prob(m$unconstrain_pars(init), TRUE, FALSE), text, "std::out_of_range")
      # the double instantiation fails the same way while a run initialises
      expect_true(grepl(sub("\n$", "", text), initialisation_output(model, d, init), fixed = TRUE),
                  label = paste(model, position, "double"))
    }
  }
})

test_that("alpha * lambda above 1 fails in log1m at line 31, located twice", {
  for (model in spatial_model_names) {
    d <- three_cells(model, lambda = c(1.2, 0, -0.5))
    init <- three_cell_values(model, d)
    m <- new_model(model, d)
    x <- m$unconstrain_pars(init)
    alpha <- spatial_parameters(model, x, d)$alpha
    inner <- sprintf("log1m: x is %s, but must be less than or equal to 1",
                     format(alpha * 1.2, digits = 6))
    text <- located(located(inner, model, 31L), model, car_line[[model]])
    expect_model_error(m$log_prob(x, TRUE, FALSE), text, "std::domain_error")
    expect_model_error(m$grad_log_prob(x, TRUE), text, "std::domain_error")
    expect_true(grepl(sub("\n$", "", text), initialisation_output(model, d, init), fixed = TRUE),
                label = paste(model, "double"))
  }
})

test_that("alpha * lambda exactly 1 gives a log density of -Inf without an error", {
  d <- three_cells("psiip_CAR", lambda = c(2, 0, -0.5))
  m <- new_model("psiip_CAR", d)
  x <- m$unconstrain_pars(three_cell_values("psiip_CAR", d, alpha = 0.5))
  expect_identical(spatial_parameters("psiip_CAR", x, d)$alpha * 2, 1)
  expect_identical(m$log_prob(x, TRUE, FALSE), -Inf)
  # the double instantiation raises nothing either: the run rejects the point as log(0)
  out <- initialisation_output("psiip_CAR", d, three_cell_values("psiip_CAR", d, alpha = 0.5))
  expect_match(out, "Log probability evaluates to log(0)", fixed = TRUE)
  expect_false(grepl("log1m", out, fixed = TRUE))
})

test_that("a lambda of 0 adds nothing, a negative lambda a positive term", {
  base <- three_cells("psiip_CAR", lambda = c(0, 0, 0))
  m0 <- new_model("psiip_CAR", base)
  x <- m0$unconstrain_pars(three_cell_values("psiip_CAR", base))
  phi <- c(0.2, 0.4, 0.6)
  quadratic <- sum(c(1, 2, 1) * phi^2) - 0.9 * 2 * (phi[1] * phi[2] + phi[2] * phi[3])
  expect_equal(car_term("psiip_CAR", m0$log_prob(x, FALSE, FALSE), x, base),
               0.5 * (3 * log(2) - 2 * quadratic), tolerance = 1e-9)
  negative <- three_cells("psiip_CAR", lambda = c(-1, 0, 0))
  m1 <- new_model("psiip_CAR", negative)
  expect_equal(m1$log_prob(x, FALSE, FALSE) - m0$log_prob(x, FALSE, FALSE),
               0.5 * log(1 + 0.9), tolerance = 1e-9)
})
