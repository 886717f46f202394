// psiipq: one detection probability p for all sampled cells and an
// estimated false-record probability q <= p, both the logistic of an
// ordered pair of odds; cells independent. minP bounds p by a check only.

#include <veldtscope/model.hpp>

namespace model_psiipq_namespace {

VELDTSCOPE_PROGRAM(psiipq, 115)

using veldtscope::vector;
using veldtscope::scalar;

/** Parameters and transformed parameters of one evaluation. */
template <typename T>
struct state {
  Eigen::Matrix<T, Eigen::Dynamic, 1> psi_Sampled;
  Eigen::Matrix<T, Eigen::Dynamic, 1> odds;
  // NaN marks q, p and qRate as not yet computed: read_parameters leaves them alone, so skipping
  // transformed_parameters shows up as NaN, not as a plausible number.
  T q = T(std::numeric_limits<double>::quiet_NaN());
  T p = T(std::numeric_limits<double>::quiet_NaN());
  T qRate = T(std::numeric_limits<double>::quiet_NaN());
  Eigen::Matrix<T, Eigen::Dynamic, 1> lLh_cell;

  // The row holds bare numbers without names, so this order must stay that of parameters();
  // append_transformed is tied to transformed_variables() in the same way.
  void append_parameters(std::vector<double>& row) const {
    veldtscope::append(row, psi_Sampled, odds);
  }
  void append_transformed(std::vector<double>& row) const {
    veldtscope::append(row, q, p, qRate, lLh_cell);
  }
};

// The base takes the class itself as a template argument because several hooks below are member
// templates, which C++ does not allow to be virtual.
class model_psiipq
    : public veldtscope::model_base<model_psiipq, program>,
      private veldtscope::cell_data {
 private:
  // Lower limit for p, itself between 0 and 1. After construction only validate() reads it, so it
  // does not enter model_block.
  double minP;

 public:
  model_psiipq(stan::io::var_context& context__,
               unsigned int random_seed__ = 0,
               std::ostream* pstream__ = nullptr) {
    ctor_body(context__, random_seed__, pstream__);
  }

  void ctor_body(stan::io::var_context& context__, unsigned int,
                 std::ostream*) {
    construct(context__, [&](const veldtscope::data_reader<program>& data) {
      read_cells(data);
      data.read(5, "minP", minP);
      check_cells(data);
      data.within(5, "minP", minP, 0, 1);
    });
  }

  std::vector<veldtscope::parameter> parameters() const {
    return {veldtscope::unit_vector("psi_Sampled", 13, "nSampledCells",
                                    nSampledCells),
            veldtscope::ordered("odds", 14, 2)};
  }

  veldtscope::variable_list transformed_variables() const {
    return {scalar("q"), scalar("p"), scalar("qRate"),
            vector("lLh_cell", nSampledCells)};
  }

  veldtscope::variable_list generated_variables() const {
    return veldtscope::quantity_variables(nSampledCells);
  }

  template <class Reader>
  state<typename Reader::scalar_type> read_parameters(Reader& in) const {
    state<typename Reader::scalar_type> s;
    // Values are taken from the reader in sequence, so psi_Sampled must come before odds, as in
    // parameters().
    s.psi_Sampled = in.unit_vector(nSampledCells);
    s.odds = in.ordered(2);
    return s;
  }

  template <typename T>
  void transformed_parameters(state<T>& s) const {
    using stan::math::get_base1;
    using stan::math::inv_logit;
    at(23);
    s.lLh_cell = veldtscope::nan_vector<T>("lLh_cell", "nSampledCells",
                                           nSampledCells);
    at(25);
    // The pair is ordered and inv_logit is increasing, so q cannot exceed p. For odds (-1, 1), q
    // is about 0.269, p about 0.731 and qRate about 0.368.
    s.q = inv_logit(get_base1(s.odds, 1, "odds", 1));
    at(26);
    s.p = inv_logit(get_base1(s.odds, 2, "odds", 1));
    at(27);
    s.qRate = s.q / s.p;
    // Needs p and q already set and lLh_cell already sized. Both p and q have type T, so swapping
    // them would still compile.
    veldtscope::cell_log_likelihood<program>(29, 31, s.lLh_cell,
                                             s.psi_Sampled, N, y, s.p, s.q);
  }

  /** p >= minP is tested here, not built into a transform. */
  template <typename T, class Check>
  void validate(const state<T>& s, const Check& check) const {
    check.within(20, "q", s.q, 0, 1);
    // With minP = 0.8 the odds (-1, 1) fall outside this range, since their p is about 0.731.
    check.within(21, "p", s.p, minP, 1);
    check.within(22, "qRate", s.qRate, 0, 1);
    check.line(23);
  }

  template <typename T>
  void model_block(const state<T>& s, stan::math::accumulator<T>& target,
                   std::ostream*) const {
    veldtscope::cells_model_block<program>({45, 47, 49}, s.qRate,
                                           s.psi_Sampled, s.lLh_cell, target);
  }

  template <class RNG>
  void generated_quantities(const state<double>& s, RNG& rng,
                            std::vector<double>& row) const {
    // Entries are matched by position, so the zeros have to stay: removing the fourth would shift
    // every later number by one slot.
    static const veldtscope::quantity_lines lines{
        58, 59, 60, 0,  62, 63, 64, 65, 66, 72, 83, 84,
        87, 0,  89, 95, 96, 102, 108, 0, 0,  0,  0};
    veldtscope::generated_quantities<program>(lines, N, y, s.psi_Sampled,
                                              s.lLh_cell, s.p, s.q,
                                              num_params_r(), rng, row);
  }
};

}  // namespace model_psiipq_namespace

VELDTSCOPE_MODULE(psiipq)
