# Shared fixtures of the spatial model tests.

spatial_model_names <- c("psiip_CAR", "psiipi_CAR", "psiipq_CAR", "psiipiq_CAR")

# Rook adjacency of a grid of nrow x ncol cells, ids running row by row:
# the pairs of neighbouring cells as an integer matrix of two columns, the
# neighbour counts and, unless `eigenvalues` is FALSE, the eigenvalues of
# D^-1/2 W D^-1/2 computed from the dense adjacency matrix W.
grid_adjacency <- function(nrow, ncol = nrow, eigenvalues = TRUE) {
  n <- nrow * ncol
  id <- matrix(seq_len(n), nrow, ncol, byrow = TRUE)
  pairs <- rbind(cbind(as.vector(id[, -ncol, drop = FALSE]), as.vector(id[, -1, drop = FALSE])),
                 cbind(as.vector(id[-nrow, , drop = FALSE]), as.vector(id[-1, , drop = FALSE])))
  storage.mode(pairs) <- "integer"
  adjacency <- list(n = as.integer(n), W_n = nrow(pairs), W_sparse = pairs,
                    D_sparse = as.numeric(tabulate(pairs, n)))
  if (eigenvalues) {
    W <- dense_adjacency(pairs, n)
    scale <- 1 / sqrt(adjacency$D_sparse)
    adjacency$lambda <- eigen(W * outer(scale, scale), symmetric = TRUE,
                              only.values = TRUE)$values
  }
  adjacency
}

# The symmetric adjacency matrix of a list of pairs; a pair listed twice
# counts twice, a pair (a, a) adds 2 on the diagonal.
dense_adjacency <- function(pairs, n) {
  W <- matrix(0, n, n)
  for (k in seq_len(nrow(pairs))) {
    a <- pairs[k, 1]; b <- pairs[k, 2]
    W[a, b] <- W[a, b] + 1
    W[b, a] <- W[b, a] + 1
  }
  W
}

# The CAR log density from the dense precision matrix tau (D - alpha W).
car_dense <- function(phi, tau, alpha, W, D, lambda) {
  quadratic <- drop(t(phi) %*% (diag(D, length(D)) - alpha * W) %*% phi)
  0.5 * (length(phi) * log(tau) + sum(log(1 - alpha * lambda)) - tau * quadratic)
}

# The data of a spatial model: the cell lists, the adjacency, the records of
# the sampled cells, and q (for the models that take it as data) and minP.
area_data <- function(adjacency, sampledId, N, y, q = 0.1, minP = 0.3,
                      notSampledId = setdiff(seq_len(adjacency$n), sampledId)) {
  # one-dimensional arrays, so that a list of one cell keeps its dimension
  ids <- function(v) as.array(as.integer(v))
  d <- list(nSampledCells = length(sampledId), sampledId = ids(sampledId),
            nNotSampled = length(notSampledId), notSampledId = ids(notSampledId),
            n = adjacency$n, W_n = adjacency$W_n, W_sparse = adjacency$W_sparse,
            D_sparse = as.array(adjacency$D_sparse), lambda = as.array(adjacency$lambda),
            N = ids(N), y = ids(y))
  if (!is.null(q)) d$q <- q
  d$minP <- minP
  d
}

# Whether a model takes q as data.
q_is_data <- function(model) model %in% c("psiip_CAR", "psiipi_CAR")

# The data as a model takes them: without q where the model estimates it.
for_model <- function(data, model) {
  if (!q_is_data(model)) data$q <- NULL
  data
}

# A small area: a 3 x 3 grid with five sampled cells.
small_area <- function(q = 0.1, minP = 0.3) {
  area_data(grid_adjacency(3), sampledId = c(1L, 3L, 5L, 8L, 9L),
            N = c(5L, 4L, 7L, 6L, 3L), y = c(2L, 0L, 3L, 5L, 1L), q = q, minP = minP)
}

# Simulated records on a grid: presence follows a smooth surface over the
# grid, a share of the cells is sampled with `trials` trials each.
simulate_area <- function(nrow, ncol = nrow, sampled_share = 0.25, p = 0.7, q = 0.05,
                          trials = 6L, minP = 0.3, seed = 1) {
  adjacency <- grid_adjacency(nrow, ncol)
  set.seed(seed)
  row <- rep(seq_len(nrow), each = ncol)
  col <- rep(seq_len(ncol), times = nrow)
  surface <- plogis(2.5 * sin(1.5 * pi * col / ncol) + 2 * cos(pi * row / nrow))
  present <- rbinom(adjacency$n, 1, surface)
  sampled <- sort(sample.int(adjacency$n, max(1L, round(sampled_share * adjacency$n))))
  N <- rep(as.integer(trials), length(sampled))
  y <- rbinom(length(sampled), N, ifelse(present[sampled] == 1, p, q))
  d <- area_data(adjacency, sampled, N, y, q = q, minP = minP)
  attr(d, "present") <- present
  d
}

# The number of unconstrained reals of each spatial model.
spatial_count <- function(model, nS, nNS) {
  switch(model, psiip_CAR = nS + nNS + 3, psiipi_CAR = 2 * nS + nNS + 4,
         psiipq_CAR = nS + nNS + 4, psiipiq_CAR = 2 * nS + nNS + 5)
}

# The parameters of a spatial model at the unconstrained point x, with the
# log-Jacobian of their transforms, unpacked in the model's order.
spatial_parameters <- function(model, x, d) {
  nS <- d$nSampledCells; nNS <- d$nNotSampled
  take <- local({ pos <- 0; function(k) { v <- x[pos + seq_len(k)]; pos <<- pos + k; v } })
  jac <- 0
  unit <- function(u) { jac <<- jac + sum(lub_log_jacobian(u)); lub(u) }
  ordered <- function(u) { jac <<- jac + sum(u[-1]); cumsum(c(u[1], exp(u[-1]))) }
  s <- list(psi_Sampled = unit(take(nS)), psi_NotSampled = unit(take(nNS)))
  if (model == "psiip_CAR") {
    lb <- max(d$minP, d$q)
    u <- take(1); jac <- jac + lub_log_jacobian(u, lb, 1); s$p <- lub(u, lb, 1)
  }
  if (model %in% c("psiipi_CAR", "psiipiq_CAR")) s$p_raw <- unit(take(nS))
  u <- take(1); jac <- jac + u; s$tau <- exp(u)
  s$alpha <- unit(take(1))
  if (model %in% c("psiipi_CAR", "psiipq_CAR")) s$odds <- ordered(take(2))
  if (model == "psiipiq_CAR") s$odds <- ordered(take(3))
  s$log_jacobian <- jac
  s
}

# The log density of a spatial model at the unconstrained point x, from the
# model's formulas with the dense CAR density.
spatial_log_density <- function(model, x, d, jacobian = FALSE) {
  s <- spatial_parameters(model, x, d)
  psi_i <- rep(NA_real_, d$n)
  psi_i[d$sampledId] <- s$psi_Sampled
  psi_i[d$notSampledId] <- s$psi_NotSampled
  priors <- 0
  if (model == "psiip_CAR") {
    p <- s$p; q <- d$q
    priors <- dnorm(q / p, 0, 0.05, log = TRUE)
  } else if (model == "psiipq_CAR") {
    q <- plogis(s$odds[1]); p <- plogis(s$odds[2])
    priors <- dnorm(q / p, 0, 0.05, log = TRUE)
  } else {
    if (model == "psiipi_CAR") {
      q <- d$q; f <- max(d$minP, d$q)
      pmin <- plogis(s$odds[1]) * (1 - f) + f
      pmax <- plogis(s$odds[2]) * (1 - f) + f
    } else {
      q <- plogis(s$odds[1]); pmin <- plogis(s$odds[2]); pmax <- plogis(s$odds[3])
    }
    pRange <- pmax - pmin
    p <- s$p_raw * pRange + pmin
    priors <- dnorm(q / pmin, 0, 0.05, log = TRUE) + dnorm(pRange, 0, 0.1, log = TRUE) +
      dnorm(pmin, 0.5, 0.25, log = TRUE) + sum(dnorm(s$p_raw, 1, 0.25, log = TRUE)) +
      dnorm(pmax, 0.5, 0.25, log = TRUE)
  }
  lLh <- log(s$psi_Sampled * dbinom(d$y, d$N, p) + (1 - s$psi_Sampled) * dbinom(d$y, d$N, q))
  W <- dense_adjacency(d$W_sparse, d$n)
  priors + sum(dbeta(psi_i, 0.5, 0.5, log = TRUE)) + dgamma(s$tau, 2, rate = 2, log = TRUE) +
    sum(lLh) + car_dense(psi_i, s$tau, s$alpha, W, d$D_sparse, d$lambda) +
    if (jacobian) s$log_jacobian else 0
}

# Central finite differences of f at x.
numeric_gradient <- function(f, x, h = 1e-5) {
  vapply(seq_along(x), function(k) {
    e <- replace(numeric(length(x)), k, h)
    (f(x + e) - f(x - e)) / (2 * h)
  }, numeric(1))
}

# The constrained values of a model's parameters as initial values or
# for unconstrain_pars: every probability 0.5 unless given.
spatial_values <- function(model, d, ...) {
  v <- list(psi_Sampled = rep(0.5, d$nSampledCells), psi_NotSampled = rep(0.5, d$nNotSampled))
  if (model == "psiip_CAR") v$p <- 0.65
  if (model %in% c("psiipi_CAR", "psiipiq_CAR")) v$p_raw <- rep(0.5, d$nSampledCells)
  v$tau <- 2
  v$alpha <- 0.5
  if (model == "psiipi_CAR") v$odds <- c(0, 1)
  if (model == "psiipq_CAR") v$odds <- c(-1, 1)
  if (model == "psiipiq_CAR") v$odds <- c(-1, 0.5, 1.5)
  modifyList(v, list(...))
}

# The parameters at the unconstrained point x on their constrained scale, as
# initial values (vectors as one-dimensional arrays).
constrained_parameters <- function(model, x, d) {
  s <- spatial_parameters(model, x, d)
  v <- s[intersect(c("psi_Sampled", "psi_NotSampled", "p", "p_raw", "tau", "alpha", "odds"), names(s))]
  vectors <- c("psi_Sampled", "psi_NotSampled", "p_raw", "odds")
  v[intersect(vectors, names(v))] <- lapply(v[intersect(vectors, names(v))], as.array)
  v
}

# The log density without Jacobian of the double instantiation, which the
# Newton optimiser reports before its first iteration.
double_log_density <- function(model, d, init) {
  capture.output(fit <- rstan::optimizing(stanmodels[[model]], data = d, init = init,
                                          algorithm = "Newton", iter = 0, as_vector = FALSE))
  fit$value
}

# What a sampling run from `init` prints while it initialises: the errors
# of the double instantiation of the log density.
initialisation_output <- function(model, d, init) {
  out <- suppressWarnings(suppressMessages(capture.output(
    try(rstan::sampling(stanmodels[[model]], data = d, init = list(init), chains = 1,
                        iter = 10, seed = 1), silent = TRUE))))
  paste(out, collapse = "\n")
}


# Runs rstan's optimizing() on a model in a child process limited to
# `seconds`: L-BFGS may loop forever on a posterior without a finite mode.
# Returns the child's exit status (0 when it returned, 124 when it timed out)
# and, when it returned, the optimum's value and estimates.
optimise_in_child <- function(model, data, init, seconds, ...) {
  inputs <- tempfile(fileext = ".rds")
  saveRDS(list(data = data, init = init, args = list(...)), inputs)
  result_file <- tempfile(fileext = ".rds")
  script <- tempfile(fileext = ".R")
  writeLines(c(sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
               "suppressMessages(library(veldtscope))",
               sprintf("inputs <- readRDS(%s)", deparse(inputs)),
               sprintf(paste0("fit <- do.call(rstan::optimizing, c(list(stanmodels$%s, data = inputs$data, ",
                              "init = inputs$init), inputs$args))"), model),
               sprintf("saveRDS(list(value = fit$value, par = fit$par), %s)", deparse(result_file))),
             script)
  status <- system2("timeout", c(as.character(seconds), file.path(R.home("bin"), "Rscript"), script),
                    stdout = FALSE, stderr = FALSE)
  list(status = status, result = if (file.exists(result_file)) readRDS(result_file))
}
