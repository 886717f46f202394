#ifndef VELDTSCOPE_VARIABLES_HPP
#define VELDTSCOPE_VARIABLES_HPP

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace veldtscope {

/** One variable of the output row: its base name and its dimensions. */
struct variable {
  std::string name;
  std::vector<size_t> dims;  // empty for a scalar
};

typedef std::vector<variable> variable_list;

inline variable scalar(const std::string& name) { return {name, {}}; }

inline variable vector(const std::string& name, int size) {
  return {name, {static_cast<size_t>(size)}};
}

/** The three groups of a model's output row, in row order. */
struct output_variables {
  variable_list parameters;
  variable_list transformed_parameters;
  variable_list generated_quantities;

  /** All variables, in row order. */
  variable_list all() const {
    variable_list out(parameters);
    out.insert(out.end(), transformed_parameters.begin(),
               transformed_parameters.end());
    out.insert(out.end(), generated_quantities.begin(),
               generated_quantities.end());
    return out;
  }
};

/**
 * Appends the flat names of `vars`: a scalar by its name, an element of a
 * one-dimensional variable by "name.index" with the 1-based index.
 */
inline void append_flat_names(const variable_list& vars,
                              std::vector<std::string>& names) {
  std::stringstream flat;
  for (const variable& v : vars) {
    if (v.dims.empty()) {
      names.push_back(v.name);
      continue;
    }
    for (size_t k = 1; k <= v.dims[0]; ++k) {
      flat.str(std::string());
      flat << v.name << '.' << k;
      names.push_back(flat.str());
    }
  }
}

/**
 * Flat names under the two include flags: parameters always; transformed
 * parameters when either flag is set; generated quantities when
 * `include_gqs` is set.
 */
inline void append_flat_names(const output_variables& vars,
                              bool include_tparams, bool include_gqs,
                              std::vector<std::string>& names) {
  append_flat_names(vars.parameters, names);
  if (!include_tparams && !include_gqs)
    return;
  append_flat_names(vars.transformed_parameters, names);
  if (!include_gqs)
    return;
  append_flat_names(vars.generated_quantities, names);
}

}  // namespace veldtscope

#endif
