#ifndef VELDTSCOPE_AREA_PRESENCE_HPP
#define VELDTSCOPE_AREA_PRESENCE_HPP

#include <stan/math.hpp>
#include <stan/model/indexing.hpp>
#include <vector>

namespace veldtscope {

/**
 * Assembles `psi_i`, the presence probability of every cell of the area by
 * cell id, by two multi-index assignments: `psi_Sampled` at the ids of
 * `sampledId` (statement `sampled_line`), then `psi_NotSampled` at the ids
 * of `notSampledId` (statement `not_sampled_line`).
 *
 * An id listed twice keeps the value assigned last, so a cell in both lists
 * takes its `psi_NotSampled` value; a cell in neither list keeps the value
 * it had (NaN after its declaration), which its bound check then rejects.
 * In the autodiff instantiations each element of `psi_i` is the very
 * variable of the parameter; no new node is made.
 *
 * @tparam Program the model's program description
 * @throw std::out_of_range if an id is not in 1..size of `psi_i`
 */
template <class Program, typename T>
void assemble_presence(int sampled_line, int not_sampled_line,
                       Eigen::Matrix<T, Eigen::Dynamic, 1>& psi_i,
                       const std::vector<int>& sampledId,
                       const Eigen::Matrix<T, Eigen::Dynamic, 1>& psi_Sampled,
                       const std::vector<int>& notSampledId,
                       const Eigen::Matrix<T, Eigen::Dynamic, 1>& psi_NotSampled) {
  using stan::model::cons_list;
  using stan::model::index_multi;
  using stan::model::nil_index_list;
  Program::at(sampled_line);
  stan::model::assign(psi_i, cons_list(index_multi(sampledId), nil_index_list()),
                      psi_Sampled, "assigning variable psi_i");
  Program::at(not_sampled_line);
  stan::model::assign(psi_i,
                      cons_list(index_multi(notSampledId), nil_index_list()),
                      psi_NotSampled, "assigning variable psi_i");
}

}  // namespace veldtscope

#endif
