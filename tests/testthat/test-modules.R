boot_module <- function(model) {
  suppressMessages(Rcpp::Module(paste0("stan_fit4", model, "_mod"),
                                PACKAGE = "veldtscope", mustStart = TRUE,
                                where = new.env(parent = globalenv())))
}

module_pointer <- function(module) get("pointer", envir = module@.xData)

module_classes <- function(module) {
  names(.Call(Rcpp:::Module__classes_info, module_pointer(module)))
}

test_that("the library registers no routines and its boot routines are found by name", {
  routines <- getDLLRegisteredRoutines("veldtscope")
  expect_length(routines$.Call, 0)
  symbol <- getNativeSymbolInfo("_rcpp_module_boot_stan_fit4psiip_mod",
                                PACKAGE = "veldtscope")
  expect_identical(symbol$name, "_rcpp_module_boot_stan_fit4psiip_mod")
})

test_that("booting a module twice gives the same module holding one class", {
  first <- boot_module("psiip")
  second <- boot_module("psiip")
  expect_identical(module_pointer(first), module_pointer(second))
  expect_identical(module_classes(second), "model_psiip")
})

test_that("the exposed class has one constructor of three arguments", {
  cls <- model_class("psiip")
  d <- cell_data()
  expect_error(new(cls, d, 1L), "no valid constructor")
  expect_error(new(cls, d, 1L, function() NULL, 4), "no valid constructor")
  obj <- new(cls, d, 1L, function() NULL)
  expect_identical(obj$num_pars_unconstrained(), 4L)
  expect_error(obj$log_prob(rep(0, 4)), "could not find valid method")
})

test_that("the exposed class has the fifteen methods of the fit object", {
  methods <- c("call_sampler", "param_names", "param_names_oi",
               "param_fnames_oi", "param_dims", "param_dims_oi",
               "update_param_oi", "param_oi_tidx", "grad_log_prob",
               "log_prob", "unconstrain_pars", "constrain_pars",
               "num_pars_unconstrained", "unconstrained_param_names",
               "constrained_param_names")
  cls <- model_class("psiip")
  expect_setequal(names(cls@methods), methods)
})
