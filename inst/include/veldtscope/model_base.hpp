#ifndef VELDTSCOPE_MODEL_BASE_HPP
#define VELDTSCOPE_MODEL_BASE_HPP

#include <veldtscope/checks.hpp>
#include <veldtscope/data.hpp>
#include <veldtscope/parameters.hpp>
#include <veldtscope/program.hpp>
#include <veldtscope/variables.hpp>
#include <stan/math.hpp>
#include <stan/model/prob_grad.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace veldtscope {

/**
 * The model contract that Stan's services and rstan's fit object call,
 * written once for every model.
 *
 * A model class derives from this with itself and its program description,
 * and supplies its own program:
 * - `parameters()`: its parameters (names, sizing lines, constraints);
 * - `transformed_variables()`, `generated_variables()`: the names and
 *   dimensions of the rest of its output row;
 * - `read_parameters(reader)`: the constrained parameters, as a state
 *   whose `append_parameters` and `append_transformed` write the row;
 * - `transformed_parameters(state)`, `validate(state, check)`: the
 *   transformed-parameter statements and their bounds;
 * - `model_block(state, target)`: its priors and likelihood terms;
 * - `generated_quantities(state, rng, row)`.
 *
 * Every density term is added in full whatever the propto flag; only the
 * Jacobian flag changes the log density.
 */
template <class Model, class Program>
class model_base : public stan::model::prob_grad {
 public:
  model_base() : stan::model::prob_grad(0) {}

  static std::string model_name() { return Program::model_name(); }

  void get_param_names(std::vector<std::string>& names) const {
    names.resize(0);
    for (const variable& v : output().all())
      names.push_back(v.name);
  }

  void get_dims(std::vector<std::vector<size_t>>& dims) const {
    dims.resize(0);
    for (const variable& v : output().all())
      dims.push_back(v.dims);
  }

  void constrained_param_names(std::vector<std::string>& names,
                               bool include_tparams = true,
                               bool include_gqs = true) const {
    append_flat_names(output(), include_tparams, include_gqs, names);
  }

  /** Every parameter has as many unconstrained values as elements. */
  void unconstrained_param_names(std::vector<std::string>& names,
                                 bool include_tparams = true,
                                 bool include_gqs = true) const {
    append_flat_names(output(), include_tparams, include_gqs, names);
  }

  void transform_inits(const stan::io::var_context& context,
                       std::vector<int>& params_i,
                       std::vector<double>& params_r,
                       std::ostream* msgs = nullptr) const {
    unconstrain_inits(self().parameters(), context, params_i, params_r);
  }

  void transform_inits(const stan::io::var_context& context,
                       Eigen::VectorXd& params_r,
                       std::ostream* msgs = nullptr) const {
    std::vector<double> reals;
    std::vector<int> ints;
    transform_inits(context, ints, reals, msgs);
    params_r = Eigen::Map<Eigen::VectorXd>(reals.data(), reals.size());
  }

  template <bool propto, bool jacobian, typename T>
  T log_prob(std::vector<T>& params_r, std::vector<int>& params_i,
             std::ostream* msgs = nullptr) const {
    T lp(0.0);
    stan::math::accumulator<T> target;
    located<Program>([&] {
      parameter_reader<jacobian, T> in(params_r, params_i, lp);
      auto state = self().read_parameters(in);
      self().transformed_parameters(state);
      self().validate(state,
                      bounds_checker<Program>{"validate transformed params"});
      self().model_block(state, target, msgs);
    });
    target.add(lp);
    return target.sum();
  }

  template <bool propto, bool jacobian, typename T>
  T log_prob(Eigen::Matrix<T, Eigen::Dynamic, 1>& params_r,
             std::ostream* msgs = nullptr) const {
    std::vector<T> reals(params_r.data(), params_r.data() + params_r.size());
    std::vector<int> ints;
    return log_prob<propto, jacobian, T>(reals, ints, msgs);
  }

  /**
   * The output row of one point: the parameters, then, as asked, the
   * transformed parameters and the generated quantities. Reading the
   * parameters is not located; everything after it is.
   */
  template <class RNG>
  void write_array(RNG& base_rng, std::vector<double>& params_r,
                   std::vector<int>& params_i, std::vector<double>& vars,
                   bool include_tparams = true, bool include_gqs = true,
                   std::ostream* msgs = nullptr) const {
    vars.resize(0);
    double lp = 0;
    parameter_reader<false, double> in(params_r, params_i, lp);
    auto state = self().read_parameters(in);
    state.append_parameters(vars);
    if (!include_tparams)
      return;
    located<Program>([&] {
      self().transformed_parameters(state);
      self().validate(state,
                      bounds_checker<Program>{Program::write_array_name()});
      state.append_transformed(vars);
      if (!include_gqs)
        return;
      self().generated_quantities(state, base_rng, vars);
    });
  }

  template <class RNG>
  void write_array(RNG& base_rng, Eigen::VectorXd& params_r,
                   Eigen::VectorXd& vars, bool include_tparams = true,
                   bool include_gqs = true,
                   std::ostream* msgs = nullptr) const {
    std::vector<double> reals(params_r.data(),
                              params_r.data() + params_r.size());
    std::vector<int> ints;
    std::vector<double> row;
    write_array(base_rng, reals, ints, row, include_tparams, include_gqs,
                msgs);
    vars = Eigen::Map<Eigen::VectorXd>(row.data(), row.size());
  }

 protected:
  static void at(int line) { Program::at(line); }

  /** The located region of a constructor: read, check, size parameters. */
  template <class Body>
  void construct(const stan::io::var_context& context, Body&& body) {
    located<Program>([&] {
      body(data_reader<Program>(context));
      num_params_r__ = count_unconstrained<Program>(self().parameters());
      param_ranges_i__.clear();
    });
  }

 private:
  const Model& self() const { return static_cast<const Model&>(*this); }

  output_variables output() const {
    output_variables vars;
    for (const parameter& p : self().parameters())
      vars.parameters.push_back(p.as_variable());
    vars.transformed_parameters = self().transformed_variables();
    vars.generated_quantities = self().generated_variables();
    return vars;
  }
};

}  // namespace veldtscope

#endif
