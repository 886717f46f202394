#ifndef VELDTSCOPE_DETECTION_RANGE_HPP
#define VELDTSCOPE_DETECTION_RANGE_HPP

#include <stan/math.hpp>
#include <limits>

namespace veldtscope {

/**
 * Detection in the models that give every sampled cell its own detection
 * probability: a lower and an upper detection probability `pmin` and
 * `pmax`, their range, the false-record rate relative to `pmin`, and the
 * detection probability `p` of each cell, between `pmin` and `pmax`.
 * The scalars start as NaN; `p` is declared by the model.
 *
 * @tparam T scalar type, `double` or `stan::math::var`
 */
template <typename T>
struct detection_range {
  T pmin;
  T pmax;
  T pRange;
  T qRate;
  Eigen::Matrix<T, Eigen::Dynamic, 1> p;

  detection_range()
      : pmin(std::numeric_limits<double>::quiet_NaN()),
        pmax(std::numeric_limits<double>::quiet_NaN()),
        pRange(std::numeric_limits<double>::quiet_NaN()),
        qRate(std::numeric_limits<double>::quiet_NaN()) {}
};

/** Statement lines of the per-cell detection statements. */
struct detection_range_lines {
  int pRange;  // pRange = pmax - pmin
  int qRate;   // qRate = q / pmin
  int p;       // p = p_raw * pRange + pmin
};

/**
 * Completes the detection from `pmin` and `pmax`, already set by the
 * model: pRange = pmax - pmin, qRate = q / pmin and, element by element,
 * p = p_raw * pRange + pmin. Each statement first sets its line.
 *
 * @param p_raw position of each cell's detection within the range, in [0, 1]
 * @param q false-record probability, data or parameter
 * @throw std::invalid_argument if `p` and `p_raw` differ in size
 */
template <class Program, typename T, typename Q>
void per_cell_detection(const detection_range_lines& at,
                        const Eigen::Matrix<T, Eigen::Dynamic, 1>& p_raw,
                        const Q& q, detection_range<T>& d) {
  Program::at(at.pRange);
  d.pRange = d.pmax - d.pmin;
  Program::at(at.qRate);
  d.qRate = q / d.pmin;
  Program::at(at.p);
  stan::math::assign(
      d.p, stan::math::add(stan::math::multiply(p_raw, d.pRange), d.pmin));
}

}  // namespace veldtscope

#endif
