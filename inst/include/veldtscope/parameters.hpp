#ifndef VELDTSCOPE_PARAMETERS_HPP
#define VELDTSCOPE_PARAMETERS_HPP

#include <veldtscope/variables.hpp>
#include <stan/io/reader.hpp>
#include <stan/io/var_context.hpp>
#include <stan/io/writer.hpp>
#include <stan/math/prim/mat.hpp>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace veldtscope {

/** The constraint of a parameter, which fixes its transform. */
enum class constraint {
  unit_vector,     // vector with every element in [0, 1]
  ordered,         // strictly increasing vector of a fixed length
  bounded_scalar,  // scalar in [lower, upper]
  positive_scalar  // scalar in [0, inf)
};

/**
 * One parameter of a model: its name, the statement line that sizes it at
 * construction (0 for none), its constraint and its length. One list of
 * these serves the sizing of the unconstrained vector, `transform_inits`
 * and the parameter part of the names and dimensions.
 */
struct parameter {
  std::string name;
  int line;
  constraint kind;
  int size;               // elements of a vector; 1 for a scalar
  const char* size_name;  // the data that sizes a unit vector, else null
  double lower;
  double upper;

  bool is_scalar() const {
    return kind == constraint::bounded_scalar
           || kind == constraint::positive_scalar;
  }

  variable as_variable() const {
    return is_scalar() ? variable{name, {}}
                       : variable{name, {static_cast<size_t>(size)}};
  }
};

inline parameter unit_vector(const std::string& name, int line,
                             const char* size_name, int size) {
  return {name, line, constraint::unit_vector, size, size_name, 0, 1};
}

inline parameter ordered(const std::string& name, int line, int size) {
  return {name, line, constraint::ordered, size, nullptr, 0, 0};
}

inline parameter bounded(const std::string& name, int line, double lower,
                         double upper) {
  return {name, line, constraint::bounded_scalar, 1, nullptr, lower, upper};
}

inline parameter positive(const std::string& name, int line) {
  return {name, line, constraint::positive_scalar, 1, nullptr, 0,
          std::numeric_limits<double>::infinity()};
}

/**
 * Count of unconstrained reals of `params`, each sized at its line; a unit
 * vector's length is validated as non-negative first.
 */
template <class Program>
size_t count_unconstrained(const std::vector<parameter>& params) {
  size_t count = 0;
  for (const parameter& p : params) {
    if (p.line > 0)
      Program::at(p.line);
    if (p.kind == constraint::unit_vector)
      stan::math::validate_non_negative_index(p.name.c_str(), p.size_name, p.size);
    count += p.size;
  }
  return count;
}

/**
 * Unconstrains initial values given by name into `params_r`, parameter by
 * parameter in declaration order. Failures are `std::runtime_error` and
 * unlocated; the caller's vectors keep their content unless all succeed.
 */
inline void unconstrain_inits(const std::vector<parameter>& params,
                              const stan::io::var_context& context,
                              std::vector<int>& params_i,
                              std::vector<double>& params_r) {
  std::vector<double> reals;
  std::vector<int> ints;
  stan::io::writer<double> writer(reals, ints);
  for (const parameter& p : params) {
    if (!context.contains_r(p.name))
      throw std::runtime_error("variable " + p.name + " missing");
    std::vector<double> flat = context.vals_r(p.name);
    if (p.kind == constraint::unit_vector)
      stan::math::validate_non_negative_index(p.name.c_str(), p.size_name, p.size);
    if (p.is_scalar())
      context.validate_dims("initialization", p.name, "double", {});
    else
      context.validate_dims("initialization", p.name, "vector_d",
                            {static_cast<size_t>(p.size)});
    try {
      if (p.is_scalar()) {
        double value = flat[0];
        if (p.kind == constraint::positive_scalar)
          writer.scalar_lb_unconstrain(p.lower, value);
        else
          writer.scalar_lub_unconstrain(p.lower, p.upper, value);
      } else {
        Eigen::VectorXd value(p.size);
        for (int i = 0; i < p.size; ++i)
          value(i) = flat[i];
        if (p.kind == constraint::ordered)
          writer.ordered_unconstrain(value);
        else
          writer.vector_lub_unconstrain(p.lower, p.upper, value);
      }
    } catch (const std::exception& e) {
      throw std::runtime_error("Error transforming variable " + p.name + ": "
                               + e.what());
    }
  }
  params_r = writer.data_r();
  params_i = writer.data_i();
}

/**
 * Reads parameters from the unconstrained vector and constrains them,
 * adding the log-Jacobian of each transform to `lp` when `Jacobian` is set.
 * Reads past the end of the vector raise "no more scalars to read".
 */
template <bool Jacobian, typename T>
class parameter_reader {
 public:
  typedef T scalar_type;
  typedef Eigen::Matrix<T, Eigen::Dynamic, 1> vector_type;

  parameter_reader(std::vector<T>& params_r, std::vector<int>& params_i,
                   T& lp)
      : in_(params_r, params_i), lp_(lp) {}

  /** A vector of `size` probabilities. */
  vector_type unit_vector(int size) {
    return Jacobian ? in_.vector_lub_constrain(0, 1, size, lp_)
                    : in_.vector_lub_constrain(0, 1, size);
  }

  /**
   * An ordered vector of `size` values. Its values are taken one by one,
   * so that a vector too short raises "no more scalars to read" instead of
   * being read past its end (Stan's reader maps the next values unchecked).
   */
  vector_type ordered(int size) {
    vector_type x(size);
    for (int k = 0; k < size; ++k)
      x(k) = in_.scalar();
    return Jacobian ? stan::math::ordered_constrain(x, lp_)
                    : stan::math::ordered_constrain(x);
  }

  template <typename L, typename U>
  T bounded(const L& lower, const U& upper) {
    T x = in_.scalar();
    return Jacobian ? stan::math::lub_constrain(x, lower, upper, lp_)
                    : stan::math::lub_constrain(x, lower, upper);
  }

  T positive() {
    return Jacobian ? in_.scalar_lb_constrain(0, lp_)
                    : in_.scalar_lb_constrain(0);
  }

 private:
  stan::io::reader<T> in_;
  T& lp_;
};

}  // namespace veldtscope

#endif
