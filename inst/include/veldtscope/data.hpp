#ifndef VELDTSCOPE_DATA_HPP
#define VELDTSCOPE_DATA_HPP

#include <stan/io/var_context.hpp>
#include <stan/math/prim/mat.hpp>
#include <string>
#include <vector>

namespace veldtscope {

/**
 * Reads a model's data from a variable context and checks their bounds.
 *
 * Every read and every check first sets the program's current statement to
 * the variable's line, so that a failure is located there. Reads validate
 * names, types and dimensions before anything is allocated or copied; checks
 * name array elements with the literal suffix "[k0__]", whatever the index,
 * and raise `std::domain_error` under the model's class name.
 *
 * @tparam Program the model's program description
 */
template <class Program>
class data_reader {
 public:
  explicit data_reader(const stan::io::var_context& context)
      : context_(context) {}

  void read(int line, const char* name, int& value) const {
    Program::at(line);
    context_.validate_dims(stage, name, "int", {});
    value = context_.vals_i(name)[0];
  }

  void read(int line, const char* name, double& value) const {
    Program::at(line);
    context_.validate_dims(stage, name, "double", {});
    value = context_.vals_r(name)[0];
  }

  /** An int array of `size` elements, `size_name` naming the size. */
  void read(int line, const char* name, std::vector<int>& values,
            const char* size_name, int size) const {
    Program::at(line);
    stan::math::validate_non_negative_index(name, size_name, size);
    context_.validate_dims(stage, name, "int", dims(size));
    stan::math::validate_non_negative_index(name, size_name, size);
    values = std::vector<int>(size, 0);
    std::vector<int> flat = context_.vals_i(name);
    for (int i = 0; i < size; ++i)
      values[i] = flat[i];
  }

  /** A real vector of `size` elements. */
  void read(int line, const char* name, Eigen::VectorXd& values,
            const char* size_name, int size) const {
    Program::at(line);
    stan::math::validate_non_negative_index(name, size_name, size);
    context_.validate_dims(stage, name, "vector_d", dims(size));
    stan::math::validate_non_negative_index(name, size_name, size);
    values = Eigen::VectorXd::Zero(size);
    std::vector<double> flat = context_.vals_r(name);
    for (int i = 0; i < size; ++i)
      values(i) = flat[i];
  }

  /**
   * `size` rows of two ints. The context holds them column-major, as R
   * stores an integer matrix, so row k is the pair of flat values k and
   * size + k.
   */
  void read_pairs(int line, const char* name,
                  std::vector<std::vector<int>>& rows, const char* size_name,
                  int size) const {
    Program::at(line);
    stan::math::validate_non_negative_index(name, size_name, size);
    context_.validate_dims(stage, name, "int", {static_cast<size_t>(size), 2});
    stan::math::validate_non_negative_index(name, size_name, size);
    rows = std::vector<std::vector<int>>(size, std::vector<int>(2, 0));
    std::vector<int> flat = context_.vals_i(name);
    size_t pos = 0;
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < size; ++k)
        rows[k][c] = flat[pos++];
  }

  template <typename T, typename L>
  void at_least(int line, const char* name, const T& value,
                const L& lower) const {
    Program::at(line);
    stan::math::check_greater_or_equal(Program::class_name(), name, value,
                                       lower);
  }

  template <typename T, typename L, typename U>
  void within(int line, const char* name, const T& value, const L& lower,
              const U& upper) const {
    Program::at(line);
    stan::math::check_greater_or_equal(Program::class_name(), name, value,
                                       lower);
    stan::math::check_less_or_equal(Program::class_name(), name, value,
                                    upper);
  }

  /** Each element in turn; the element is named "name[k0__]". */
  template <typename L>
  void each_at_least(int line, const char* name,
                     const std::vector<int>& values, const L& lower) const {
    Program::at(line);
    const std::string element = std::string(name) + "[k0__]";
    for (size_t k = 0; k < values.size(); ++k)
      stan::math::check_greater_or_equal(Program::class_name(),
                                         element.c_str(), values[k], lower);
  }

  /** Each element of each row, row by row: "name[k0__][k1__]". */
  template <typename L>
  void each_at_least(int line, const char* name,
                     const std::vector<std::vector<int>>& rows,
                     const L& lower) const {
    Program::at(line);
    const std::string element = std::string(name) + "[k0__][k1__]";
    for (const std::vector<int>& row : rows)
      for (int value : row)
        stan::math::check_greater_or_equal(Program::class_name(),
                                           element.c_str(), value, lower);
  }

 private:
  static constexpr const char* stage = "data initialization";

  static std::vector<size_t> dims(int size) {
    return {static_cast<size_t>(size)};
  }

  const stan::io::var_context& context_;
};

template <class Program>
constexpr const char* data_reader<Program>::stage;

}  // namespace veldtscope

#endif
