# The models without spatial effect that estimate per-cell detection or false
# records: psiipi, psiipq and psiipiq; psiip joins the tables where its case
# is the same. Every expected number is computed here from the models'
# formulas, never taken from the models' own output.

per_cell_models <- c("psiipi", "psiipq", "psiipiq")
all_models <- c("psiip", per_cell_models)
q_is_data <- c(psiip = TRUE, psiipi = TRUE, psiipq = FALSE, psiipiq = FALSE)

# Count of unconstrained reals, which is also npars.
npars_of <- function(model, n) {
  switch(model, psiip = n + 1, psiipi = 2 * n + 2, psiipq = n + 2, psiipiq = 2 * n + 3)
}

# Four cells: one without records, one with a record in every trial.
data4 <- function(model, q = 0.1, minP = 0.3) {
  cell_data(N = c(5L, 4L, 7L, 6L), y = c(2L, 0L, 3L, 6L),
            q = if (q_is_data[[model]]) q, minP = minP)
}

# The constrained odds used at the test points; with minP = 0.3 they keep p
# (psiipq) and pmin (psiipiq) above minP, also after a small perturbation.
base_odds <- list(psiip = NULL, psiipi = c(-0.4, 0.3), psiipq = c(-2, 1),
                  psiipiq = c(-1.5, 0.2, -0.5))

# An unconstrained point: the per-cell values drawn with spread `sd`, then
# the odds perturbed by at most 0.15.
point <- function(model, n, seed, sd = 1) {
  set.seed(seed)
  cells <- switch(model, psiip = rnorm(n + 1, 0, sd), psiipq = rnorm(n, 0, sd),
                  rnorm(2 * n, 0, sd))
  odds <- base_odds[[model]]
  c(cells, odds + runif(length(odds), -0.15, 0.15))
}

# The model's formulas -------------------------------------------------------

binom_log <- function(d, prob) dbinom(c(d$y), c(d$N), prob, log = TRUE)
cell_lLh <- function(d, psi, p, q) log_mix(psi, binom_log(d, p), binom_log(d, q))
qrate_prior <- function(qRate) dnorm(qRate, 0, 0.05, log = TRUE)
presence_prior <- function(psi) sum(dbeta(psi, 0.5, 0.5, log = TRUE))
range_prior <- function(pRange, pmin, p_raw, pmax) {
  dnorm(pRange, 0, 0.1, log = TRUE) + dnorm(pmin, 0.5, 0.25, log = TRUE) +
    sum(dnorm(p_raw, 1, 0.25, log = TRUE)) + dnorm(pmax, 0.5, 0.25, log = TRUE)
}

# Each model at an unconstrained point u: its parameters and transformed
# parameters in row order, the detection of each cell, q, the prior terms
# and the log-Jacobian of the transforms.
reference <- list(
  psiip = function(u, d) {
    n <- d$nSampledCells
    lb <- max(d$minP, d$q)
    x_psi <- u[seq_len(n)]
    psi <- lub(x_psi)
    p <- lub(u[n + 1], lb, 1)
    list(par = list(psi_Sampled = psi, p = p),
         tp = list(qRate = d$q / p, lLh_cell = cell_lLh(d, psi, p, d$q)),
         p_cell = rep(p, n), q = d$q,
         prior = qrate_prior(d$q / p) + presence_prior(psi),
         jacobian = sum(lub_log_jacobian(x_psi)) + lub_log_jacobian(u[n + 1], lb, 1))
  },
  psiipi = function(u, d) {
    n <- d$nSampledCells
    f <- max(d$minP, d$q)
    x_psi <- u[seq_len(n)]
    x_raw <- u[n + seq_len(n)]
    x_odds <- u[2 * n + 1:2]
    psi <- lub(x_psi)
    p_raw <- lub(x_raw)
    odds <- ordered_constrain(x_odds)
    pmin <- inv_logit(odds[1]) * (1 - f) + f
    pmax <- inv_logit(odds[2]) * (1 - f) + f
    pRange <- pmax - pmin
    qRate <- d$q / pmin
    p <- p_raw * pRange + pmin
    list(par = list(psi_Sampled = psi, p_raw = p_raw, odds = odds),
         tp = list(pRange = pRange, p = p, pmax = pmax, pmin = pmin, qRate = qRate,
                   lLh_cell = cell_lLh(d, psi, p, d$q)),
         p_cell = p, q = d$q,
         prior = qrate_prior(qRate) + range_prior(pRange, pmin, p_raw, pmax) +
           presence_prior(psi),
         jacobian = sum(lub_log_jacobian(x_psi)) + sum(lub_log_jacobian(x_raw)) +
           ordered_log_jacobian(x_odds))
  },
  psiipq = function(u, d) {
    n <- d$nSampledCells
    x_psi <- u[seq_len(n)]
    x_odds <- u[n + 1:2]
    psi <- lub(x_psi)
    odds <- ordered_constrain(x_odds)
    q <- inv_logit(odds[1])
    p <- inv_logit(odds[2])
    list(par = list(psi_Sampled = psi, odds = odds),
         tp = list(q = q, p = p, qRate = q / p, lLh_cell = cell_lLh(d, psi, p, q)),
         p_cell = rep(p, n), q = q,
         prior = qrate_prior(q / p) + presence_prior(psi),
         jacobian = sum(lub_log_jacobian(x_psi)) + ordered_log_jacobian(x_odds))
  },
  psiipiq = function(u, d) {
    n <- d$nSampledCells
    x_psi <- u[seq_len(n)]
    x_raw <- u[n + seq_len(n)]
    x_odds <- u[2 * n + 1:3]
    psi <- lub(x_psi)
    p_raw <- lub(x_raw)
    odds <- ordered_constrain(x_odds)
    q <- inv_logit(odds[1])
    pmin <- inv_logit(odds[2])
    pmax <- inv_logit(odds[3])
    pRange <- pmax - pmin
    qRate <- q / pmin
    p <- p_raw * pRange + pmin
    list(par = list(psi_Sampled = psi, p_raw = p_raw, odds = odds),
         tp = list(q = q, pmax = pmax, pmin = pmin, qRate = qRate, pRange = pRange,
                   p = p, lLh_cell = cell_lLh(d, psi, p, q)),
         p_cell = p, q = q,
         prior = qrate_prior(qRate) + range_prior(pRange, pmin, p_raw, pmax) +
           presence_prior(psi),
         jacobian = sum(lub_log_jacobian(x_psi)) + sum(lub_log_jacobian(x_raw)) +
           ordered_log_jacobian(x_odds))
  }
)

log_density <- function(v, jacobian) {
  v$prior + sum(v$tp$lLh_cell) + if (jacobian) v$jacobian else 0
}

# The output row of a model object, split by variable in row order.
row_variables <- function(m, row) {
  base <- sub("\\.[0-9]+$", "", m$constrained_param_names(TRUE, TRUE))
  split(row, factor(base, levels = unique(base)))
}

# Messages print NaN as the platform writes it: "nan" or "-nan".
normalise_nan <- function(text) gsub("-nan", "nan", text, fixed = TRUE)

# The 23 variables of psiipi, 20 of psiipq and 24 of psiipiq, with the
# number of elements of each (0 for a scalar); n cells.
variable_table <- function(model, n) {
  gq <- c(sim_y = n, sim_true_y = n, sim_false_y = n, psi = 0, cellpres_i = n,
          pCorr = n, pp = n, expRec = n, chi_sq = 0, npars = 0, lLh = 0, AIC = 0,
          AICc = 0, bAIC = 0)
  switch(model,
    psiipi = list(par = c(psi_Sampled = n, p_raw = n, odds = 2),
                  tp = c(pRange = 0, p = n, pmax = 0, pmin = 0, qRate = 0, lLh_cell = n),
                  gq = gq),
    psiipq = list(par = c(psi_Sampled = n, odds = 2),
                  tp = c(q = 0, p = 0, qRate = 0, lLh_cell = n), gq = gq),
    psiipiq = list(par = c(psi_Sampled = n, p_raw = n, odds = 3),
                   tp = c(q = 0, pmax = 0, pmin = 0, qRate = 0, pRange = 0, p = n,
                          lLh_cell = n),
                   gq = gq))
}

flat_names <- function(sizes) {
  unlist(Map(function(name, size) {
    if (size == 0) name else paste0(name, ".", seq_len(size))
  }, names(sizes), sizes), use.names = FALSE)
}

# Modules ---------------------------------------------------------------------

test_that("each module exposes its model class with the fifteen methods", {
  methods <- c("call_sampler", "param_names", "param_names_oi", "param_fnames_oi",
               "param_dims", "param_dims_oi", "update_param_oi", "param_oi_tidx",
               "grad_log_prob", "log_prob", "unconstrain_pars", "constrain_pars",
               "num_pars_unconstrained", "unconstrained_param_names",
               "constrained_param_names")
  for (model in per_cell_models) {
    cls <- model_class(model)
    expect_identical(cls@.Data, paste0("Rcpp_model_", model), info = model)
    expect_setequal(ls(cls@methods), methods)
    expect_error(new(cls, data4(model), 1L), "no valid constructor")
    expect_identical(veldtscope::stanmodels[[model]]@model_name, model)
  }
})

# Log density and gradient ----------------------------------------------------

test_that("the log density is the priors plus the cell mixtures, plus the log-Jacobian when asked", {
  for (model in all_models) {
    d <- data4(model)
    m <- new_model(model, d)
    for (spread in c(1, 2.5)) {
      u <- point(model, 4, seed = 10 * spread, sd = spread)
      v <- reference[[model]](u, d)
      info <- paste(model, "spread", spread)
      without <- m$log_prob(u, FALSE, FALSE)
      with <- m$log_prob(u, TRUE, FALSE)
      expect_equal(without, log_density(v, FALSE), tolerance = 1e-10, info = info)
      expect_equal(with, log_density(v, TRUE), tolerance = 1e-10, info = info)
      expect_equal(with - without, v$jacobian, tolerance = 1e-9, info = info)
    }
  }
})

test_that("gradients agree with finite differences of the model's formulas", {
  for (model in all_models) {
    d <- data4(model)
    m <- new_model(model, d)
    u <- point(model, 4, seed = 3, sd = 1.5)
    for (jacobian in c(FALSE, TRUE)) {
      info <- paste(model, "jacobian", jacobian)
      lp <- function(x) log_density(reference[[model]](x, d), jacobian)
      g <- m$grad_log_prob(u, jacobian)
      expect_equal(as.vector(g), finite_diff(lp, u), tolerance = 1e-6, info = info)
      expect_equal(attr(g, "log_prob"), lp(u), tolerance = 1e-10, info = info)
      with_gradient <- m$log_prob(u, jacobian, TRUE)
      expect_equal(attr(with_gradient, "gradient"), as.vector(g), info = info)
    }
  }
})

test_that("odds are ordered as cumulative exponentials, with log-Jacobian the later unconstrained values", {
  zero_rows <- list(psiipi = c(0, 1), psiipq = c(0, 1), psiipiq = c(0, 1, 2))
  for (model in per_cell_models) {
    n <- 3
    m <- new_model(model, cell_data(q = if (q_is_data[[model]]) 0.1))
    k <- length(zero_rows[[model]])
    vars <- row_variables(m, m$constrain_pars(rep(0, npars_of(model, n))))
    expect_identical(vars$odds, zero_rows[[model]], info = model)

    # The Jacobian difference: -|x| - 2 log1p(exp(-|x|)) per probability,
    # and x2 + ... + xK for the odds.
    set.seed(7)
    cells <- rnorm(npars_of(model, n) - k, 0, 2)
    x_odds <- c(-0.5, runif(k - 1, -0.4, 0.4))
    u <- c(cells, x_odds)
    expected <- sum(-abs(cells) - 2 * log1p(exp(-abs(cells)))) + sum(x_odds[-1])
    expect_equal(m$log_prob(u, TRUE, FALSE) - m$log_prob(u, FALSE, FALSE), expected,
                 tolerance = 1e-9, info = model)

    # Unconstraining: logits of the probabilities; y1, then log(y[k] - y[k-1]).
    odds <- c(-1, 0.5, 2)[seq_len(k)]
    psi <- c(0.2, 0.5, 0.9)
    init <- list(psi_Sampled = psi, odds = odds)
    expected <- c(qlogis(psi), odds[1], log(diff(odds)))
    if (model != "psiipq") {
      init$p_raw <- c(0.3, 0.6, 0.75)
      expected <- c(qlogis(psi), qlogis(init$p_raw), odds[1], log(diff(odds)))
    }
    back <- m$unconstrain_pars(init)
    expect_equal(back, expected, tolerance = 1e-12, info = model)
    vars <- row_variables(m, m$constrain_pars(back))
    expect_equal(vars$odds, odds, tolerance = 1e-12, info = model)
    expect_equal(vars$psi_Sampled, psi, tolerance = 1e-12, info = model)
  }
})

# Transformed parameters ------------------------------------------------------

test_that("parameters and transformed parameters of the output row follow the formulas", {
  for (model in per_cell_models) {
    d <- data4(model)
    m <- new_model(model, d)
    for (spread in c(1, 3)) {
      u <- point(model, 4, seed = spread, sd = spread)
      v <- reference[[model]](u, d)
      vars <- row_variables(m, m$constrain_pars(u))
      expected <- c(v$par, v$tp)
      expect_identical(names(vars)[seq_along(expected)], names(expected))
      for (name in names(expected))
        expect_equal(vars[[name]], expected[[name]], tolerance = 1e-10,
                     info = paste(model, name))
    }
  }
})

test_that("psiipi keeps pmin and pmax in [f, 1] with the data bound f = fmax(minP, q)", {
  bounds <- data.frame(q = c(0.1, 0.2, 0, 0.05), minP = c(0.3, 0.2, 0, 0.9))
  for (k in seq_len(nrow(bounds))) {
    d <- data4("psiipi", q = bounds$q[k], minP = bounds$minP[k])
    f <- max(bounds$q[k], bounds$minP[k])
    m <- new_model("psiipi", d)
    for (seed in 1:3) {
      u <- point("psiipi", 4, seed = seed, sd = 3)
      u[9:10] <- rnorm(2, 0, 3)
      info <- sprintf("q %g minP %g seed %d", bounds$q[k], bounds$minP[k], seed)
      vars <- row_variables(m, m$constrain_pars(u))
      odds <- ordered_constrain(u[9:10])
      expect_equal(vars$pmin, inv_logit(odds[1]) * (1 - f) + f, tolerance = 1e-12, info = info)
      expect_equal(vars$pmax, inv_logit(odds[2]) * (1 - f) + f, tolerance = 1e-12, info = info)
      expect_true(f <= vars$pmin && vars$pmin <= vars$pmax && vars$pmax <= 1, info = info)
      expect_true(all(vars$p >= vars$pmin & vars$p <= vars$pmax), info = info)
      expect_equal(vars$qRate, bounds$q[k] / vars$pmin, info = info)
    }
  }

  # minP = 1 is accepted: then pmin = pmax = 1 and every p[i] is 1.
  d <- cell_data(N = c(5L, 4L, 7L), y = c(2L, 0L, 3L), q = 0.1, minP = 1)
  m <- new_model("psiipi", d)
  u <- point("psiipi", 3, seed = 2, sd = 2)
  vars <- row_variables(m, m$constrain_pars(u))
  expect_identical(c(vars$pmin, vars$pmax, vars$pRange), c(1, 1, 0))
  expect_identical(vars$p, rep(1, 3))
  expect_equal(m$log_prob(u, FALSE, FALSE), log_density(reference$psiipi(u, d), FALSE),
               tolerance = 1e-10)
  # A cell with a record in every trial then has the binomial term
  # y log(1) + 0 log(0), which Stan Math 2.21 evaluates as NaN: the
  # evaluation fails cleanly at the cell likelihood.
  m <- new_model("psiipi", replace(d, "y", list(c(5L, 0L, 3L))))
  cond <- error_of(m$log_prob(u, FALSE, FALSE))
  expect_identical(normalise_nan(conditionMessage(cond)),
                   located("log_mix: lambda1 is nan, but must not be nan!", "psiipi", 42))
  expect_s3_class(cond, "std::domain_error")

  # The unconstrained zero point: odds (0, 1), every p[i] the midpoint.
  m <- new_model("psiipi", data4("psiipi", q = 0.1, minP = 0.3))
  vars <- row_variables(m, m$constrain_pars(rep(0, 10)))
  expect_equal(vars$pmin, 0.5 * 0.7 + 0.3)
  expect_equal(vars$pmax, inv_logit(1) * 0.7 + 0.3)
  expect_equal(vars$p, rep((vars$pmin + vars$pmax) / 2, 4))
})

test_that("psiipiq at odds (-1, 0, 1) and minP 0.5 takes pmin on its inclusive bound", {
  m <- new_model("psiipiq", data4("psiipiq", minP = 0.5))
  x_raw <- c(-1, 0, 0.5, 2)
  u <- c(rep(0, 4), x_raw, -1, 0, 0)
  vars <- row_variables(m, m$constrain_pars(u))
  expect_equal(vars$q, 1 / (1 + exp(1)), tolerance = 1e-15)
  expect_identical(vars$pmin, 0.5)
  expect_equal(vars$pmax, 1 / (1 + exp(-1)), tolerance = 1e-15)
  expect_equal(vars$pRange, 1 / (1 + exp(-1)) - 0.5, tolerance = 1e-15)
  expect_equal(vars$qRate, 2 / (1 + exp(1)), tolerance = 1e-15)
  expect_equal(vars$p, 0.5 + (1 / (1 + exp(-1)) - 0.5) * lub(x_raw), tolerance = 1e-15)
  expect_true(is.finite(m$log_prob(u, TRUE, FALSE)))
})

test_that("transformed parameters are validated in declaration order, located at their lines", {
  # Each case: its data, the constrained odds (cells at 0) and the failing
  # check as its variable, value, bound and line.
  cases <- list(
    list(model = "psiipi", q = 0, minP = 0, x_odds = c(-800, log(1000)),
         name = "qRate", value = "nan", bound = "0", line = 27),
    list(model = "psiipq", minP = 0.8, odds = c(-2, 1),
         name = "p", value = sprintf("%g", inv_logit(1)), bound = "0.8", line = 21),
    list(model = "psiipq", minP = 1, odds = c(-2, 3),
         name = "p", value = sprintf("%g", inv_logit(3)), bound = "1", line = 21),
    list(model = "psiipiq", minP = 0.6, odds = c(-1, 0, 1),
         name = "pmin", value = "0.5", bound = "0.6", line = 24),
    # both below minP: pmax comes first
    list(model = "psiipiq", minP = 0.9, odds = c(-1, 0, 1),
         name = "pmax", value = sprintf("%g", inv_logit(1)), bound = "0.9", line = 23)
  )
  for (case in cases) {
    model <- case$model
    d <- data4(model, q = if (is.null(case$q)) 0.1 else case$q, minP = case$minP)
    m <- new_model(model, d)
    x_odds <- if (is.null(case$odds)) case$x_odds else c(case$odds[1], log(diff(case$odds)))
    u <- c(rep(0, npars_of(model, 4) - length(x_odds)), x_odds)
    check <- sprintf("%s is %s, but must be greater than or equal to %s",
                     case$name, case$value, case$bound)
    info <- paste(model, case$name, case$minP)
    for (jacobian in c(TRUE, FALSE)) {
      cond <- error_of(m$log_prob(u, jacobian, FALSE))
      expect_identical(normalise_nan(conditionMessage(cond)),
                       located(paste("validate transformed params:", check), model, case$line),
                       info = info)
      expect_s3_class(cond, "std::domain_error")
    }
    cond <- error_of(m$grad_log_prob(u, TRUE))
    expect_identical(normalise_nan(conditionMessage(cond)),
                     located(paste("validate transformed params:", check), model, case$line),
                     info = info)
    cond <- error_of(m$constrain_pars(u))
    expect_identical(normalise_nan(conditionMessage(cond)),
                     located(sprintf("model_%s_namespace::write_array: %s", model, check),
                             model, case$line),
                     info = info)
    expect_s3_class(cond, "std::domain_error")
  }
})

test_that("a count above its trials or a NaN point fails at the cell likelihood line", {
  lines <- c(psiipi = 42L, psiipq = 31L, psiipiq = 40L)
  for (model in per_cell_models) {
    n <- npars_of(model, 3)
    u <- c(rep(0, n - length(base_odds[[model]])), base_odds[[model]])
    m <- new_model(model, cell_data(y = c(6L, 0L, 3L), q = if (q_is_data[[model]]) 0.1))
    expect_model_error(m$log_prob(u, TRUE, FALSE),
                       located("binomial_lpmf: Successes variable is 6, but must be in the interval [0, 5]",
                               model, lines[[model]]),
                       "std::domain_error")

    m <- new_model(model, cell_data(q = if (q_is_data[[model]]) 0.1))
    theta <- replace(u, 1, NaN)
    cond <- error_of(m$log_prob(theta, TRUE, FALSE))
    expect_identical(normalise_nan(conditionMessage(cond)),
                     located("log_mix: theta is nan, but must be in the interval [0, 1]",
                             model, lines[[model]]))
    expect_s3_class(cond, "std::domain_error")
    odds <- replace(u, n, NaN)
    cond <- error_of(m$log_prob(odds, FALSE, TRUE))
    expect_identical(normalise_nan(conditionMessage(cond)),
                     located("binomial_lpmf: Probability parameter is nan, but must be finite!",
                             model, lines[[model]]))
    expect_s3_class(cond, "std::domain_error")
  }
})

# Data ------------------------------------------------------------------------

test_that("bad data fail construction with located errors", {
  base <- list(nSampledCells = 3L, N = c(5L, 4L, 7L), y = c(2L, 0L, 3L), minP = 0.3)
  with_q <- c(base, q = 0.1)
  cases <- list(
    list("psiipi", replace(with_q, "N", list(c(5L, 0L, 7L))), "std::domain_error", 3,
         "model_psiipi_namespace::model_psiipi: N[k0__] is 0, but must be greater than or equal to 1"),
    list("psiipi", replace(with_q, "minP", 0.05), "std::domain_error", 6,
         "model_psiipi_namespace::model_psiipi: minP is 0.05, but must be greater than or equal to 0.1"),
    list("psiipi", replace(with_q, "q", 1.2), "std::domain_error", 5,
         "model_psiipi_namespace::model_psiipi: q is 1.2, but must be less than or equal to 1"),
    list("psiipi", base, "std::runtime_error", 5,
         "variable does not exist; processing stage=data initialization; variable name=q; base type=double"),
    list("psiipi", replace(with_q, "N", list(c(5.5, 4, 7))), "std::runtime_error", 3,
         "int variable contained non-int values; processing stage=data initialization; variable name=N; base type=int"),
    list("psiipq", replace(with_q, "minP", NULL), "std::runtime_error", 5,
         "variable does not exist; processing stage=data initialization; variable name=minP; base type=double"),
    list("psiipq", replace(base, "minP", 1.5), "std::domain_error", 5,
         "model_psiipq_namespace::model_psiipq: minP is 1.5, but must be less than or equal to 1"),
    list("psiipq", replace(base, "minP", -0.1), "std::domain_error", 5,
         "model_psiipq_namespace::model_psiipq: minP is -0.1, but must be greater than or equal to 0"),
    list("psiipq", replace(base, "N", list(c(5L, 4L))), "std::runtime_error", 3,
         "mismatch in dimension declared and found in context; processing stage=data initialization; variable name=N; position=0; dims declared=(3); dims found=(2)"),
    list("psiipiq", list(nSampledCells = 0L, N = integer(0), y = integer(0), minP = 0.3),
         "std::domain_error", 2,
         "model_psiipiq_namespace::model_psiipiq: nSampledCells is 0, but must be greater than or equal to 1"),
    list("psiipiq", list(nSampledCells = -1L, N = integer(0), y = integer(0), minP = 0.3),
         "std::invalid_argument", 3,
         "Found negative dimension size in variable declaration; variable=N; dimension size expression=nSampledCells; expression value=-1"),
    list("psiipiq", replace(base, "y", list(c(2L, -1L, 3L))), "std::domain_error", 4,
         "model_psiipiq_namespace::model_psiipiq: y[k0__] is -1, but must be greater than or equal to 0")
  )
  for (case in cases) {
    expect_model_error(new_model(case[[1]], case[[2]]),
                       located(case[[5]], case[[1]], case[[4]]), case[[3]])
  }
  # psiipq and psiipiq never read a q in the data list.
  for (model in c("psiipq", "psiipiq")) {
    m <- new_model(model, c(base, q = 5))
    expect_identical(m$num_pars_unconstrained(), as.integer(npars_of(model, 3)))
  }
})

# Names, dimensions and rows --------------------------------------------------

test_that("names, dimensions, flat names and row lengths follow the declarations", {
  row_length <- function(model, n) {
    switch(model, psiipi = 11 * n + 13, psiipq = 9 * n + 12, psiipiq = 11 * n + 15)
  }
  for (model in per_cell_models) for (n in c(1L, 3L)) {
    info <- paste(model, n)
    d <- cell_data(N = rep(6L, n), y = rep(2L, n), q = if (q_is_data[[model]]) 0.1)
    m <- new_model(model, d)
    table <- variable_table(model, n)
    sizes <- c(table$par, table$tp, table$gq)
    expect_identical(m$num_pars_unconstrained(), as.integer(npars_of(model, n)), info = info)
    expect_identical(m$param_names(), c(names(sizes), "lp__"), info = info)
    dims <- lapply(c(sizes, lp__ = 0), function(size) if (size == 0) numeric(0) else size)
    expect_equal(m$param_dims(), dims, info = info)

    pars <- flat_names(table$par)
    with_tp <- c(pars, flat_names(table$tp))
    everything <- flat_names(sizes)
    expect_identical(m$constrained_param_names(FALSE, FALSE), pars, info = info)
    expect_identical(m$constrained_param_names(TRUE, FALSE), with_tp, info = info)
    expect_identical(m$constrained_param_names(FALSE, TRUE), everything, info = info)
    expect_identical(m$constrained_param_names(TRUE, TRUE), everything, info = info)
    expect_identical(m$unconstrained_param_names(FALSE, FALSE), pars, info = info)
    expect_identical(m$unconstrained_param_names(TRUE, TRUE), everything, info = info)
    expect_length(everything, row_length(model, n))
    if (n == 1) expect_identical(pars[1], "psi_Sampled.1")

    u <- c(rep(0, npars_of(model, n) - length(base_odds[[model]])), base_odds[[model]])
    expect_length(m$constrain_pars(u), row_length(model, n))
  }
})

# Generated quantities --------------------------------------------------------

test_that("generated quantities follow the formulas and the per-cell detection", {
  # npars and the AICc correction 2 k (k + 1) / (n - k - 1) with four cells.
  aicc_shift <- c(psiipi = -220 / 7, psiipq = -28, psiipiq = -33)
  for (model in per_cell_models) {
    d <- data4(model)
    m <- new_model(model, d, seed = 17L)
    u <- point(model, 4, seed = 5, sd = 1.2)
    v <- reference[[model]](u, d)
    k <- npars_of(model, 4)
    lLh <- sum(v$tp$lLh_cell)
    psi <- v$par$psi_Sampled
    N <- c(d$N)
    y <- c(d$y)
    present_lik <- psi * dbinom(y, N, v$p_cell)
    pp <- present_lik / (present_lik + (1 - psi) * dbinom(y, N, v$q))
    expRec <- psi * N * v$p_cell + (1 - psi) * N * v$q
    seen_present <- seen_absent <- logical(4)
    for (draw in 1:30) {
      g <- row_variables(m, m$constrain_pars(u))
      info <- paste(model, "draw", draw)
      expect_identical(g$npars, k, info = info)
      expect_equal(g$lLh, lLh, tolerance = 1e-10, info = info)
      expect_equal(g$AIC, 2 * k - 2 * lLh, tolerance = 1e-10, info = info)
      expect_equal(g$AICc, 2 * k - 2 * lLh + aicc_shift[[model]], tolerance = 1e-10, info = info)
      expect_equal(g$bAIC, k * log(4) - 2 * lLh, tolerance = 1e-10, info = info)
      expect_equal(g$expRec, expRec, tolerance = 1e-12, info = info)
      expect_equal(g$chi_sq, sum((expRec - y)^2 / expRec), tolerance = 1e-10, info = info)
      expect_equal(g$pp, pp, tolerance = 1e-10, info = info)

      present <- g$cellpres_i == 1
      expect_true(all(g$cellpres_i %in% c(0, 1)), info = info)
      p_row <- if (length(g$p) == 1) rep(g$p, 4) else g$p
      expect_identical(g$pCorr[present], p_row[present], info = info)
      expect_equal(g$pCorr[present], v$p_cell[present], tolerance = 1e-12, info = info)
      expect_true(all(g$pCorr[!present] == 0), info = info)
      expect_true(all(g$sim_false_y[present] == 0 & g$sim_true_y[!present] == 0), info = info)
      expect_identical(g$sim_y, g$sim_true_y + g$sim_false_y, info = info)
      expect_true(all(g$sim_y >= 0 & g$sim_y <= N), info = info)
      expect_identical(g$psi, mean(g$cellpres_i), info = info)
      seen_present <- seen_present | present
      seen_absent <- seen_absent | !present
    }
    # The cell without records goes both ways; the one with a record in
    # every trial is always present.
    expect_true(seen_present[2] && seen_absent[2], info = model)
    expect_true(seen_present[4] && !seen_absent[4], info = model)
  }
})

test_that("the seed drives only the draws: equal seeds give equal rows", {
  for (model in per_cell_models) {
    d <- data4(model)
    u <- point(model, 4, seed = 9)
    a <- new_model(model, d, seed = 3L)
    b <- new_model(model, d, seed = 3L)
    other <- new_model(model, d, seed = 4L)
    rows_a <- lapply(1:5, function(i) a$constrain_pars(u))
    rows_b <- lapply(1:5, function(i) b$constrain_pars(u))
    expect_identical(rows_a, rows_b, info = model)
    expect_identical(other$log_prob(u, TRUE, FALSE), a$log_prob(u, TRUE, FALSE), info = model)
    fixed <- seq_along(a$constrained_param_names(TRUE, FALSE))
    expect_identical(other$constrain_pars(u)[fixed], rows_a[[1]][fixed], info = model)
  }
})

# Initial values --------------------------------------------------------------

test_that("initial values are checked by name, dimension and transform", {
  ordered_text <- function(value, previous) {
    sprintf(paste0("Error transforming variable odds: stan::io::ordered_unconstrain: Vector is not ",
                   "a valid ordered vector. The element at 2 is %s, but should be greater than ",
                   "the previous element, %s"), value, previous)
  }
  for (model in per_cell_models) {
    m <- new_model(model, cell_data(q = if (q_is_data[[model]]) 0.1))
    k <- length(base_odds[[model]])
    good <- list(psi_Sampled = c(0.2, 0.5, 0.9), odds = seq(-1, 1, length.out = k))
    if (model != "psiipq") good$p_raw <- c(0.3, 0.6, 0.75)
    expect_model_error(m$unconstrain_pars(good[names(good) != "odds"]),
                       "variable odds missing", "std::runtime_error")
    expect_model_error(m$unconstrain_pars(replace(good, "odds", list(c(0.5, 0.2, 0.9)[seq_len(k)]))),
                       ordered_text("0.2", "0.5"), "std::runtime_error")
    expect_model_error(m$unconstrain_pars(replace(good, "odds", list(c(0, 0, 1)[seq_len(k)]))),
                       ordered_text("0", "0"), "std::runtime_error")
    expect_model_error(m$unconstrain_pars(replace(good, "psi_Sampled", list(c(1.5, 0.5, 0.5)))),
                       paste0("Error transforming variable psi_Sampled: lub_free: Bounded variable ",
                              "is 1.5, but must be in the interval [0, 1]"),
                       "std::runtime_error")
    expect_model_error(m$unconstrain_pars(replace(good, "odds", list(seq_len(k + 1)))),
                       sprintf(paste0("mismatch in dimension declared and found in context; ",
                                      "processing stage=initialization; variable name=odds; ",
                                      "position=0; dims declared=(%d); dims found=(%d)"), k, k + 1),
                       "std::runtime_error")
    if (model != "psiipq") {
      expect_model_error(m$unconstrain_pars(good[names(good) != "p_raw"]),
                         "variable p_raw missing", "std::runtime_error")
      # psi_Sampled is transformed before p_raw is looked up.
      bad_psi <- replace(good, "psi_Sampled", list(c(0.5, -1, 0.5)))
      expect_match(conditionMessage(error_of(m$unconstrain_pars(bad_psi[names(bad_psi) != "p_raw"]))),
                   "^Error transforming variable psi_Sampled: ")
    }
  }

  # minP is not an initial-value check: the first evaluation rejects the point.
  m <- new_model("psiipq", cell_data(q = NULL, minP = 0.8))
  u <- m$unconstrain_pars(list(psi_Sampled = rep(0.5, 3), odds = c(-2, 1)))
  expect_equal(u, c(0, 0, 0, -2, log(3)))
  expect_model_error(m$log_prob(u, TRUE, FALSE),
                     located(sprintf("validate transformed params: p is %s, but must be greater than or equal to 0.8",
                                     sprintf("%g", inv_logit(1))), "psiipq", 21),
                     "std::domain_error")
})
