#ifndef VELDTSCOPE_CELL_DATA_HPP
#define VELDTSCOPE_CELL_DATA_HPP

#include <veldtscope/data.hpp>
#include <vector>

namespace veldtscope {

/**
 * The records that every model without spatial effect starts its data
 * with: the number of sampled cells, and per cell its trials `N` and the
 * trials `y` that gave a record. `y <= N` is not checked: a cell that
 * breaks it fails in its likelihood at every evaluation.
 */
struct cell_data {
  int nSampledCells;
  std::vector<int> N;
  std::vector<int> y;

  /** Reads the records, each at its statement line (2 to 4). */
  template <class Program>
  void read_cells(const data_reader<Program>& data) {
    data.read(2, "nSampledCells", nSampledCells);
    data.read(3, "N", N, "nSampledCells", nSampledCells);
    data.read(4, "y", y, "nSampledCells", nSampledCells);
  }

  /** Checks them: at least one cell, one trial per cell, no negative count. */
  template <class Program>
  void check_cells(const data_reader<Program>& data) const {
    data.at_least(2, "nSampledCells", nSampledCells, 1);
    data.each_at_least(3, "N", N, 1);
    data.each_at_least(4, "y", y, 0);
  }
};

}  // namespace veldtscope

#endif
