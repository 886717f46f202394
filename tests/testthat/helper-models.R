# Shared fixtures of the model tests.

# The exposed class of a model, as the package's stanmodel object loads it.
model_class <- function(model) {
  veldtscope::stanmodels[[model]]@mk_cppmodule(NULL)
}

new_model <- function(model, data, seed = 1L) {
  new(model_class(model), data, seed, function() NULL)
}

# The located text of a model error: the caught text, the model and line.
located <- function(text, model, line) {
  sprintf("Exception: %s  (in 'model_%s' at line %d)\n", text, model, line)
}

# The condition raised by expr; fails the test when none is raised.
error_of <- function(expr) {
  cond <- tryCatch({ force(expr); NULL }, error = function(e) e)
  if (is.null(cond)) testthat::fail("no error was raised")
  cond
}

# expr fails with exactly this message and C++ exception class.
expect_model_error <- function(expr, message, class) {
  cond <- error_of(expr)
  testthat::expect_identical(conditionMessage(cond), message)
  testthat::expect_s3_class(cond, class)
  invisible(cond)
}

# A small data set of the non-spatial models.
cell_data <- function(N = c(5L, 4L, 7L), y = c(2L, 0L, 3L), q = 0.1, minP = 0.3) {
  # as.array keeps the dimension of a single cell, which rstan's data reader
  # would otherwise take for a scalar
  d <- list(nSampledCells = length(N), N = as.array(as.integer(N)),
            y = as.array(as.integer(y)), minP = minP)
  if (!is.null(q)) d$q <- q
  d
}

# Simulated occupancy records of n cells with known p, q and presence.
simulate_cells <- function(n, p, q, trials = 8L, psi = 0.6, seed = 1) {
  set.seed(seed)
  present <- rbinom(n, 1, psi)
  N <- rep(as.integer(trials), n)
  y <- rbinom(n, N, ifelse(present == 1, p, q))
  list(nSampledCells = as.integer(n), N = N, y = as.integer(y), present = present)
}

# Stan's lower-upper bound map of an unconstrained value, as in its reader.
inv_logit <- function(x) 1 / (1 + exp(-x))
lub <- function(x, lb = 0, ub = 1) lb + (ub - lb) * inv_logit(x)
# Its log-Jacobian term.
lub_log_jacobian <- function(x, lb = 0, ub = 1) log(ub - lb) - abs(x) - 2 * log1p(exp(-abs(x)))

# Stan's ordered transform of an unconstrained vector, and its log-Jacobian.
ordered_constrain <- function(x) cumsum(c(x[1], exp(x[-1])))
ordered_log_jacobian <- function(x) sum(x[-1])

# Stan's log_mix: log(theta * exp(lambda1) + (1 - theta) * exp(lambda2)).
log_mix <- function(theta, lambda1, lambda2) {
  top <- pmax(lambda1, lambda2)
  top + log(theta * exp(lambda1 - top) + (1 - theta) * exp(lambda2 - top))
}

# Central finite differences of a scalar function f at x.
finite_diff <- function(f, x, h = 1e-6) {
  vapply(seq_along(x), function(k) {
    step <- replace(numeric(length(x)), k, h)
    (f(x + step) - f(x - step)) / (2 * h)
  }, numeric(1))
}

# Runs an R script in a child process limited to `seconds`; returns the value
# that the script saves in `result_file`, or NULL when it did not finish.
run_in_child <- function(code, seconds) run_child(code, seconds)$value

# The same, with the child's exit status: 124 when the time limit stopped it.
run_child <- function(code, seconds) {
  result_file <- tempfile(fileext = ".rds")
  script <- tempfile(fileext = ".R")
  writeLines(c(sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
               sprintf("result_file <- %s", deparse(result_file)), code), script)
  status <- system2("timeout", c(as.character(seconds), file.path(R.home("bin"), "Rscript"), script),
                    stdout = FALSE, stderr = FALSE)
  list(status = status,
       value = if (file.exists(result_file)) readRDS(result_file) else NULL)
}
