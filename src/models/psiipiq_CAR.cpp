// psiipiq_CAR: a detection probability per sampled cell, spread between a
// lower and an upper detection probability; the false-record probability
// q estimated with them from one ordered triple of log-odds; and a sparse
// CAR prior over the presence probabilities of all cells of the area. The
// lower and upper detection probabilities are only checked against minP.

#include <veldtscope/spatial_model.hpp>
#include <veldtscope/detection_spread.hpp>

namespace model_psiipiq_CAR_namespace {

// Combines an estimated false-record probability and cell-wise detection with a spatial prior on
// presence. The parameters are turned into q, pmin and pmax first; the presence groups are merged,
// then detection is spread over the sampled cells and the log-likelihoods are computed with the
// estimated q. The density adds the terms for the detection range and those for the spatial
// structure to one accumulator. The data come from the constructor, while everything that varies
// by evaluation stays in the state, so evaluations share no changing values through the model.
VELDTSCOPE_PROGRAM(psiipiq_CAR, 200)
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
  // First of the derived members. For T = double it is undefined until transformed_parameters sets
  // it, as are the other scalars.
  T q;
  T pmax;
  T pmin;
  T pRange;
  Eigen::Matrix<T, Eigen::Dynamic, 1> psi_i;
  Eigen::Matrix<T, Eigen::Dynamic, 1> p;
  T qRate;
  Eigen::Matrix<T, Eigen::Dynamic, 1> lLh_cell;

  void append_parameters(std::vector<double>& row) const {
    veldtscope::append(row, psi_Sampled, psi_NotSampled, p_raw, tau, alpha,
                       odds);
  }
  void append_transformed(std::vector<double>& row) const {
    // Here qRate follows p, so the order of the scalars differs from that in psiipiq and the two
    // rows are not interchangeable.
    veldtscope::append(row, q, pmax, pmin, pRange, psi_i, p, qRate,
                       lLh_cell);
  }
};

class model_psiipiq_CAR
    : public veldtscope::model_base<model_psiipiq_CAR, program>,
      private veldtscope::spatial_data {
 private:
  double minP;

 public:
  model_psiipiq_CAR(stan::io::var_context& context__,
                    unsigned int random_seed__ = 0,
                    std::ostream* pstream__ = nullptr) {
    ctor_body(context__, random_seed__, pstream__);
  }

  void ctor_body(stan::io::var_context& context__, unsigned int,
                 std::ostream*) {
    construct(context__, [&](const veldtscope::data_reader<program>& data) {
      read_area(data);
      data.read(52, "minP", minP);
      check_area(data);
      // With minP = 0 the later checks on pmin and pmax reduce to the range [0, 1], which a
      // logistic meets by itself.
      data.within(52, "minP", minP, 0, 1);
    });
  }

  std::vector<veldtscope::parameter> parameters() const {
    // The reads in read_parameters follow this list one by one. Three sampled and two unsampled
    // cells give 3 + 2 + 3 + 1 + 1 + 3 = 13 values.
    return {veldtscope::unit_vector("psi_Sampled", 60, "nSampledCells",
                                    nSampledCells),
            veldtscope::unit_vector("psi_NotSampled", 61, "nNotSampled",
                                    nNotSampled),
            veldtscope::unit_vector("p_raw", 62, "nSampledCells",
                                    nSampledCells),
            veldtscope::positive("tau", 0),
            veldtscope::bounded("alpha", 0, 0, 1),
            veldtscope::ordered("odds", 65, 3)};
  }

  veldtscope::variable_list transformed_variables() const {
    return {scalar("q"),        scalar("pmax"),
            scalar("pmin"),     scalar("pRange"),
            vector("psi_i", n), vector("p", nSampledCells),
            scalar("qRate"),    vector("lLh_cell", nSampledCells)};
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
    // The size 3 is shared with parameters() and with the indices 1 to 3 used below. Entry 1
    // becomes q, entry 2 pmin and entry 3 pmax.
    s.odds = in.ordered(3);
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
    at(77);
    s.lLh_cell = veldtscope::nan_vector<T>("lLh_cell", "nSampledCells",
                                           nSampledCells);
    at(79);
    // A logistic lies between 0 and 1 and rises with its argument, so the ordered odds give q <=
    // pmin <= pmax. Odds of -log(4), 0 and log(4) give 0.2, 0.5 and 0.8.
    s.q = inv_logit(get_base1(s.odds, 1, "odds", 1));
    at(80);
    s.pmin = inv_logit(get_base1(s.odds, 2, "odds", 1));
    at(81);
    s.pmax = inv_logit(get_base1(s.odds, 3, "odds", 1));
    // Fills psi_i from both groups before anything reads it. An id vector that named the wrong
    // cells would put probabilities at the wrong places in the spatial prior.
    veldtscope::assemble_presence<program>(84, 85, s.psi_i, sampledId,
                                           s.psi_Sampled, notSampledId,
                                           s.psi_NotSampled);
    // Must follow the three logistics, whose results it reads. It supplies qRate and pRange for
    // the priors and p for the likelihood.
    veldtscope::spread_detection<program>({86, 87, 89}, s.pmin, s.pmax, s.q,
                                          s.p_raw, s.pRange, s.qRate, s.p);
    // Works on the sampled cells, so it takes psi_Sampled in the indexing of N and y. Both s.p and
    // s.q depend on the odds.
    veldtscope::cell_log_likelihood<program>(91, 93, s.lLh_cell,
                                             s.psi_Sampled, N, y, s.p, s.q);
  }

  template <typename T, class Check>
  void validate(const state<T>& s, const Check& check) const {
    check.within(70, "q", s.q, 0, 1);
    // Tested against minP because the transformation ignores it. With minP = 0.3, a pmin of 0.25
    // falls outside even though q <= pmin holds.
    check.within(71, "pmax", s.pmax, minP, 1);
    check.within(72, "pmin", s.pmin, minP, 1);
    check.within(73, "pRange", s.pRange, 0, 1);
    check.within(74, "psi_i", s.psi_i, 0, 1);
    check.within(75, "p", s.p, 0, 1);
    check.within(76, "qRate", s.qRate, 0, 1);
    check.line(77);
  }

  template <typename T>
  void model_block(const state<T>& s, stan::math::accumulator<T>& target,
                   std::ostream* pstream__) const {
    // Adds the terms for detection. The spatial call after it adds to the same target, so neither
    // replaces what the other contributed.
    veldtscope::add_spread_priors<program>({107, 108, 110, 111, 112}, target,
                                           s.qRate, s.pRange, s.pmin,
                                           s.p_raw, s.pmax);
    veldtscope::add_spatial_terms<program>({115, 116, 119, 126}, target,
                                           s.psi_i, s.tau, s.lLh_cell, [&] {
      // tau and alpha come from the state and the sparse matrix terms from the data. The template
      // argument false asks for the full density with its constants.
      return sparse_car_lpdf<false>(s.psi_i, s.tau, s.alpha, W_sparse,
                                    D_sparse, lambda, n, W_n, pstream__);
    });
  }

  template <class RNG>
  void generated_quantities(const state<double>& s, RNG& rng,
                            std::vector<double>& row) const {
    static const veldtscope::quantity_lines lines{
        134, 135, 136, 137, 139, 140, 141, 142, 143, 149, 159, 160,
        163, 165, 166, 172, 173, 179, 185, 189, 191, 192, 193};
    // The merged presence vector is needed here as well, so a state holding parameters alone is
    // not enough. The object must stay in scope while the call below uses its address.
    const veldtscope::area_cells cells = area(s.psi_i);
    veldtscope::generated_quantities<program>(lines, N, y, s.psi_Sampled,
                                              s.lLh_cell, s.p, s.q,
                                              num_params_r(), rng, row,
                                              &cells);
  }
};

}  // namespace model_psiipiq_CAR_namespace

VELDTSCOPE_MODULE(psiipiq_CAR)
