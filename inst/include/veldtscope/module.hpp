#ifndef VELDTSCOPE_MODULE_HPP
#define VELDTSCOPE_MODULE_HPP

#include <rstan/rstaninc.hpp>
#include <Rcpp.h>
#include <boost/random/additive_combine.hpp>
#include <cstring>
#include <exception>

namespace veldtscope {

/** The random engine of every fit object and of the generated quantities. */
typedef boost::random::additive_combine_engine<
    boost::random::linear_congruential_engine<unsigned int, 40014, 0,
                                              2147483563>,
    boost::random::linear_congruential_engine<unsigned int, 40692, 0,
                                              2147483399>>
    random_engine;

/**
 * Declares the R class `class_name` over rstan's fit object for `Model`:
 * the constructor from data list, seed and function object, and the
 * fifteen methods, in this order.
 */
template <class Model>
void expose_stan_fit(const char* class_name) {
  typedef rstan::stan_fit<Model, random_engine> fit;
  Rcpp::class_<fit>(class_name)
      .template constructor<SEXP, SEXP, SEXP>()
      .method("call_sampler", &fit::call_sampler)
      .method("param_names", &fit::param_names)
      .method("param_names_oi", &fit::param_names_oi)
      .method("param_fnames_oi", &fit::param_fnames_oi)
      .method("param_dims", &fit::param_dims)
      .method("param_dims_oi", &fit::param_dims_oi)
      .method("update_param_oi", &fit::update_param_oi)
      .method("param_oi_tidx", &fit::param_oi_tidx)
      .method("grad_log_prob", &fit::grad_log_prob)
      .method("log_prob", &fit::log_prob)
      .method("unconstrain_pars", &fit::unconstrain_pars)
      .method("constrain_pars", &fit::constrain_pars)
      .method("num_pars_unconstrained", &fit::num_pars_unconstrained)
      .method("unconstrained_param_names", &fit::unconstrained_param_names)
      .method("constrained_param_names", &fit::constrained_param_names);
}

/**
 * Boots a module: runs its initialiser with the module as Rcpp's current
 * scope and returns the module to R. The scope is reset whatever happens,
 * and a failure of the initialiser becomes an R error, never a C++
 * exception crossing into R.
 */
inline SEXP boot_module(Rcpp::Module* module, void (*initialise)()) {
  static char failure[512];
  failure[0] = '\0';
  ::setCurrentScope(module);
  try {
    initialise();
  } catch (const std::exception& e) {
    std::strncpy(failure, e.what(), sizeof(failure) - 1);
    failure[sizeof(failure) - 1] = '\0';
    if (failure[0] == '\0')
      std::strcpy(failure, "module initialisation failed");
  } catch (...) {
    std::strcpy(failure, "module initialisation failed");
  }
  if (failure[0] != '\0') {
    ::setCurrentScope(0);
    Rf_error("%s", failure);
  }
  SEXP pointer = PROTECT(R_MakeExternalPtr(module, R_NilValue, R_NilValue));
  ::setCurrentScope(0);
  UNPROTECT(1);
  return pointer;
}

}  // namespace veldtscope

/**
 * The static module object "stan_fit4<model>_mod" of a model, its
 * initialiser and its boot routine, exported under its plain name.
 */
#define VELDTSCOPE_MODULE(model)                                             \
  void _rcpp_module_stan_fit4##model##_mod_init();                           \
  static Rcpp::Module _rcpp_module_stan_fit4##model##_mod(                   \
      "stan_fit4" #model "_mod");                                            \
  extern "C" SEXP _rcpp_module_boot_stan_fit4##model##_mod() {               \
    return ::veldtscope::boot_module(&_rcpp_module_stan_fit4##model##_mod,   \
                                     &_rcpp_module_stan_fit4##model##_mod_init); \
  }                                                                          \
  void _rcpp_module_stan_fit4##model##_mod_init() {                          \
    ::veldtscope::expose_stan_fit<                                           \
        model_##model##_namespace::model_##model>("model_" #model);          \
  }

#endif
