// psiipi_CAR: a detection probability per sampled cell, spread between a
// lower and an upper detection probability above fmax(minP, q); the
// false-record probability q given as data; and a sparse CAR prior over
// the presence probabilities of all cells of the area.

#include <veldtscope/spatial_model.hpp>
#include <veldtscope/detection_spread.hpp>

namespace model_psiipi_CAR_namespace {

// Joins two structures in one density: detection that varies by sampled cell inside an estimated
// range, and presence that is smoothed over neighbouring cells. From the parameters an evaluation
// derives the detection limits, the merged presence vector, the detection of the sampled cells and
// last their log-likelihoods. The spatial prior reads the merged vector, while the likelihood
// reads the sampled part alone. Every later stage takes its values from the same state and
// recomputes none of these, so the derivation must be complete before it runs.
VELDTSCOPE_PROGRAM(psiipi_CAR, 201)
VELDTSCOPE_SPARSE_CAR

using veldtscope::scalar;
using veldtscope::vector;

/** Parameters and transformed parameters of one evaluation. */
template <typename T>
struct state {
  Eigen::Matrix<T, Eigen::Dynamic, 1> psi_Sampled;
  Eigen::Matrix<T, Eigen::Dynamic, 1> psi_NotSampled;
  Eigen::Matrix<T, Eigen::Dynamic, 1> p_raw;
  T tau;
  T alpha;
  Eigen::Matrix<T, Eigen::Dynamic, 1> odds;
  // From here on the members are derived. The scalars have no initializer, so for T = double they
  // hold no defined value until transformed_parameters assigns them.
  T qRate;
  T pRange;
  Eigen::Matrix<T, Eigen::Dynamic, 1> psi_i;
  Eigen::Matrix<T, Eigen::Dynamic, 1> p;
  T pmax;
  T pmin;
  Eigen::Matrix<T, Eigen::Dynamic, 1> lLh_cell;

  void append_parameters(std::vector<double>& row) const {
    veldtscope::append(row, psi_Sampled, psi_NotSampled, p_raw, tau, alpha,
                       odds);
  }
  void append_transformed(std::vector<double>& row) const {
    // Starts with qRate and pRange, as transformed_variables does, although they are computed
    // after pmin and pmax. The order of the row is independent of the order of calculation.
    veldtscope::append(row, qRate, pRange, psi_i, p, pmax, pmin, lLh_cell);
  }
};

class model_psiipi_CAR
    : public veldtscope::model_base<model_psiipi_CAR, program>,
      private veldtscope::spatial_data {
 private:
  double q;
  double minP;

  /** The lowest detection probability: fmax(minP, q). */
  double detection_floor() const { return stan::math::fmax(minP, q); }

 public:
  model_psiipi_CAR(stan::io::var_context& context__,
                   unsigned int random_seed__ = 0,
                   std::ostream* pstream__ = nullptr) {
    ctor_body(context__, random_seed__, pstream__);
  }

  void ctor_body(stan::io::var_context& context__, unsigned int,
                 std::ostream*) {
    construct(context__, [&](const veldtscope::data_reader<program>& data) {
      read_area(data);
      data.read(52, "q", q);
      data.read(53, "minP", minP);
      check_area(data);
      data.within(52, "q", q, 0, 1);
      // The limit q is a data value, so this check means something after q itself has been read
      // and found in [0, 1].
      data.within(53, "minP", minP, q, 1);
    });
  }

  std::vector<veldtscope::parameter> parameters() const {
    // The order of this list is the order of the reads in read_parameters and of the values in
    // append_parameters. Three sampled and two unsampled cells give 3 + 2 + 3 + 1 + 1 + 2 = 12
    // values.
    return {veldtscope::unit_vector("psi_Sampled", 62, "nSampledCells",
                                    nSampledCells),
            veldtscope::unit_vector("psi_NotSampled", 63, "nNotSampled",
                                    nNotSampled),
            veldtscope::unit_vector("p_raw", 64, "nSampledCells",
                                    nSampledCells),
            veldtscope::positive("tau", 0),
            veldtscope::bounded("alpha", 0, 0, 1),
            veldtscope::ordered("odds", 67, 2)};
  }

  veldtscope::variable_list transformed_variables() const {
    return {scalar("qRate"),       scalar("pRange"),
            vector("psi_i", n),    vector("p", nSampledCells),
            scalar("pmax"),        scalar("pmin"),
            vector("lLh_cell", nSampledCells)};
  }

  veldtscope::variable_list generated_variables() const {
    return area_quantity_variables();
  }

  template <class Reader>
  state<typename Reader::scalar_type> read_parameters(Reader& in) const {
    state<typename Reader::scalar_type> s;
    s.psi_Sampled = in.unit_vector(nSampledCells);
    s.psi_NotSampled = in.unit_vector(nNotSampled);
    s.p_raw = in.unit_vector(nSampledCells);
    s.tau = in.positive();
    s.alpha = in.bounded(0, 1);
    // Read last, as listed in parameters(). The size 2 must agree there and with the two get_base1
    // calls in transformed_parameters.
    s.odds = in.ordered(2);
    return s;
  }

  template <typename T>
  void transformed_parameters(state<T>& s) const {
    using stan::math::get_base1;
    using stan::math::inv_logit;
    at(74);
    s.psi_i = veldtscope::nan_vector<T>("psi_i", "n", n);
    at(75);
    s.p = veldtscope::nan_vector<T>("p", "nSampledCells", nSampledCells);
    at(78);
    s.lLh_cell = veldtscope::nan_vector<T>("lLh_cell", "nSampledCells",
                                           nSampledCells);
    // Read once so that both limits are rescaled with the same floor.
    const double f = detection_floor();
    at(80);
    s.pmin = inv_logit(get_base1(s.odds, 1, "odds", 1)) * (1 - f) + f;
    at(81);
    // Uses the same increasing map as pmin, so the order of the odds carries over. With f = 0.2,
    // odds of 0 and log(3) give logistics of 0.5 and 0.75, hence pmin = 0.6 and pmax = 0.8.
    s.pmax = inv_logit(get_base1(s.odds, 2, "odds", 1)) * (1 - f) + f;
    // Independent of the detection steps around it, but it has to precede validate and the spatial
    // prior, which read psi_i. The two id vectors say where each group goes.
    veldtscope::assemble_presence<program>(83, 84, s.psi_i, sampledId,
                                           s.psi_Sampled, notSampledId,
                                           s.psi_NotSampled);
    // Takes q as plain data, so no derivative runs through q in this model. The derivatives reach
    // p through pmin, pmax and p_raw.
    veldtscope::spread_detection<program>({85, 86, 89}, s.pmin, s.pmax, q,
                                          s.p_raw, s.pRange, s.qRate, s.p);
    // Comes last because it needs the finished p. Unsampled cells have no entry in lLh_cell and
    // affect the density through the prior.
    veldtscope::cell_log_likelihood<program>(91, 93, s.lLh_cell,
                                             s.psi_Sampled, N, y, s.p, q);
  }

  template <typename T, class Check>
  void validate(const state<T>& s, const Check& check) const {
    // The checks follow the order of transformed_variables. The log-likelihoods are left out,
    // since they are not probabilities and have no place in [0, 1].
    check.within(72, "qRate", s.qRate, 0, 1);
    check.within(73, "pRange", s.pRange, 0, 1);
    check.within(74, "psi_i", s.psi_i, 0, 1);
    check.within(75, "p", s.p, 0, 1);
    check.within(76, "pmax", s.pmax, detection_floor(), 1);
    check.within(77, "pmin", s.pmin, detection_floor(), 1);
    check.line(78);
  }

  template <typename T>
  void model_block(const state<T>& s, stan::math::accumulator<T>& target,
                   std::ostream* pstream__) const {
    veldtscope::add_spread_priors<program>({107, 108, 110, 111, 112}, target,
                                           s.qRate, s.pRange, s.pmin,
                                           s.p_raw, s.pmax);
    // Receives the prior as a callback together with tau and the cell log-likelihoods. The
    // callback refers to the local state and is meant for use during this call.
    veldtscope::add_spatial_terms<program>({114, 115, 119, 126}, target,
                                           s.psi_i, s.tau, s.lLh_cell, [&] {
      return sparse_car_lpdf<false>(s.psi_i, s.tau, s.alpha, W_sparse,
                                    D_sparse, lambda, n, W_n, pstream__);
    });
  }

  template <class RNG>
  void generated_quantities(const state<double>& s, RNG& rng,
                            std::vector<double>& row) const {
    static const veldtscope::quantity_lines lines{
        134, 135, 136, 137, 139, 140, 141, 142, 143, 149, 160, 161,
        164, 166, 167, 173, 174, 180, 186, 190, 192, 193, 194};
    // Requires psi_i to be filled for the n cells. The pointer passed below refers to this local,
    // which lives until the method ends.
    const veldtscope::area_cells cells = area(s.psi_i);
    veldtscope::generated_quantities<program>(lines, N, y, s.psi_Sampled,
                                              s.lLh_cell, s.p, q,
                                              num_params_r(), rng, row,
                                              &cells);
  }
};

}  // namespace model_psiipi_CAR_namespace

VELDTSCOPE_MODULE(psiipi_CAR)
