/*
 * Flattens a mixed argument list into one row of doubles: each overload appends its first argument
 * and recurses on the rest, until the overload without values ends the chain. Argument order
 * therefore fixes column order, and what the row already holds stays in front.
 */
#ifndef VELDTSCOPE_OUTPUT_HPP
#define VELDTSCOPE_OUTPUT_HPP

#include <stan/math/prim/mat.hpp>
#include <vector>

namespace veldtscope {

/** Appends values to an output row, elements in order, ints as doubles. */
inline void append(std::vector<double>&) {}

// Declared ahead of the definitions because the recursive calls find no later overload by
// argument-dependent lookup: the argument types lie outside this namespace.
template <typename... Rest>
void append(std::vector<double>& row, double value, const Rest&... rest);

template <typename... Rest>
void append(std::vector<double>& row, int value, const Rest&... rest);

template <typename T, typename... Rest>
void append(std::vector<double>& row, const std::vector<T>& values,
            const Rest&... rest);

template <typename... Rest>
void append(std::vector<double>& row, const Eigen::VectorXd& values,
            const Rest&... rest);

template <typename... Rest>
void append(std::vector<double>& row, double value, const Rest&... rest) {
  row.push_back(value);
  append(row, rest...);
}

template <typename... Rest>
void append(std::vector<double>& row, int value, const Rest&... rest) {
  row.push_back(static_cast<double>(value));
  append(row, rest...);
}

template <typename T, typename... Rest>
void append(std::vector<double>& row, const std::vector<T>& values,
            const Rest&... rest) {
  // An empty vector adds no columns; 2 followed by {3, 4} appends 2.0, 3.0, 4.0.
  for (const T& value : values)
    row.push_back(static_cast<double>(value));
  append(row, rest...);
}

template <typename... Rest>
void append(std::vector<double>& row, const Eigen::VectorXd& values,
            const Rest&... rest) {
  for (int i = 0; i < values.size(); ++i)
    row.push_back(values(i));
  append(row, rest...);
}

}  // namespace veldtscope

#endif
