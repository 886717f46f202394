#ifndef VELDTSCOPE_LIKELIHOOD_HPP
#define VELDTSCOPE_LIKELIHOOD_HPP

#include <stan/math.hpp>
#include <limits>
#include <vector>

namespace veldtscope {

/** Detection probability of sampled cell i (1-based): one for all cells. */
template <typename T>
const T& detection(const T& p, int) {
  return p;
}

/** Detection probability of sampled cell i (1-based): the cell's own. */
template <typename T>
const T& detection(const Eigen::Matrix<T, Eigen::Dynamic, 1>& p, int i) {
  return stan::math::get_base1(p, i, "p", 1);
}

/** A declared vector: its size validated, every element NaN. */
template <typename T>
Eigen::Matrix<T, Eigen::Dynamic, 1> nan_vector(const char* name,
                                               const char* size_name,
                                               int size) {
  stan::math::validate_non_negative_index(name, size_name, size);
  return Eigen::Matrix<T, Eigen::Dynamic, 1>::Constant(
      size, T(std::numeric_limits<double>::quiet_NaN()));
}

/**
 * The log-likelihood of each sampled cell: a two-component binomial mixture
 * of its y[i] records in N[i] trials, weighted by the cell's presence
 * probability, with detection p(i) when present and false records q when
 * absent. The loop sets `loop_line` once and `cell_line` on every pass.
 */
template <class Program, typename TL, typename TPsi, typename TP, typename TQ>
void cell_log_likelihood(int loop_line, int cell_line,
                         Eigen::Matrix<TL, Eigen::Dynamic, 1>& lLh_cell,
                         const Eigen::Matrix<TPsi, Eigen::Dynamic, 1>& psi_Sampled,
                         const std::vector<int>& N, const std::vector<int>& y,
                         const TP& p, const TQ& q) {
  using stan::math::binomial_lpmf;
  using stan::math::get_base1;
  Program::at(loop_line);
  const int cells = static_cast<int>(N.size());
  for (int i = 1; i <= cells; ++i) {
    Program::at(cell_line);
    const int y_i = get_base1(y, i, "y", 1);
    const int N_i = get_base1(N, i, "N", 1);
    const TL absent = binomial_lpmf<false>(y_i, N_i, q);
    const TL present = binomial_lpmf<false>(y_i, N_i, detection(p, i));
    stan::math::get_base1_lhs(lLh_cell, i, "lLh_cell", 1) = stan::math::log_mix(
        get_base1(psi_Sampled, i, "psi_Sampled", 1), present, absent);
  }
}

}  // namespace veldtscope

#endif
