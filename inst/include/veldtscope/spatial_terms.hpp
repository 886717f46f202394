#ifndef VELDTSCOPE_SPATIAL_TERMS_HPP
#define VELDTSCOPE_SPATIAL_TERMS_HPP

#include <stan/math.hpp>

namespace veldtscope {

/** Statement lines of the spatial terms of a model block. */
struct spatial_term_lines {
  int beta, gamma, likelihood, car;
};

/**
 * Adds the terms with which every spatial model ends its model block, in
 * this order: the beta(0.5, 0.5) prior over the presence probabilities of
 * all cells `psi_i`, the gamma(2, 2) prior of the CAR precision `tau`, the
 * log-likelihood of each sampled cell, and the CAR density of `psi_i`,
 * which `car()` evaluates with the model's own `sparse_car_lpdf`. Every
 * density keeps its normalising constants.
 *
 * @tparam Program the model's program description
 */
template <class Program, typename T, class CarDensity>
void add_spatial_terms(const spatial_term_lines& at,
                       stan::math::accumulator<T>& target,
                       const Eigen::Matrix<T, Eigen::Dynamic, 1>& psi_i,
                       const T& tau,
                       const Eigen::Matrix<T, Eigen::Dynamic, 1>& lLh_cell,
                       CarDensity&& car) {
  Program::at(at.beta);
  target.add(stan::math::beta_lpdf<false>(psi_i, 0.5, 0.5));
  Program::at(at.gamma);
  target.add(stan::math::gamma_lpdf<false>(tau, 2, 2));
  Program::at(at.likelihood);
  target.add(lLh_cell);
  Program::at(at.car);
  target.add(car());
}

}  // namespace veldtscope

#endif
