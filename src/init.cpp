// Entry routine of the library. The models are reached through their Rcpp
// modules, whose boot routines R finds by dynamic lookup; no routine is
// registered for .Call.

#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

static const R_CallMethodDef call_entries[] = {{NULL, NULL, 0}};

extern "C" void R_init_veldtscope(DllInfo* dll) {
  R_registerRoutines(dll, NULL, call_entries, NULL, NULL);
  R_useDynamicSymbols(dll, TRUE);
}
