# The models of the package as rstan `stanmodel` objects.
#
# rstan's sampling() and optimizing() take the names of a model's data from
# the text of its C++ class: the members between "private:" and "public:"
# that are also read with "context__.vals_". That text is generated here
# from each model's data declarations, in reading order.

# The data that every spatial model reads first: the cell lists, the sparse
# adjacency and the records of the sampled cells.
area_data <- c(nSampledCells = "int", sampledId = "std::vector<int>",
               nNotSampled = "int", notSampledId = "std::vector<int>",
               n = "int", W_n = "int",
               W_sparse = "std::vector<std::vector<int> >",
               D_sparse = "vector_d", lambda = "vector_d",
               N = "std::vector<int>", y = "std::vector<int>")

model_data <- list(
  psiip = c(nSampledCells = "int", N = "std::vector<int>",
            y = "std::vector<int>", q = "double", minP = "double"),
  psiip_CAR = c(area_data, q = "double", minP = "double"),
  psiipi = c(nSampledCells = "int", N = "std::vector<int>",
             y = "std::vector<int>", q = "double", minP = "double"),
  psiipi_CAR = c(area_data, q = "double", minP = "double"),
  psiipiq = c(nSampledCells = "int", N = "std::vector<int>",
              y = "std::vector<int>", minP = "double"),
  psiipiq_CAR = c(area_data, minP = "double"),
  psiipq = c(nSampledCells = "int", N = "std::vector<int>",
             y = "std::vector<int>", minP = "double"),
  psiipq_CAR = c(area_data, minP = "double")
)

data_reads <- c("int" = "vals_i", "std::vector<int>" = "vals_i",
                "std::vector<std::vector<int> >" = "vals_i",
                "double" = "vals_r", "vector_d" = "vals_r")

model_cppcode <- function(model, data) {
  members <- sprintf("    %s %s;", data, names(data))
  reads <- sprintf("        %s = context__.%s(\"%s\");", names(data),
                   data_reads[data], names(data))
  paste(c(sprintf("// Data read by model_%s (compiled in package veldtscope).", model),
          sprintf("class model_%s {", model),
          "private:", members, "public:",
          sprintf("    model_%s(stan::io::var_context& context__) {", model),
          reads, "    }", "};"),
        collapse = "\n")
}

# The exposed class of each model, from its module, booted once per session.
module_classes <- new.env(parent = emptyenv())

model_class <- function(model) {
  if (is.null(module_classes[[model]])) {
    module <- Rcpp::Module(paste0("stan_fit4", model, "_mod"),
                           PACKAGE = "veldtscope", mustStart = TRUE)
    module_classes[[model]] <- do.call("$", list(module, paste0("model_", model)))
  }
  module_classes[[model]]
}

stan_class <- function(model) {
  force(model)
  function(x) model_class(model)
}

stanmodels <- lapply(stats::setNames(nm = names(model_data)), function(model) {
  methods::new("stanmodel",
               model_name = model,
               model_code = sprintf("// veldtscope model %s (precompiled)", model),
               model_cpp = list(model_cppname = paste0("model_", model),
                                model_cppcode = model_cppcode(model, model_data[[model]])),
               mk_cppmodule = stan_class(model))
})
