#ifndef VELDTSCOPE_PRIORS_HPP
#define VELDTSCOPE_PRIORS_HPP

#include <veldtscope/detection_range.hpp>
#include <stan/math.hpp>

namespace veldtscope {

// The model blocks of the models without spatial effect: the priors and the
// likelihood term, each appended to `target` in full (normalising constants
// included) after setting its statement line.

/** Statement lines of a model block with one detection probability. */
struct cells_block_lines {
  int qRate;
  int psi_Sampled;
  int lLh_cell;
};

/** Statement lines of a model block with per-cell detection. */
struct range_block_lines {
  int qRate;
  int pRange;
  int pmin;
  int p_raw;
  int pmax;
  int psi_Sampled;
  int lLh_cell;
};

/** qRate ~ normal(0, 0.05): false records are rare next to detections. */
template <class Program, typename T>
void false_record_prior(int line, const T& qRate,
                        stan::math::accumulator<T>& target) {
  Program::at(line);
  target.add(stan::math::normal_lpdf<false>(qRate, 0, 0.05));
}

/**
 * psi_Sampled ~ beta(0.5, 0.5), then every cell's log-likelihood as a
 * term of its own.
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

/** The model block with one detection probability for all cells. */
template <class Program, typename T>
void cells_model_block(const cells_block_lines& at, const T& qRate,
                       const Eigen::Matrix<T, Eigen::Dynamic, 1>& psi_Sampled,
                       const Eigen::Matrix<T, Eigen::Dynamic, 1>& lLh_cell,
                       stan::math::accumulator<T>& target) {
  false_record_prior<Program>(at.qRate, qRate, target);
  presence_and_cells<Program>(at.psi_Sampled, at.lLh_cell, psi_Sampled,
                              lLh_cell, target);
}

/**
 * The model block with per-cell detection: after qRate, a narrow range
 * pRange ~ normal(0, 0.1), pmin ~ normal(0.5, 0.25), p_raw ~ normal(1,
 * 0.25) (cells near the top of the range) and pmax ~ normal(0.5, 0.25).
 */
template <class Program, typename T>
void range_model_block(const range_block_lines& at,
                       const detection_range<T>& d,
                       const Eigen::Matrix<T, Eigen::Dynamic, 1>& p_raw,
                       const Eigen::Matrix<T, Eigen::Dynamic, 1>& psi_Sampled,
                       const Eigen::Matrix<T, Eigen::Dynamic, 1>& lLh_cell,
                       stan::math::accumulator<T>& target) {
  using stan::math::normal_lpdf;
  false_record_prior<Program>(at.qRate, d.qRate, target);
  Program::at(at.pRange);
  target.add(normal_lpdf<false>(d.pRange, 0, 0.1));
  Program::at(at.pmin);
  target.add(normal_lpdf<false>(d.pmin, 0.5, 0.25));
  Program::at(at.p_raw);
  target.add(normal_lpdf<false>(p_raw, 1, 0.25));
  Program::at(at.pmax);
  target.add(normal_lpdf<false>(d.pmax, 0.5, 0.25));
  presence_and_cells<Program>(at.psi_Sampled, at.lLh_cell, psi_Sampled,
                              lLh_cell, target);
}

}  // namespace veldtscope

#endif
