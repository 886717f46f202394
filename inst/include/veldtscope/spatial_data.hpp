#ifndef VELDTSCOPE_SPATIAL_DATA_HPP
#define VELDTSCOPE_SPATIAL_DATA_HPP

#include <veldtscope/data.hpp>
#include <veldtscope/generated_quantities.hpp>
#include <veldtscope/variables.hpp>
#include <stan/math/prim/mat.hpp>
#include <vector>

namespace veldtscope {

/**
 * The data that every spatial model shares: the sampled and not-sampled
 * cells of an area of `n` cells, the sparse adjacency of the cells and the
 * records of the sampled cells.
 *
 * Cell ids run 1..n. `W_sparse` holds `W_n` pairs of neighbouring ids;
 * `D_sparse` and `lambda` are used as given by the CAR density: they are
 * the neighbour counts and the eigenvalues of D^-1/2 W D^-1/2 when the
 * caller builds them from the same adjacency, which is never verified.
 * Ids are only checked to be at least 1; an id above `n` fails at every
 * evaluation of the log density, where it is used.
 */
struct spatial_data {
  int nSampledCells;
  std::vector<int> sampledId;
  int nNotSampled;
  std::vector<int> notSampledId;
  int n;
  int W_n;
  std::vector<std::vector<int>> W_sparse;
  Eigen::VectorXd D_sparse;
  Eigen::VectorXd lambda;
  std::vector<int> N;
  std::vector<int> y;

  /** Reads the shared data, each at its statement line (41 to 51). */
  template <class Program>
  void read_area(const data_reader<Program>& data) {
    data.read(41, "nSampledCells", nSampledCells);
    data.read(42, "sampledId", sampledId, "nSampledCells", nSampledCells);
    data.read(43, "nNotSampled", nNotSampled);
    data.read(44, "notSampledId", notSampledId, "nNotSampled", nNotSampled);
    data.read(45, "n", n);
    data.read(46, "W_n", W_n);
    data.read_pairs(47, "W_sparse", W_sparse, "W_n", W_n);
    data.read(48, "D_sparse", D_sparse, "n", n);
    data.read(49, "lambda", lambda, "n", n);
    data.read(50, "N", N, "nSampledCells", nSampledCells);
    data.read(51, "y", y, "nSampledCells", nSampledCells);
  }

  /**
   * Checks the bounds of the shared data in reading order; `lambda` has
   * none. Every cell needs at least one neighbour (D_sparse >= 1).
   */
  template <class Program>
  void check_area(const data_reader<Program>& data) const {
    data.at_least(41, "nSampledCells", nSampledCells, 1);
    data.each_at_least(42, "sampledId", sampledId, 1);
    data.at_least(43, "nNotSampled", nNotSampled, 0);
    data.each_at_least(44, "notSampledId", notSampledId, 1);
    data.at_least(45, "n", n, 1);
    data.at_least(46, "W_n", W_n, 1);
    data.each_at_least(47, "W_sparse", W_sparse, 1);
    data.at_least(48, "D_sparse", D_sparse, 1);
    data.each_at_least(50, "N", N, 1);
    data.each_at_least(51, "y", y, 0);
  }

  /** The cells of the area with the presence probability of each. */
  area_cells area(const Eigen::VectorXd& psi_i) const {
    return {sampledId, notSampledId, n, psi_i};
  }

  /** Names and dimensions of the generated quantities over the area. */
  variable_list area_quantity_variables() const {
    const Eigen::VectorXd no_values;
    const area_cells cells = area(no_values);
    return quantity_variables(nSampledCells, &cells);
  }
};

}  // namespace veldtscope

#endif
