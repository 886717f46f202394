#ifndef VELDTSCOPE_PRIORS_HPP
#define VELDTSCOPE_PRIORS_HPP

#include <stan/math.hpp>

namespace veldtscope {

// The model blocks of the models without spatial effect: the priors and the
// likelihood term, each appended to `target` in full (normalising constants
// included) after setting its statement line. The models with per-cell
// detection add the priors of detection_spread.hpp first.

/**
 * psi_Sampled ~ beta(0.5, 0.5), then every cell's log-likelihood as a
 * term of its own: how every model block without spatial effect ends.
 *
 * @tparam Program the model's program description
 */
template <class Program, typename T>
void presence_and_cells(int psi_line, int cells_line,
                        const Eigen::Matrix<T, Eigen::Dynamic, 1>& psi_Sampled,
                        const Eigen::Matrix<T, Eigen::Dynamic, 1>& lLh_cell,
                        stan::math::accumulator<T>& target) {
  Program::at(psi_line);
  target.add(stan::math::beta_lpdf<false>(psi_Sampled, 0.5, 0.5));
  Program::at(cells_line);
  target.add(lLh_cell);
}

/** Statement lines of a model block with one detection probability. */
struct cells_block_lines {
  int qRate;
  int psi_Sampled;
  int lLh_cell;
};

/**
 * The model block with one detection probability for all cells:
 * qRate ~ normal(0, 0.05), then the presence prior and the cells.
 *
 * @tparam Program the model's program description
 */
template <class Program, typename T>
void cells_model_block(const cells_block_lines& at, const T& qRate,
                       const Eigen::Matrix<T, Eigen::Dynamic, 1>& psi_Sampled,
                       const Eigen::Matrix<T, Eigen::Dynamic, 1>& lLh_cell,
                       stan::math::accumulator<T>& target) {
  Program::at(at.qRate);
  target.add(stan::math::normal_lpdf<false>(qRate, 0, 0.05));
  presence_and_cells<Program>(at.psi_Sampled, at.lLh_cell, psi_Sampled,
                              lLh_cell, target);
}

}  // namespace veldtscope

#endif
