# Reading and checking the data of the spatial models.

bound_text <- function(model, name, value, relation, bound) {
  sprintf("model_%s_namespace::model_%s: %s is %s, but must be %s %s",
          model, model, name, value, relation, bound)
}
at_least <- function(model, name, value, bound) {
  bound_text(model, name, value, "greater than or equal to", bound)
}
at_most <- function(model, name, value, bound) {
  bound_text(model, name, value, "less than or equal to", bound)
}
negative_size <- function(variable, size_name, value) {
  sprintf(paste0("Found negative dimension size in variable declaration; variable=%s; ",
                 "dimension size expression=%s; expression value=%d"), variable, size_name, value)
}

# The shared data with one change, as a model reads them.
changed <- function(model, ...) modifyList(for_model(small_area(), model), list(...))

test_that("bad shared data fail at their own lines, in every model", {
  cases <- list(
    list(list(nSampledCells = 0L, sampledId = integer(0), N = integer(0), y = integer(0)),
         41L, function(m) at_least(m, "nSampledCells", 0, 1), "std::domain_error"),
    list(list(nSampledCells = -1L), 42L, function(m) negative_size("sampledId", "nSampledCells", -1L),
         "std::invalid_argument"),
    list(list(sampledId = as.array(c(1L, 0L, 5L, 8L, 9L))), 42L,
         function(m) at_least(m, "sampledId[k0__]", 0, 1), "std::domain_error"),
    list(list(nNotSampled = -2L), 44L, function(m) negative_size("notSampledId", "nNotSampled", -2L),
         "std::invalid_argument"),
    list(list(notSampledId = as.array(c(2L, 4L, 6L, -7L))), 44L,
         function(m) at_least(m, "notSampledId[k0__]", -7, 1), "std::domain_error"),
    list(list(n = 0L, D_sparse = numeric(0), lambda = numeric(0)), 45L,
         function(m) at_least(m, "n", 0, 1), "std::domain_error"),
    list(list(n = -1L), 48L, function(m) negative_size("D_sparse", "n", -1L), "std::invalid_argument"),
    list(list(W_n = 0L, W_sparse = matrix(integer(0), 0, 2)), 46L,
         function(m) at_least(m, "W_n", 0, 1), "std::domain_error"),
    list(list(W_sparse = replace(small_area()$W_sparse, 14L, 0L)), 47L,
         function(m) at_least(m, "W_sparse[k0__][k1__]", 0, 1), "std::domain_error"),
    list(list(D_sparse = as.array(c(2, 0, 2, 3, 4, 3, 2, 3, 2))), 48L,
         function(m) sprintf("model_%s_namespace::model_%s: D_sparse[2] is 0, but must be greater than or equal to 1",
                             m, m), "std::domain_error"),
    list(list(N = as.array(c(5L, 4L, 0L, 6L, 3L))), 50L, function(m) at_least(m, "N[k0__]", 0, 1),
         "std::domain_error"),
    list(list(y = as.array(c(2L, 0L, 3L, -1L, 1L))), 51L, function(m) at_least(m, "y[k0__]", -1, 0),
         "std::domain_error"),
    list(list(W_sparse = cbind(small_area()$W_sparse, 1L)), 47L,
         function(m) paste0("mismatch in dimension declared and found in context; processing stage=",
                            "data initialization; variable name=W_sparse; position=1; ",
                            "dims declared=(12,2); dims found=(12,3)"), "std::runtime_error"),
    list(list(W_sparse = small_area()$W_sparse + 0), 47L,
         function(m) paste0("int variable contained non-int values; processing stage=data initialization; ",
                            "variable name=W_sparse; base type=int"), "std::runtime_error"),
    list(list(lambda = NULL), 49L,
         function(m) paste0("variable does not exist; processing stage=data initialization; ",
                            "variable name=lambda; base type=vector_d"), "std::runtime_error")
  )
  for (model in spatial_model_names) {
    for (case in cases) {
      d <- do.call(changed, c(list(model), case[[1]]))
      expect_model_error(new_model(model, d), located(case[[3]](model), model, case[[2]]), case[[4]])
    }
  }
})

test_that("q and minP are checked at lines 52 and 53, or minP alone at line 52", {
  for (model in c("psiip_CAR", "psiipi_CAR")) {
    expect_model_error(new_model(model, changed(model, q = 1.5)),
                       located(at_most(model, "q", 1.5, 1), model, 52L), "std::domain_error")
    expect_model_error(new_model(model, changed(model, q = 0.1, minP = 0.05)),
                       located(at_least(model, "minP", 0.05, 0.1), model, 53L), "std::domain_error")
    expect_silent(new_model(model, changed(model, q = 0.1, minP = 0.1)))
  }
  for (model in c("psiipq_CAR", "psiipiq_CAR")) {
    expect_model_error(new_model(model, changed(model, minP = 1.2)),
                       located(at_most(model, "minP", 1.2, 1), model, 52L), "std::domain_error")
    expect_model_error(new_model(model, changed(model, minP = -0.1)),
                       located(at_least(model, "minP", -0.1, 0), model, 52L), "std::domain_error")
  }
})

test_that("checks run only after all data are read", {
  # a bad id is reported only once everything is read: a missing minP wins
  d <- changed("psiip_CAR", sampledId = as.array(c(0L, 3L, 5L, 8L, 9L)), minP = NULL)
  expect_model_error(new_model("psiip_CAR", d),
                     located(paste0("variable does not exist; processing stage=data initialization; ",
                                    "variable name=minP; base type=double"), "psiip_CAR", 53L),
                     "std::runtime_error")
})

test_that("data the checks let through are accepted at construction", {
  accepted <- list(
    nan_lambda = list(lambda = as.array(rep(NaN, 9))),
    id_above_n = list(sampledId = as.array(c(1L, 3L, 5L, 8L, 10L))),
    overlap = list(notSampledId = as.array(c(1L, 2L, 4L, 6L, 7L)), nNotSampled = 5L),
    y_above_N = list(y = as.array(c(6L, 0L, 3L, 5L, 1L))),
    none_not_sampled = list(nNotSampled = 0L, notSampledId = integer(0)),
    self_pair = list(W_sparse = rbind(small_area()$W_sparse, c(4L, 4L)), W_n = 13L)
  )
  for (model in spatial_model_names) {
    for (case in names(accepted)) {
      m <- new_model(model, do.call(changed, c(list(model), accepted[[case]])))
      expect_true(is(m, paste0("Rcpp_model_", model)), label = paste(model, case))
    }
  }
})

test_that("W_sparse is read column by column from R's integer matrix", {
  # rows (1, 2) and (3, 4): the flat values are 1, 3, 2, 4
  pairs <- matrix(c(1L, 3L, 2L, 4L), 2)
  expect_identical(pairs[1, ], 1:2)
  adjacency <- list(n = 4L, W_n = 2L, W_sparse = pairs, D_sparse = rep(1, 4),
                    lambda = c(1, 1, -1, -1))
  d <- area_data(adjacency, sampledId = 1:2, N = c(3L, 4L), y = c(1L, 2L))
  m <- new_model("psiip_CAR", d)
  x <- m$unconstrain_pars(spatial_values("psiip_CAR", d, psi_Sampled = c(0.1, 0.3),
                                         psi_NotSampled = c(0.6, 0.9), alpha = 0.2))
  expect_equal(m$log_prob(x, TRUE, FALSE), spatial_log_density("psiip_CAR", x, d, TRUE),
               tolerance = 1e-10)
  # read row by row, the flat list would pair (1, 3) and (2, 4)
  misread <- modifyList(d, list(W_sparse = rbind(c(1L, 3L), c(2L, 4L))))
  expect_gt(abs(m$log_prob(x, TRUE, FALSE) - spatial_log_density("psiip_CAR", x, misread, TRUE)), 0.01)
})
