# The calls that tools/memcheck.sh runs under valgrind: for every model of
# the package, construction from a valid data set, the log density with and
# without gradient, the output row, the initial values, the name methods,
# error paths of data, points and initial values, and a short sampling run.
# With MEMCHECK_FUZZ=1 it runs every case of the fuzz test as well.
source(file.path("tests", "testthat", "helper-fuzz.R"))
suppressPackageStartupMessages(library(veldtscope))

quietly <- function(expr) {
  invisible(capture.output(suppressWarnings(suppressMessages(
    tryCatch(expr, error = function(e) conditionMessage(e))))))
}

models <- names(stanmodels)
if (nzchar(Sys.getenv("MEMCHECK_MODELS")))
  models <- intersect(strsplit(Sys.getenv("MEMCHECK_MODELS"), ",")[[1]], models)

for (model in models) {
  cat("memcheck:", model, format(Sys.time()), "\n")
  cls <- stanmodels[[model]]@mk_cppmodule(NULL)
  data <- fuzz_valid_data(fuzz_declarations(model))
  obj <- new(cls, data, 1L, function() NULL)
  k <- obj$num_pars_unconstrained()
  u <- seq(-1, 1, length.out = k)
  quietly(obj$log_prob(u, TRUE, FALSE))
  quietly(obj$log_prob(u, FALSE, TRUE))
  quietly(obj$grad_log_prob(u, TRUE))
  row <- obj$constrain_pars(u)
  params <- fuzz_parameters(obj)
  init <- fuzz_init_from_row(params, row)
  quietly(obj$unconstrain_pars(init))
  quietly(obj$constrained_param_names(TRUE, TRUE))
  quietly(obj$unconstrained_param_names(FALSE, TRUE))
  quietly(obj$param_names())
  quietly(obj$param_dims())
  quietly(obj$param_fnames_oi())

  # error paths: data, points, initial values
  errors <- "missing$|one element (short|long)$|of length 2$|below its bound$|of -1$|id n \\+ 1$"
  for (case in fuzz_data_cases(model)) {
    if (!grepl(errors, case$label)) next
    made <- tryCatch(new(cls, case$data, 1L, function() NULL), error = function(e) NULL)
    if (!is.null(made)) quietly(made$log_prob(rep(0, made$num_pars_unconstrained()), TRUE, FALSE))
  }
  bad <- data
  bad$y[1] <- bad$N[1] + 1L
  bad_obj <- new(cls, bad, 1L, function() NULL)
  quietly(bad_obj$log_prob(u, TRUE, FALSE))
  quietly(bad_obj$grad_log_prob(u, TRUE))
  quietly(bad_obj$constrain_pars(u))
  quietly(obj$log_prob(replace(u, 1, NaN), TRUE, FALSE))
  quietly(obj$grad_log_prob(replace(u, k, Inf), TRUE))
  quietly(obj$constrain_pars(rep(1e300, k)))
  quietly(obj$log_prob(u[-1], TRUE, FALSE))
  quietly(obj$unconstrain_pars(init[-1]))
  quietly(obj$unconstrain_pars(replace(init, 1, list(init[[1]] * NaN))))
  quietly(obj$unconstrain_pars(replace(init, 1, list(c(init[[1]], 0.5)))))

  # a short run of each algorithm
  quietly(rstan::sampling(stanmodels[[model]], data = data, chains = 1, iter = 40,
                          seed = 1, refresh = 0))
  quietly(rstan::sampling(stanmodels[[model]], data = data, chains = 1, iter = 10,
                          seed = 1, refresh = 0, init = list(replace(init, 1, list(init[[1]] * NaN)))))
  # Newton only: the line searches of L-BFGS and BFGS may not return on
  # these posteriors, which have no finite mode
  quietly(rstan::optimizing(stanmodels[[model]], data = data, iter = 5, seed = 1,
                            algorithm = "Newton"))
  quietly(rstan::vb(stanmodels[[model]], data = data, iter = 50, seed = 1, refresh = 0,
                    output_samples = 10))

  if (Sys.getenv("MEMCHECK_FUZZ") == "1")
    quietly(fuzz_run_model(model, fuzz_data_cases(model), tempfile()))
  rm(obj, bad_obj)
  invisible(gc())
}
cat("memcheck: done\n")
