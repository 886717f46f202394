# Output rows, names and generated quantities of the spatial models.

# The variables of a model's row with their lengths (0 for a scalar), in
# row order: parameters, transformed parameters, generated quantities.
spatial_variables <- function(model, nS, nNS, n) {
  detection <- c(psiip_CAR = "p", psiipi_CAR = "p_raw", psiipq_CAR = NA, psiipiq_CAR = "p_raw")[[model]]
  odds <- c(psiip_CAR = 0, psiipi_CAR = 2, psiipq_CAR = 2, psiipiq_CAR = 3)[[model]]
  parameters <- c(psi_Sampled = nS, psi_NotSampled = nNS)
  if (identical(detection, "p")) parameters <- c(parameters, p = 0)
  if (identical(detection, "p_raw")) parameters <- c(parameters, p_raw = nS)
  parameters <- c(parameters, tau = 0, alpha = 0)
  if (odds > 0) parameters <- c(parameters, odds = odds)
  transformed <- switch(model,
    psiip_CAR = c(psi_i = n, qRate = 0, lLh_cell = nS),
    psiipi_CAR = c(qRate = 0, pRange = 0, psi_i = n, p = nS, pmax = 0, pmin = 0, lLh_cell = nS),
    psiipq_CAR = c(psi_i = n, q = 0, p = 0, qRate = 0, lLh_cell = nS),
    psiipiq_CAR = c(q = 0, pmax = 0, pmin = 0, pRange = 0, psi_i = n, p = nS, qRate = 0, lLh_cell = nS))
  generated <- c(sim_y = nS, sim_true_y = nS, sim_false_y = nS, cell = 0, psi = 0, cellpres_i = n,
                 pCorr = nS, pp = n, expRec = nS, chi_sq = 0, npars = 0, lLh = 0, AIC = 0, AICc = 0,
                 bAIC = 0)
  list(parameters = parameters, transformed = transformed, generated = generated)
}

flat_names <- function(vars, open = ".", close = "") {
  unlist(lapply(names(vars), function(v) {
    if (vars[[v]] == 0) v else paste0(v, open, seq_len(vars[[v]]), close)
  }), use.names = FALSE)
}

# The named values of one full output row.
named_row <- function(m, x) {
  row <- m$constrain_pars(x)
  names(row) <- m$constrained_param_names(TRUE, TRUE)
  row
}
values_of <- function(row, name) unname(row[grepl(sprintf("^%s(\\.[0-9]+)?$", name), names(row))])

test_that("names, dimensions and row lengths follow each model's variables", {
  d0 <- small_area()
  for (model in spatial_model_names) {
    d <- for_model(d0, model)
    m <- new_model(model, d)
    vars <- spatial_variables(model, 5, 4, 9)
    all <- c(vars$parameters, vars$transformed, vars$generated)
    expect_identical(m$param_names(), c(names(all), "lp__"))
    expect_identical(unname(m$param_dims()),
                     c(lapply(unname(all), function(k) if (k == 0) numeric(0) else as.numeric(k)),
                       list(numeric(0))))
    expect_identical(m$param_fnames_oi(), c(flat_names(all, "[", "]"), "lp__"))
    expect_identical(m$constrained_param_names(FALSE, FALSE), flat_names(vars$parameters))
    expect_identical(m$constrained_param_names(TRUE, FALSE),
                     flat_names(c(vars$parameters, vars$transformed)))
    expect_identical(m$constrained_param_names(FALSE, TRUE), flat_names(all))
    expect_identical(m$unconstrained_param_names(TRUE, TRUE), flat_names(all))
    # parameters, transformed parameters and 5 nS + 2 n + 8 generated values
    x <- m$unconstrain_pars(spatial_values(model, d))
    expect_length(m$constrain_pars(x), length(flat_names(all)))
    expect_identical(sum(pmax(vars$generated, 1)), 5 * 5 + 2 * 9 + 8)
  }
  # nS = 3, nNS = 2, n = 5 in psiip_CAR: rows of 8, 17 and 50 values
  adjacency <- grid_adjacency(1, 5)
  d <- area_data(adjacency, sampledId = c(1L, 3L, 5L), N = c(3L, 4L, 5L), y = c(1L, 0L, 2L))
  m <- new_model("psiip_CAR", d)
  expect_identical(m$num_pars_unconstrained(), 8L)
  expect_length(m$constrained_param_names(FALSE, FALSE), 8)
  expect_length(m$constrained_param_names(TRUE, FALSE), 17)
  expect_length(m$constrain_pars(m$unconstrain_pars(spatial_values("psiip_CAR", d))), 50)
})

test_that("npars counts the unconstrained reals; the fit statistics use the sampled cells", {
  d0 <- small_area()
  for (model in spatial_model_names) {
    d <- for_model(d0, model)
    m <- new_model(model, d)
    row <- named_row(m, m$unconstrain_pars(spatial_values(model, d)))
    k <- spatial_count(model, 5, 4)
    lLh <- sum(values_of(row, "lLh_cell"))
    expect_identical(values_of(row, "npars"), k)
    expect_equal(values_of(row, "lLh"), lLh, tolerance = 1e-12)
    expect_equal(values_of(row, "AIC"), 2 * k - 2 * lLh, tolerance = 1e-12)
    # the denominator nS - npars - 1 is negative: -(nNS + 4), -(nS + nNS + 5), ...
    denominator <- c(psiip_CAR = -8, psiipi_CAR = -14, psiipq_CAR = -9, psiipiq_CAR = -15)[[model]]
    expect_identical(5 - k - 1, denominator)
    expect_equal(values_of(row, "AICc"), 2 * k - 2 * lLh + 2 * k * (k + 1) / denominator, tolerance = 1e-12)
    expect_equal(values_of(row, "bAIC"), k * log(5) - 2 * lLh, tolerance = 1e-12)
  }
})

test_that("generated quantities cover every cell: pp, cellpres_i, psi and cell", {
  d0 <- small_area()
  for (model in spatial_model_names) {
    d <- for_model(d0, model)
    m <- new_model(model, d, seed = 7L)
    set.seed(4)
    x <- m$unconstrain_pars(spatial_values(model, d)) + rnorm(spatial_count(model, 5, 4), 0, 0.5)
    row <- named_row(m, x)
    psi_i <- values_of(row, "psi_i"); pp <- values_of(row, "pp")
    cellpres <- values_of(row, "cellpres_i")
    p <- values_of(row, "p"); q <- if (q_is_data(model)) d$q else values_of(row, "q")
    p <- rep_len(p, 5)
    # a not-sampled cell keeps its presence probability exactly
    expect_identical(pp[d$notSampledId], psi_i[d$notSampledId], label = model)
    # a sampled cell: presence given its records, weighted by psi_i at its id
    w <- psi_i[d$sampledId]
    present <- w * dbinom(d$y, d$N, p); absent <- (1 - w) * dbinom(d$y, d$N, q)
    expect_equal(pp[d$sampledId], as.vector(present / (present + absent)), tolerance = 1e-10)
    expect_true(all(cellpres %in% c(0, 1)))
    expect_identical(values_of(row, "psi"), sum(cellpres) / 9)
    expect_identical(values_of(row, "cell"), as.numeric(d$notSampledId[4]))
    # per sampled position: the simulated counts follow the drawn state
    occupied <- cellpres[d$sampledId] == 1
    expect_identical(values_of(row, "pCorr"), ifelse(occupied, p, 0))
    expect_true(all(values_of(row, "sim_false_y")[occupied] == 0))
    expect_true(all(values_of(row, "sim_true_y")[!occupied] == 0))
    expect_identical(values_of(row, "sim_y"), values_of(row, "sim_true_y") + values_of(row, "sim_false_y"))
    s <- spatial_parameters(model, x, d)
    expRec <- s$psi_Sampled * d$N * p + (1 - s$psi_Sampled) * d$N * q
    expect_equal(values_of(row, "expRec"), as.vector(expRec), tolerance = 1e-12)
    expect_equal(values_of(row, "chi_sq"), sum((expRec - d$y)^2 / expRec), tolerance = 1e-12)
  }
  # without not-sampled cells, cell holds the last sampled id
  d <- area_data(grid_adjacency(2), sampledId = c(2L, 4L, 1L, 3L), N = c(3L, 4L, 5L, 6L),
                 y = c(0L, 1L, 2L, 3L), notSampledId = integer(0))
  m <- new_model("psiip_CAR", d)
  row <- named_row(m, m$unconstrain_pars(spatial_values("psiip_CAR", d)))
  expect_identical(values_of(row, "cell"), 3)
})

test_that("a draw takes 2 nS draws for the sampled cells, then one per not-sampled cell", {
  # psiip draws its sampled cells exactly so: with no cell left unsampled
  # the spatial model's rows match psiip's, call after call, from the same seed.
  records <- list(N = c(5L, 4L, 7L, 6L), y = c(2L, 0L, 3L, 5L))
  psi <- c(0.3, 0.5, 0.7, 0.6)
  sampled_part <- function(row, ids) {
    c(values_of(row, "sim_y"), values_of(row, "sim_true_y"), values_of(row, "sim_false_y"),
      values_of(row, "cellpres_i")[ids], values_of(row, "pCorr"))
  }
  rows_of <- function(m, values, calls = 2) {
    x <- m$unconstrain_pars(values)
    lapply(seq_len(calls), function(k) named_row(m, x))
  }
  # psiip with an extra cell of presence ~1e-15, no records and q = 0: that
  # cell takes one Bernoulli draw and one binomial draw that always gives 0
  psiip <- new_model("psiip", list(nSampledCells = 5L, N = c(records$N, 1L), y = c(records$y, 0L),
                                   q = 0, minP = 0.3), seed = 11L)
  psiip_rows <- rows_of(psiip, list(psi_Sampled = c(psi, 1e-15), p = 0.65))
  psiip_part <- function(row) {
    keep <- function(name) values_of(row, name)[1:4]
    c(keep("sim_y"), keep("sim_true_y"), keep("sim_false_y"), keep("cellpres_i"), keep("pCorr"))
  }
  expect_identical(values_of(psiip_rows[[1]], "cellpres_i")[5], 0)
  # a spatial area whose four sampled cells come first in the id order
  spatial <- function(nNS, psi_NotSampled) {
    adjacency <- grid_adjacency(1, 4 + nNS)
    d <- area_data(adjacency, sampledId = 1:4, N = records$N, y = records$y, q = 0,
                   notSampledId = 4L + seq_len(nNS))
    m <- new_model("psiip_CAR", d, seed = 11L)
    rows_of(m, list(psi_Sampled = psi, psi_NotSampled = as.array(rep(psi_NotSampled, length.out = nNS)),
                    p = 0.65, tau = 1, alpha = 0.5))
  }
  # four sampled cells alone: psiip's four cells and then the extra cell's
  # two draws; the second call of psiip is ahead by those two draws
  alone <- spatial(0, 0.5)
  expect_identical(sampled_part(alone[[1]], 1:4), psiip_part(psiip_rows[[1]]))
  # with two not-sampled cells (one draw each) both models advance alike
  for (psi_NotSampled in c(1e-15, 0.5, 1 - 1e-15)) {
    two <- spatial(2, psi_NotSampled)
    expect_identical(sampled_part(two[[1]], 1:4), psiip_part(psiip_rows[[1]]))
    expect_identical(sampled_part(two[[2]], 1:4), psiip_part(psiip_rows[[2]]),
                     label = paste("second call", psi_NotSampled))
  }
  # one or three not-sampled cells put the second call out of step
  expect_false(identical(sampled_part(spatial(1, 0.5)[[2]], 1:4), psiip_part(psiip_rows[[2]])))
  expect_false(identical(sampled_part(spatial(3, 0.5)[[2]], 1:4), psiip_part(psiip_rows[[2]])))
  # the same point and engine state give the same row
  expect_identical(spatial(2, 0.5), spatial(2, 0.5))
})
