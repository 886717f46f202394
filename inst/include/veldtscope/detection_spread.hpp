#ifndef VELDTSCOPE_DETECTION_SPREAD_HPP
#define VELDTSCOPE_DETECTION_SPREAD_HPP

#include <stan/math.hpp>

namespace veldtscope {

/** Statement lines of the spread of per-cell detection probabilities. */
struct spread_lines {
  int pRange, qRate, p;
};

/**
 * Spreads the detection probability of each sampled cell between `pmin`
 * and `pmax` by its `p_raw`: pRange = pmax - pmin, qRate = q / pmin and
 * p[i] = p_raw[i] * pRange + pmin. `p` must have the size of `p_raw`.
 *
 * @tparam Program the model's program description
 */
template <class Program, typename T, typename TQ>
void spread_detection(const spread_lines& at, const T& pmin, const T& pmax,
                      const TQ& q,
                      const Eigen::Matrix<T, Eigen::Dynamic, 1>& p_raw,
                      T& pRange, T& qRate,
                      Eigen::Matrix<T, Eigen::Dynamic, 1>& p) {
  Program::at(at.pRange);
  pRange = pmax - pmin;
  Program::at(at.qRate);
  qRate = q / pmin;
  Program::at(at.p);
  stan::math::assign(p, stan::math::add(stan::math::multiply(p_raw, pRange),
                                        pmin));
}

/** Statement lines of the priors of spread detection probabilities. */
struct spread_prior_lines {
  int qRate, pRange, pmin, p_raw, pmax;
};

/**
 * Adds the priors of the models with per-cell detection, in this order:
 * normal(0, 0.05) of qRate, normal(0, 0.1) of pRange, normal(0.5, 0.25)
 * of pmin, normal(1, 0.25) of every p_raw and normal(0.5, 0.25) of pmax,
 * each with its normalising constants.
 *
 * @tparam Program the model's program description
 */
template <class Program, typename T>
void add_spread_priors(const spread_prior_lines& at,
                       stan::math::accumulator<T>& target, const T& qRate,
                       const T& pRange, const T& pmin,
                       const Eigen::Matrix<T, Eigen::Dynamic, 1>& p_raw,
                       const T& pmax) {
  using stan::math::normal_lpdf;
  Program::at(at.qRate);
  target.add(normal_lpdf<false>(qRate, 0, 0.05));
  Program::at(at.pRange);
  target.add(normal_lpdf<false>(pRange, 0, 0.1));
  Program::at(at.pmin);
  target.add(normal_lpdf<false>(pmin, 0.5, 0.25));
  Program::at(at.p_raw);
  target.add(normal_lpdf<false>(p_raw, 1, 0.25));
  Program::at(at.pmax);
  target.add(normal_lpdf<false>(pmax, 0.5, 0.25));
}

}  // namespace veldtscope

#endif
