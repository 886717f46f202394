// psiip: one detection probability p for all sampled cells, the
// false-record probability q given as data, cells independent.

#include <veldtscope/model.hpp>

namespace model_psiip_namespace {

// Fits presence probabilities and one shared p to the records of the sampled cells. The
// constructor loads and checks the data, which the const methods then leave unchanged. One state
// carries an evaluation: read_parameters fills its first part, transformed_parameters derives the
// rest, and validate, model_block and generated_quantities need both parts filled. The variable
// lists and the append methods must keep the same order, because values reach a row by position,
// without names.
VELDTSCOPE_PROGRAM(psiip, 112)

using veldtscope::vector;
using veldtscope::scalar;

/** Parameters and transformed parameters of one evaluation. */
template <typename T>
struct state {
  Eigen::Matrix<T, Eigen::Dynamic, 1> psi_Sampled;
  T p;
  T qRate;
  Eigen::Matrix<T, Eigen::Dynamic, 1> lLh_cell;

  void append_parameters(std::vector<double>& row) const {
    veldtscope::append(row, psi_Sampled, p);
  }
  void append_transformed(std::vector<double>& row) const {
    veldtscope::append(row, qRate, lLh_cell);
  }
};

class model_psiip
    : public veldtscope::model_base<model_psiip, program>,
      private veldtscope::cell_data {
 private:
  double q;
  double minP;

 public:
  model_psiip(stan::io::var_context& context__, unsigned int random_seed__ = 0,
              std::ostream* pstream__ = nullptr) {
    ctor_body(context__, random_seed__, pstream__);
  }

  void ctor_body(stan::io::var_context& context__, unsigned int,
                 std::ostream*) {
    construct(context__, [&](const veldtscope::data_reader<program>& data) {
      read_cells(data);
      data.read(5, "q", q);
      data.read(6, "minP", minP);
      check_cells(data);
      data.within(5, "q", q, 0, 1);
      // q is the lower limit here, so it has to be read and checked before this call. With q =
      // 0.1, a minP of 0.05 lies outside [0.1, 1].
      data.within(6, "minP", minP, q, 1);
    });
  }

  std::vector<veldtscope::parameter> parameters() const {
    // Order, sizes and limits have to agree with read_parameters. Three sampled cells give four
    // values: three of psi_Sampled, then p.
    return {veldtscope::unit_vector("psi_Sampled", 14, "nSampledCells",
                                    nSampledCells),
            veldtscope::bounded("p", 15, stan::math::fmax(minP, q), 1)};
  }

  veldtscope::variable_list transformed_variables() const {
    return {scalar("qRate"), vector("lLh_cell", nSampledCells)};
  }

  veldtscope::variable_list generated_variables() const {
    return veldtscope::quantity_variables(nSampledCells);
  }

  template <class Reader>
  state<typename Reader::scalar_type> read_parameters(Reader& in) const {
    state<typename Reader::scalar_type> s;
    s.psi_Sampled = in.unit_vector(nSampledCells);
    s.p = in.bounded(stan::math::fmax(minP, q), 1);
    return s;
  }

  template <typename T>
  void transformed_parameters(state<T>& s) const {
    at(21);
    s.lLh_cell = veldtscope::nan_vector<T>("lLh_cell", "nSampledCells",
                                           nSampledCells);
    at(23);
    // The lower bound of p is at least q, which keeps this ratio within [0, 1]: q = 0.1 and p =
    // 0.4 give 0.25.
    s.qRate = q / s.p;
    veldtscope::cell_log_likelihood<program>(25, 27, s.lLh_cell,
                                             s.psi_Sampled, N, y, s.p, q);
  }

  template <typename T, class Check>
  void validate(const state<T>& s, const Check& check) const {
    check.within(20, "qRate", s.qRate, 0, 1);
    check.line(21);
  }

  template <typename T>
  void model_block(const state<T>& s, stan::math::accumulator<T>& target,
                   std::ostream*) const {
    veldtscope::cells_model_block<program>({39, 42, 45}, s.qRate,
                                           s.psi_Sampled, s.lLh_cell, target);
  }

  template <class RNG>
  void generated_quantities(const state<double>& s, RNG& rng,
                            std::vector<double>& row) const {
    // Entries are matched by position. Positions 4, 14 and 20 to 23 are 0 in this model, which
    // passes no area cells to the call below.
    static const veldtscope::quantity_lines lines{
        53, 54, 55, 0,  57, 58, 59, 60, 61, 67, 81, 82, 84,
        0,  86, 92, 93, 99, 105, 0, 0,  0,  0};
    veldtscope::generated_quantities<program>(lines, N, y, s.psi_Sampled,
                                              s.lLh_cell, s.p, q,
                                              num_params_r(), rng, row);
  }
};

}  // namespace model_psiip_namespace

VELDTSCOPE_MODULE(psiip)
