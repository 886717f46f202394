// psiipi: every sampled cell its own detection probability p[i] between a
// lower and an upper detection probability pmin <= pmax, both kept at or
// above the data bound f = fmax(minP, q); the false-record probability q
// given as data, cells independent.

#include <veldtscope/model.hpp>
#include <veldtscope/detection_spread.hpp>

namespace model_psiipi_namespace {

// Lets detection vary between cells while holding it to a range that is itself estimated. An
// evaluation turns two ordered odds into pmin and pmax, combines them with p_raw to get p, and
// uses p for the likelihood of the records. The steps depend on each other in that order, and
// their results are kept in one state that the checks, the density and the generated quantities
// share. The bound f enters both the transformation and the checks, so a change to it has to reach
// both.
VELDTSCOPE_PROGRAM(psiipi, 128)

using veldtscope::vector;
using veldtscope::scalar;

/** Parameters and transformed parameters of one evaluation. */
template <typename T>
struct state {
  Eigen::Matrix<T, Eigen::Dynamic, 1> psi_Sampled;
  Eigen::Matrix<T, Eigen::Dynamic, 1> p_raw;
  Eigen::Matrix<T, Eigen::Dynamic, 1> odds;
  // The derived scalars start as NaN, so a value that was not assigned shows up as NaN instead of
  // as a plausible probability.
  T pRange = T(std::numeric_limits<double>::quiet_NaN());
  Eigen::Matrix<T, Eigen::Dynamic, 1> p;
  T pmax = T(std::numeric_limits<double>::quiet_NaN());
  T pmin = T(std::numeric_limits<double>::quiet_NaN());
  T qRate = T(std::numeric_limits<double>::quiet_NaN());
  Eigen::Matrix<T, Eigen::Dynamic, 1> lLh_cell;

  void append_parameters(std::vector<double>& row) const {
    veldtscope::append(row, psi_Sampled, p_raw, odds);
  }
  void append_transformed(std::vector<double>& row) const {
    // The order is that of transformed_variables, with p between pRange and pmax. Three sampled
    // cells give 4 scalars and two vectors of 3, so 10 values.
    veldtscope::append(row, pRange, p, pmax, pmin, qRate, lLh_cell);
  }
};

class model_psiipi
    : public veldtscope::model_base<model_psiipi, program>,
      private veldtscope::cell_data {
 private:
  double q;
  double minP;

  /** The lowest detection probability f = fmax(minP, q), bound of pmin and
   *  pmax: recomputed wherever it is used. */
  double detection_floor() const { return stan::math::fmax(minP, q); }

 public:
  model_psiipi(stan::io::var_context& context__,
               unsigned int random_seed__ = 0,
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
      // With q as the lower limit, data that pass have minP >= q, and the floor then equals minP.
      data.within(6, "minP", minP, q, 1);
    });
  }

  std::vector<veldtscope::parameter> parameters() const {
    // The floor f is not a parameter limit here, since it is built in later by the rescaling of
    // odds. Three sampled cells give 3 + 3 + 2 = 8 values, in the order read_parameters takes
    // them.
    return {veldtscope::unit_vector("psi_Sampled", 15, "nSampledCells",
                                    nSampledCells),
            veldtscope::unit_vector("p_raw", 16, "nSampledCells",
                                    nSampledCells),
            veldtscope::ordered("odds", 17, 2)};
  }

  veldtscope::variable_list transformed_variables() const {
    return {scalar("pRange"), vector("p", nSampledCells), scalar("pmax"),
            scalar("pmin"),   scalar("qRate"),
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
    // The ordering odds[1] < odds[2] is what later gives pmin <= pmax, because the logistic is
    // increasing.
    s.odds = in.ordered(2);
    return s;
  }

  template <typename T>
  void transformed_parameters(state<T>& s) const {
    using stan::math::get_base1;
    using stan::math::inv_logit;
    at(24);
    s.p = veldtscope::nan_vector<T>("p", "nSampledCells", nSampledCells);
    at(28);
    s.lLh_cell = veldtscope::nan_vector<T>("lLh_cell", "nSampledCells",
                                           nSampledCells);
    // The logistic of each odds, rescaled from [0, 1] to [f, 1].
    const double f = detection_floor();
    at(30);
    // With f = 0.2 and odds[1] = 0 the logistic is 0.5, so pmin = 0.5 * 0.8 + 0.2 = 0.6. With f =
    // 0 this is the plain logistic, and with f = 1 it is 1 whatever the odds. The index passed to
    // get_base1 counts from 1.
    s.pmin = inv_logit(get_base1(s.odds, 1, "odds", 1)) * (1 - f) + f;
    at(31);
    s.pmax = inv_logit(get_base1(s.odds, 2, "odds", 1)) * (1 - f) + f;
    // Needs pmin and pmax set, and fills pRange, qRate and p. The two scalar results have the same
    // type, so swapping them would still compile.
    veldtscope::spread_detection<program>({34, 35, 37}, s.pmin, s.pmax, q,
                                          s.p_raw, s.pRange, s.qRate, s.p);
    // Has to follow the spread, because it reads the p just filled. Here p is a vector with one
    // entry per sampled cell.
    veldtscope::cell_log_likelihood<program>(40, 42, s.lLh_cell,
                                             s.psi_Sampled, N, y, s.p, q);
  }

  template <typename T, class Check>
  void validate(const state<T>& s, const Check& check) const {
    check.within(23, "pRange", s.pRange, 0, 1);
    check.within(24, "p", s.p, 0, 1);
    // The lower limit is the same f used in the rescaling, so a pmax of 0.15 fails to reach a
    // floor of 0.2 even though it is a valid probability.
    check.within(25, "pmax", s.pmax, detection_floor(), 1);
    check.within(26, "pmin", s.pmin, detection_floor(), 1);
    check.within(27, "qRate", s.qRate, 0, 1);
    check.line(28);
  }

  template <typename T>
  void model_block(const state<T>& s, stan::math::accumulator<T>& target,
                   std::ostream*) const {
    // The arguments run qRate, pRange, pmin, p_raw, pmax, with p_raw between the two limits. The
    // scalars share type T, so a mistaken order among them would not be caught by the compiler.
    veldtscope::add_spread_priors<program>({54, 55, 57, 58, 59}, target,
                                           s.qRate, s.pRange, s.pmin, s.p_raw,
                                           s.pmax);
    veldtscope::presence_and_cells<program>(61, 63, s.psi_Sampled, s.lLh_cell,
                                            target);
  }

  template <class RNG>
  void generated_quantities(const state<double>& s, RNG& rng,
                            std::vector<double>& row) const {
    // Being static, the table is built once and shared by later calls. Its zeros keep the
    // remaining entries at their positions.
    static const veldtscope::quantity_lines lines{
        72, 73, 74, 0,  76,  77,  78, 79, 80, 86, 96, 97,
        100, 0, 102, 108, 109, 115, 121, 0,  0,  0,  0};
    veldtscope::generated_quantities<program>(lines, N, y, s.psi_Sampled,
                                              s.lLh_cell, s.p, q,
                                              num_params_r(), rng, row);
  }
};

}  // namespace model_psiipi_namespace

VELDTSCOPE_MODULE(psiipi)
