# Helpers shared by the benchmark driver (run.R) and its worker (worker.R):
# benchmark data of any model from its data declarations, timing of calls,
# and the memory figures of the running R process.

# The sizes, in sampled cells, at which gradients are timed.
bench_sizes <- c(100L, 1000L, 10000L, 100000L)

# The models the package is meant to hold, so that a report can name those
# the installed library lacks.
expected_models <- c("psiip", "psiipi", "psiipq", "psiipiq",
                     "psiip_CAR", "psiipi_CAR", "psiipq_CAR", "psiipiq_CAR")

# Data declarations of a model: a named vector of C++ types, in reading order.
declarations <- function(model) veldtscope:::model_data[[model]]

is_spatial <- function(model) "sampledId" %in% names(declarations(model))

# Side of the square grid of a spatial data set with `cells` sampled cells:
# about four cells per sampled cell, so n = side^2 is 4 * cells to within a
# percent (exactly so at 100 and 10,000 sampled cells).
grid_side <- function(cells) as.integer(round(2 * sqrt(cells)))

# Rook neighbours of an m x m grid whose cell (r, c) has id (r - 1) m + c:
# each pair once, lower id first, as a two-column integer matrix.
rook_pairs <- function(m) {
  id <- matrix(seq_len(m * m), m, m, byrow = TRUE)
  horizontal <- cbind(as.vector(id[, -m]), as.vector(id[, -1]))
  vertical <- cbind(as.vector(id[-m, ]), as.vector(id[-1, ]))
  pairs <- rbind(horizontal, vertical)
  storage.mode(pairs) <- "integer"
  pairs[order(pairs[, 1], pairs[, 2]), , drop = FALSE]
}

# Eigenvalues standing in for those of D^-1/2 W D^-1/2 of the m x m grid.
#
# The adjacency W of the grid is the Kronecker sum of two path graphs, whose
# eigenvalues are 2 cos(pi k / (m + 1)), so W has the eigenvalues
# 2 cos(pi j / (m + 1)) + 2 cos(pi k / (m + 1)). Dividing by 4, the degree
# of an interior cell, gives values in (-1, 1) with the spread of the
# normalised spectrum; they are exact for the interior but not for the
# boundary cells, whose degrees are 2 or 3, and the exact largest value is 1.
# A density uses them only through sum(log1m(alpha * lambda)), one term a
# cell, so the cost of an evaluation is that of the exact values, and every
# alpha in [-1, 1) keeps each term finite.
grid_lambda <- function(m) {
  path <- 2 * cos(pi * seq_len(m) / (m + 1))
  sort(as.vector(outer(path, path, "+")) / 4)
}

# Simulated detection records of `cells` sampled cells: eight trials each,
# presence with probability 0.5, detection 0.6 and false records 0.05.
simulate_records <- function(cells, seed = 1) {
  set.seed(seed)
  present <- stats::rbinom(cells, 1, 0.5)
  N <- rep(8L, cells)
  y <- stats::rbinom(cells, N, ifelse(present == 1, 0.6, 0.05))
  list(N = N, y = as.integer(y))
}

# The benchmark data of `model` with `cells` sampled cells, every entry of
# its declarations filled by name and converted to its declared type.
bench_data <- function(model, cells, seed = 1) {
  decl <- declarations(model)
  records <- simulate_records(cells, seed)
  values <- list(nSampledCells = cells, N = records$N, y = records$y,
                 q = 0.05, minP = 0.3)
  if (is_spatial(model)) {
    m <- grid_side(cells)
    n <- m * m
    set.seed(seed)
    sampled <- sort(sample.int(n, cells))
    pairs <- rook_pairs(m)
    values <- c(values, list(
      n = n, sampledId = sampled, nNotSampled = n - cells,
      notSampledId = setdiff(seq_len(n), sampled), W_n = nrow(pairs),
      W_sparse = pairs, D_sparse = tabulate(as.vector(pairs), nbins = n),
      lambda = grid_lambda(m)))
  }
  unknown <- setdiff(names(decl), names(values))
  if (length(unknown) > 0)
    stop("no benchmark value for data ", paste(unknown, collapse = ", "))
  data <- lapply(names(decl), function(name) {
    as_declared(values[[name]], decl[[name]])
  })
  stats::setNames(data, names(decl))
}

# A value in the form rstan's data reader expects of a declared type: ints
# stay integer, arrays keep their dimension even with one element.
as_declared <- function(value, type) {
  scalar <- type %in% c("int", "double")
  if (grepl("int", type)) {
    dims <- dim(value)
    value <- as.integer(value)
    if (!is.null(dims)) dim(value) <- dims
  } else {
    value <- as.double(value)
  }
  if (!scalar && is.null(dim(value))) value <- as.array(value)
  value
}

# The exposed fit class of a model; an error when its module is not in the
# installed library.
fit_class <- function(model) veldtscope::stanmodels[[model]]@mk_cppmodule(NULL)

new_fit <- function(model, data) new(fit_class(model), data, 1L, function() NULL)

# A fixed point of the unconstrained space, as rstan's random inits draw.
bench_point <- function(fit, seed = 2) {
  set.seed(seed)
  stats::runif(fit$num_pars_unconstrained(), -2, 2)
}

now <- function() as.numeric(Sys.time())

# Seconds per call of f in batches: one call to warm up and gauge it, then
# batches of calls lasting at least `batch_seconds`, as many as fit in
# `budget` seconds (between 3 and `batches`). Returns the mean call time of
# each batch, with the number of calls as attribute.
batch_times <- function(f, budget = 3, batches = 9, batch_seconds = 0.02) {
  t0 <- now(); f(); single <- max(now() - t0, 1e-7)
  k <- max(1L, as.integer(ceiling(batch_seconds / single)))
  count <- as.integer(max(3, min(batches, floor(budget / (k * single)))))
  per_call <- vapply(seq_len(count), function(b) {
    t0 <- now()
    for (i in seq_len(k)) f()
    (now() - t0) / k
  }, numeric(1))
  structure(per_call, calls = k * count)
}

# The median, minimum and maximum over batches, and the number of calls.
summarise_batches <- function(times) {
  c(median = stats::median(times), min = min(times), max = max(times),
    calls = sum(attr(times, "calls")))
}

time_per_call <- function(f, ...) summarise_batches(batch_times(f, ...))

# Batches of several functions timed in `rounds` rounds, each round timing
# every function in turn, so that a slow spell of a shared machine falls on
# all of them alike; the batch times of each function, pooled.
interleaved_times <- function(fs, rounds = 5, budget = 0.6) {
  pooled <- lapply(fs, function(f) structure(numeric(), calls = integer()))
  for (r in seq_len(rounds)) {
    for (i in seq_along(fs)) {
      times <- batch_times(fs[[i]], budget = budget, batches = 3)
      pooled[[i]] <- structure(c(pooled[[i]], times),
                               calls = c(attr(pooled[[i]], "calls"), attr(times, "calls")))
    }
  }
  lapply(pooled, summarise_batches)
}

# One field of /proc/self/status in kB ("VmRSS", "VmHWM", ...).
proc_status_kb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", line))
}

# Resets the peak resident size of this process to its current size (Linux).
reset_peak <- function() {
  ok <- tryCatch({ cat("5", file = "/proc/self/clear_refs"); TRUE },
                 error = function(e) FALSE)
  ok
}

# Resident size after a full collection, in kB.
settled_rss_kb <- function() {
  invisible(gc(full = TRUE))
  proc_status_kb("VmRSS")
}

# The constrained parameters of an unconstrained point, as an init list of
# the parameter variables (which lead the output row).
init_list <- function(fit, u) {
  names <- fit$param_names()
  dims <- fit$param_dims()
  values <- fit$constrain_pars(u)
  out <- list()
  used <- 0L
  for (name in names) {
    if (used >= length(u)) break
    d <- dims[[name]]
    size <- if (length(d) == 0) 1L else prod(d)
    v <- values[used + seq_len(size)]
    out[[name]] <- if (length(d) == 0) v else array(v, dim = d)
    used <- used + size
  }
  out
}

# Memory of the machine in kB.
memory_total_kb <- function() {
  line <- grep("^MemTotal:", readLines("/proc/meminfo"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line))
}
