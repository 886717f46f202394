#ifndef VELDTSCOPE_CHECKS_HPP
#define VELDTSCOPE_CHECKS_HPP

#include <stan/math/prim/mat.hpp>
#include <string>
#include <vector>

namespace veldtscope {

/**
 * Checks the declared bounds of transformed parameters and generated
 * quantities under one function name ("validate transformed params" in the
 * log density, the model's write_array name in the output routine).
 *
 * Each check first sets the current statement to the variable's
 * declaration line. Vectors are checked as a whole, which names an element
 * by its 1-based position ("p[2]") and tests every lower bound before any
 * upper bound; arrays are checked element by element under the literal name
 * "name[k0__]".
 *
 * @tparam Program the model's program description
 */
template <class Program>
struct bounds_checker {
  const char* function;

  /** A declaration without bounds: only its line is set. */
  void line(int line) const { Program::at(line); }

  template <typename T, typename L>
  void at_least(int line, const char* name, const T& value,
                const L& lower) const {
    Program::at(line);
    stan::math::check_greater_or_equal(function, name, value, lower);
  }

  template <typename T, typename L, typename U>
  void within(int line, const char* name, const T& value, const L& lower,
              const U& upper) const {
    Program::at(line);
    stan::math::check_greater_or_equal(function, name, value, lower);
    stan::math::check_less_or_equal(function, name, value, upper);
  }

  template <typename T, typename L>
  void each_at_least(int line, const char* name, const std::vector<T>& values,
                     const L& lower) const {
    Program::at(line);
    const std::string element = std::string(name) + "[k0__]";
    for (const T& value : values)
      stan::math::check_greater_or_equal(function, element.c_str(), value,
                                         lower);
  }

  template <typename T, typename L, typename U>
  void each_within(int line, const char* name, const std::vector<T>& values,
                   const L& lower, const U& upper) const {
    Program::at(line);
    const std::string element = std::string(name) + "[k0__]";
    for (const T& value : values) {
      stan::math::check_greater_or_equal(function, element.c_str(), value,
                                         lower);
      stan::math::check_less_or_equal(function, element.c_str(), value,
                                      upper);
    }
  }
};

}  // namespace veldtscope

#endif
