// psiipiq: every sampled cell its own detection probability p[i] between a
// lower and an upper detection probability, and an estimated false-record
// probability q <= pmin <= pmax, the three the logistic of an ordered
// triple of odds; cells independent. minP bounds pmin and pmax by checks
// only.

#include <veldtscope/model.hpp>
#include <veldtscope/detection_spread.hpp>

namespace model_psiipiq_namespace {

// Estimates how often records are false along with how well cells are detected, instead of taking
// the former as given. One ordered triple of odds yields q, pmin and pmax, which guarantees their
// order without a separate constraint. Together with p_raw they give the detection of the sampled
// cells, and both that and q enter the likelihood. Because q is derived, it lives in the state
// with the other results, and code that needs it must run after transformed_parameters.
VELDTSCOPE_PROGRAM(psiipiq, 128)

using veldtscope::vector;
using veldtscope::scalar;

/** Parameters and transformed parameters of one evaluation. */
template <typename T>
struct state {
  Eigen::Matrix<T, Eigen::Dynamic, 1> psi_Sampled;
  Eigen::Matrix<T, Eigen::Dynamic, 1> p_raw;
  Eigen::Matrix<T, Eigen::Dynamic, 1> odds;
  // Part of the state and not of the data, so it has type T and takes part in differentiation. NaN
  // marks it as not yet computed.
  T q = T(std::numeric_limits<double>::quiet_NaN());
  T pmax = T(std::numeric_limits<double>::quiet_NaN());
  T pmin = T(std::numeric_limits<double>::quiet_NaN());
  T qRate = T(std::numeric_limits<double>::quiet_NaN());
  T pRange = T(std::numeric_limits<double>::quiet_NaN());
  Eigen::Matrix<T, Eigen::Dynamic, 1> p;
  Eigen::Matrix<T, Eigen::Dynamic, 1> lLh_cell;

  void append_parameters(std::vector<double>& row) const {
    veldtscope::append(row, psi_Sampled, p_raw, odds);
  }
  void append_transformed(std::vector<double>& row) const {
    // Begins with the three logistics in the order q, pmax, pmin, which is not the order of the
    // triple. It has to match transformed_variables.
    veldtscope::append(row, q, pmax, pmin, qRate, pRange, p, lLh_cell);
  }
};

class model_psiipiq
    : public veldtscope::model_base<model_psiipiq, program>,
      private veldtscope::cell_data {
 private:
  // The only model-specific data value. It acts in validate and does not enter the calculation of
  // pmin or pmax.
  double minP;

 public:
  model_psiipiq(stan::io::var_context& context__,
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
      // The lower limit is a plain 0, because q is not known when the data are checked.
      data.within(5, "minP", minP, 0, 1);
    });
  }

  std::vector<veldtscope::parameter> parameters() const {
    // The ordered triple replaces separate parameters for q, pmin and pmax. Three sampled cells
    // give 3 + 3 + 3 = 9 values.
    return {veldtscope::unit_vector("psi_Sampled", 13, "nSampledCells",
                                    nSampledCells),
            veldtscope::unit_vector("p_raw", 14, "nSampledCells",
                                    nSampledCells),
            veldtscope::ordered("odds", 15, 3)};
  }

  veldtscope::variable_list transformed_variables() const {
    return {scalar("q"),     scalar("pmax"),   scalar("pmin"),
            scalar("qRate"), scalar("pRange"), vector("p", nSampledCells),
            vector("lLh_cell", nSampledCells)};
  }

  veldtscope::variable_list generated_variables() const {
    return veldtscope::quantity_variables(nSampledCells);
  }

  template <class Reader>
  state<typename Reader::scalar_type> read_parameters(Reader& in) const {
    state<typename Reader::scalar_type> s;
    s.psi_Sampled = in.unit_vector(nSampledCells);
    s.p_raw = in.unit_vector(nSampledCells);
    s.odds = in.ordered(3);
    return s;
  }

  template <typename T>
  void transformed_parameters(state<T>& s) const {
    using stan::math::get_base1;
    using stan::math::inv_logit;
    at(27);
    s.p = veldtscope::nan_vector<T>("p", "nSampledCells", nSampledCells);
    at(28);
    s.lLh_cell = veldtscope::nan_vector<T>("lLh_cell", "nSampledCells",
                                           nSampledCells);
    // Plain logistics: minP is checked below, not built in.
    at(30);
    // The smallest of the three odds, so q cannot exceed pmin. Odds of -log(9), 0 and log(3) give
    // q = 0.1, pmin = 0.5 and pmax = 0.75.
    s.q = inv_logit(get_base1(s.odds, 1, "odds", 1));
    at(31);
    s.pmin = inv_logit(get_base1(s.odds, 2, "odds", 1));
    at(32);
    // The third and largest entry. A triple of size 2 would make this access out of range.
    s.pmax = inv_logit(get_base1(s.odds, 3, "odds", 1));
    // Passes the q computed above, so the three logistics have to be assigned first. It leaves
    // pRange, qRate and p filled for the steps that follow.
    veldtscope::spread_detection<program>({34, 35, 36}, s.pmin, s.pmax, s.q,
                                          s.p_raw, s.pRange, s.qRate, s.p);
    // Uses s.q, which lets the records inform the false-record probability as well as the
    // detection of the cells.
    veldtscope::cell_log_likelihood<program>(38, 40, s.lLh_cell,
                                             s.psi_Sampled, N, y, s.p, s.q);
  }

  /** pmax is checked before pmin, both against minP. */
  template <typename T, class Check>
  void validate(const state<T>& s, const Check& check) const {
    check.within(22, "q", s.q, 0, 1);
    check.within(23, "pmax", s.pmax, minP, 1);
    // A real restriction on the parameters, since the logistic alone allows values close to 0.
    // With minP = 0.6, odds[2] = 0 gives pmin = 0.5, which is outside the limits.
    check.within(24, "pmin", s.pmin, minP, 1);
    check.within(25, "qRate", s.qRate, 0, 1);
    check.within(26, "pRange", s.pRange, 0, 1);
    check.within(27, "p", s.p, 0, 1);
    check.line(28);
  }

  template <typename T>
  void model_block(const state<T>& s, stan::math::accumulator<T>& target,
                   std::ostream*) const {
    // pmin and pmax are passed as separate arguments on either side of p_raw. Keep this order,
    // because exchanging them would still compile.
    veldtscope::add_spread_priors<program>({53, 54, 56, 57, 58}, target,
                                           s.qRate, s.pRange, s.pmin, s.p_raw,
                                           s.pmax);
    veldtscope::presence_and_cells<program>(60, 62, s.psi_Sampled, s.lLh_cell,
                                            target);
  }

  template <class RNG>
  void generated_quantities(const state<double>& s, RNG& rng,
                            std::vector<double>& row) const {
    static const veldtscope::quantity_lines lines{
        71, 72, 73, 0,  75,  76,  77, 78, 79, 85, 96, 97,
        100, 0, 102, 108, 109, 115, 121, 0,  0,  0,  0};
    // Hands over s.q as a double, so the quantities of a draw rest on the q of that draw.
    veldtscope::generated_quantities<program>(lines, N, y, s.psi_Sampled,
                                              s.lLh_cell, s.p, s.q,
                                              num_params_r(), rng, row);
  }
};

}  // namespace model_psiipiq_namespace

VELDTSCOPE_MODULE(psiipiq)
