# One benchmark task of one model, run by run.R in a process of its own:
#   Rscript bench/worker.R TASK MODEL RESULT_FILE
# TASK is "gradient", "memory", "repeat" or "nuts"; the result, or the error
# that stopped the task, is saved to RESULT_FILE as an R object.

args <- commandArgs(trailingOnly = TRUE)
script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
source(file.path(dirname(normalizePath(script)), "lib.R"))
task <- args[[1]]
model <- args[[2]]
result_file <- args[[3]]

suppressPackageStartupMessages(library(veldtscope))

# Gradient, log density and output-row times at every size.
#
# The log density is timed two ways. rstan's log_prob(u, TRUE, FALSE) runs
# the model on autodiff variables and discards the expression graph: the
# forward half of a gradient. The plain double instantiation has no R entry
# of its own, but rstan's gradient test reaches it: a call_sampler run with
# method "test_grad" from a user init makes 2 d + 1 double evaluations (one
# at initialisation, two per parameter for the finite differences), two
# gradients and one full output row. Its time less those gradients and that
# row, over 2 d + 1, is the double evaluation; what else the run does
# (reading the init, a row of the parameters alone, the names) is linear in
# d and stays in, so the figure is slightly high. Finite differences cost d
# evaluations, so they are run only where they take a few seconds.
#
# The sizes are timed in interleaved rounds, so that the slope is not bent
# by a slow spell of a shared machine.
gradient_task <- function() {
  fits <- lapply(bench_sizes, function(cells) {
    data <- bench_data(model, cells)
    fit <- new_fit(model, data)
    list(cells = cells, fit = fit, u = bench_point(fit),
         grid = if (is.null(data[["n"]])) NA_integer_ else data[["n"]])
  })
  calls <- unlist(lapply(fits, function(x) {
    fit <- x$fit; u <- x$u
    list(function() fit$grad_log_prob(u, TRUE),
         function() fit$log_prob(u, TRUE, FALSE),
         function() fit$constrain_pars(u))
  }))
  times <- interleaved_times(calls)
  rows <- lapply(seq_along(fits), function(s) {
    x <- fits[[s]]
    grad <- times[[3 * s - 2]]
    lp <- times[[3 * s - 1]]
    row <- times[[3 * s]]
    d <- length(x$u)
    dbl <- NA_real_
    if ((2 * d + 1) * lp[["median"]] < 2) {
      args <- list(method = "test_grad", seed = 1L, chain_id = 1L,
                   init = init_list(x$fit, x$u))
      run <- time_per_call(function() {
        utils::capture.output(x$fit$call_sampler(args))
      }, budget = 6, batches = 5)
      dbl <- (run[["median"]] - 2 * grad[["median"]] - row[["median"]]) /
        (2 * d + 1)
    }
    data.frame(model = model, cells = x$cells, grid_cells = x$grid, dim = d,
               grad = grad[["median"]], grad_min = grad[["min"]],
               grad_max = grad[["max"]], grad_calls = grad[["calls"]],
               lp_var = lp[["median"]], lp_double = dbl,
               write_array = row[["median"]])
  })
  do.call(rbind, rows)
}

# Peak memory at the largest size: the process's peak while the fit object
# is built, and again while it evaluates gradients, each from a reset peak.
memory_task <- function() {
  fit_class(model)  # loads the library and boots the module
  loaded <- settled_rss_kb()
  data <- bench_data(model, max(bench_sizes))
  with_data <- settled_rss_kb()
  reset <- reset_peak()
  fit <- new_fit(model, data)
  construct_peak <- proc_status_kb("VmHWM")
  built <- settled_rss_kb()
  reset_peak()
  u <- bench_point(fit)
  for (i in 1:5) fit$grad_log_prob(u, TRUE)
  gradient_peak <- proc_status_kb("VmHWM")
  data.frame(model = model, cells = max(bench_sizes), loaded_kb = loaded,
             data_kb = with_data, construct_peak_kb = construct_peak,
             built_kb = built, gradient_peak_kb = gradient_peak,
             peak_reset = reset)
}

# Resident size before and after 10,000 calls at 1,000 sampled cells, each
# series after 200 calls to warm up.
#
# Every call from R leaves garbage (the method lookup of the module object,
# the arguments, the result), and between automatic collections R may
# enlarge its heap and keep it: 10,000 calls of num_pars_unconstrained(),
# which does no model work, raise the resident size by some 20 MB. So the
# series that are judged run a minor collection every 1,000 calls, and that
# control, run last without them, shows what R's heap alone takes on.
repeat_task <- function() {
  fit <- new_fit(model, bench_data(model, 1000L))
  u <- bench_point(fit)
  calls <- list(grad = function() fit$grad_log_prob(u, TRUE),
                lp = function() fit$log_prob(u, TRUE, FALSE),
                control = function() fit$num_pars_unconstrained())
  series <- function(f, collect) {
    for (i in 1:200) f()
    before <- settled_rss_kb()
    for (i in 1:10000) {
      f()
      if (collect && i %% 1000 == 0) gc(full = FALSE)
    }
    c(before = before, after = settled_rss_kb())
  }
  runs <- list(grad = series(calls$grad, TRUE), lp = series(calls$lp, TRUE),
               control = series(calls$control, FALSE))
  row <- data.frame(model = model, cells = 1000L)
  for (name in names(runs)) {
    row[[paste0(name, "_before_kb")]] <- runs[[name]][["before"]]
    row[[paste0(name, "_after_kb")]] <- runs[[name]][["after"]]
  }
  row
}

# A fixed NUTS run at 1,000 sampled cells.
nuts_task <- function() {
  data <- bench_data(model, 1000L)
  t0 <- now()
  fit <- suppressWarnings(rstan::sampling(
    veldtscope::stanmodels[[model]], data = data, chains = 1, warmup = 300,
    iter = 600, seed = 1, refresh = 0))
  wall <- now() - t0
  elapsed <- rstan::get_elapsed_time(fit)
  ess <- rstan::summary(fit, pars = "psi_Sampled")$summary[, "n_eff"]
  sp <- rstan::get_sampler_params(fit, inc_warmup = FALSE)[[1]]
  leapfrogs <- sum(sp[, "n_leapfrog__"])
  data.frame(model = model, cells = 1000L, draws = nrow(sp),
             warmup_s = elapsed[1, "warmup"], sample_s = elapsed[1, "sample"],
             wall_s = wall,
             ess_median = stats::median(ess), ess_min = min(ess),
             leapfrog_mean = leapfrogs / nrow(sp),
             treedepth_mean = mean(sp[, "treedepth__"]),
             divergent = sum(sp[, "divergent__"]),
             stepsize = sp[1, "stepsize__"],
             seconds_per_leapfrog = elapsed[1, "sample"] / leapfrogs)
}

result <- tryCatch(
  switch(task, gradient = gradient_task(), memory = memory_task(),
         "repeat" = repeat_task(), nuts = nuts_task(),
         stop("unknown task ", task)),
  error = function(e) structure(conditionMessage(e), class = "bench_error"))
saveRDS(result, result_file)
