# One benchmark task of one model, run by run.R in a process of its own:
#   Rscript bench/worker.R TASK MODEL RESULT_FILE
# TASK is "gradient", "memory", "repeat" or "nuts"; the result, or the error that
# stopped the task, is saved to RESULT_FILE as an R object.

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
# gradients and two output rows. Its time less those gradients and rows,
# over 2 d + 1, is the double evaluation (still carrying the run's small
# fixed costs, so slightly high). Finite differences cost d evaluations,
# so they are run only where they take a few seconds.
gradient_task <- function() {
  rows <- lapply(bench_sizes, function(cells) {
    data <- bench_data(model, cells)
    fit <- new_fit(model, data)
    u <- bench_point(fit)
    d <- length(u)
    grad <- time_per_call(function() fit$grad_log_prob(u, TRUE))
    lp <- time_per_call(function() fit$log_prob(u, TRUE, FALSE))
    row <- time_per_call(function() fit$constrain_pars(u))
    dbl <- NA_real_
    if ((2 * d + 1) * lp[["median"]] < 2) {
      args <- list(method = "test_grad", seed = 1L, chain_id = 1L,
                   init = init_list(fit, u))
      run <- time_per_call(function() {
        utils::capture.output(fit$call_sampler(args))
      }, budget = 6, batches = 5)
      dbl <- (run[["median"]] - 2 * grad[["median"]] - 2 * row[["median"]]) /
        (2 * d + 1)
    }
    data.frame(model = model, cells = cells,
               grid_cells = if (is.null(data[["n"]])) NA_integer_ else data[["n"]],
               dim = d,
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
# series that are judged run a minor collection every 1,000 calls; the
# series without it are shown beside that control.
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
               grad_plain = series(calls$grad, FALSE),
               control_plain = series(calls$control, FALSE))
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
