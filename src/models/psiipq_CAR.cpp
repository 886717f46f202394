// psiipq_CAR: one detection probability p for all sampled cells and the
// false-record probability q, both estimated from one ordered pair of
// log-odds, and a sparse CAR prior over the presence probabilities of all
// cells of the area. p is only checked against minP, not mapped above it.

#include <veldtscope/spatial_model.hpp>

namespace model_psiipq_CAR_namespace {

VELDTSCOPE_PROGRAM(psiipq_CAR, 180)
VELDTSCOPE_SPARSE_CAR

using veldtscope::scalar;
using veldtscope::vector;

/** Parameters and transformed parameters of one evaluation. */
template <typename T>
struct state {
  Eigen::Matrix<T, Eigen::Dynamic, 1> psi_Sampled;
  Eigen::Matrix<T, Eigen::Dynamic, 1> psi_NotSampled;
  T tau;
  T alpha;
  Eigen::Matrix<T, Eigen::Dynamic, 1> odds;
  Eigen::Matrix<T, Eigen::Dynamic, 1> psi_i;
  // Without an initialiser, q, p and qRate hold no usable value for T = double until
  // transformed_parameters has run, so it must come before validate, model_block and
  // append_transformed.
  T q;
  T p;
  T qRate;
  Eigen::Matrix<T, Eigen::Dynamic, 1> lLh_cell;

  void append_parameters(std::vector<double>& row) const {
    veldtscope::append(row, psi_Sampled, psi_NotSampled, tau, alpha, odds);
  }
  void append_transformed(std::vector<double>& row) const {
    veldtscope::append(row, psi_i, q, p, qRate, lLh_cell);
  }
};

// The id lists and the CAR arrays come from the private base spatial_data and are set up during
// construction; the evaluation methods are const and leave them unchanged.
class model_psiipq_CAR
    : public veldtscope::model_base<model_psiipq_CAR, program>,
      private veldtscope::spatial_data {
 private:
  double minP;

 public:
  model_psiipq_CAR(stan::io::var_context& context__,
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
      data.within(52, "minP", minP, 0, 1);
    });
  }

  std::vector<veldtscope::parameter> parameters() const {
    // read_parameters repeats this order and these bounds, and append_parameters the order. A
    // change here, for instance to the 0 to 1 range of alpha, has to be made there too.
    return {veldtscope::unit_vector("psi_Sampled", 61, "nSampledCells",
                                    nSampledCells),
            veldtscope::unit_vector("psi_NotSampled", 62, "nNotSampled",
                                    nNotSampled),
            veldtscope::positive("tau", 0),
            veldtscope::bounded("alpha", 0, 0, 1),
            veldtscope::ordered("odds", 65, 2)};
  }

  veldtscope::variable_list transformed_variables() const {
    return {vector("psi_i", n), scalar("q"), scalar("p"), scalar("qRate"),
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
    s.tau = in.positive();
    s.alpha = in.bounded(0, 1);
    s.odds = in.ordered(2);
    return s;
  }

  template <typename T>
  void transformed_parameters(state<T>& s) const {
    using stan::math::get_base1;
    using stan::math::inv_logit;
    at(71);
    // Starts as NaN, so a cell covered by neither id list would not pass for a real probability.
    s.psi_i = veldtscope::nan_vector<T>("psi_i", "n", n);
    at(75);
    s.lLh_cell = veldtscope::nan_vector<T>("lLh_cell", "nSampledCells",
                                           nSampledCells);
    // Each piece is paired with the id list that places its entries among the cells of the area.
    // The likelihood below takes psi_Sampled itself, so lLh_cell has one entry per sampled cell,
    // not per cell of psi_i.
    veldtscope::assemble_presence<program>(77, 78, s.psi_i, sampledId,
                                           s.psi_Sampled, notSampledId,
                                           s.psi_NotSampled);
    at(79);
    s.q = inv_logit(get_base1(s.odds, 1, "odds", 1));
    at(80);
    s.p = inv_logit(get_base1(s.odds, 2, "odds", 1));
    at(81);
    // Cannot exceed 1 because odds is ordered: odds (-3, 1) give q about 0.047, p about 0.731 and
    // a ratio of about 0.065.
    s.qRate = s.q / s.p;
    veldtscope::cell_log_likelihood<program>(83, 85, s.lLh_cell,
                                             s.psi_Sampled, N, y, s.p, s.q);
  }

  template <typename T, class Check>
  void validate(const state<T>& s, const Check& check) const {
    check.within(71, "psi_i", s.psi_i, 0, 1);
    check.within(72, "q", s.q, 0, 1);
    check.within(73, "p", s.p, minP, 1);
    check.within(74, "qRate", s.qRate, 0, 1);
    check.line(75);
  }

  template <typename T>
  void model_block(const state<T>& s, stan::math::accumulator<T>& target,
                   std::ostream* pstream__) const {
    at(99);
    // The prior falls on the ratio, not on q, and favours q well below p. A qRate of 0.1 is two
    // standard deviations out and scores 2 less in log density than 0. The mass below 0 is not
    // renormalised, which shifts target only by a constant.
    target.add(stan::math::normal_lpdf<false>(s.qRate, 0, 0.05));
    // The CAR density is handed over as a callback that captures by reference, so it has to run
    // before model_block returns.
    veldtscope::add_spatial_terms<program>({100, 101, 104, 106}, target,
                                           s.psi_i, s.tau, s.lLh_cell, [&] {
      return sparse_car_lpdf<false>(s.psi_i, s.tau, s.alpha, W_sparse,
                                    D_sparse, lambda, n, W_n, pstream__);
    });
  }

  template <class RNG>
  void generated_quantities(const state<double>& s, RNG& rng,
                            std::vector<double>& row) const {
    // Same slot order as in psiipq, where the fourth, the fourteenth and the last four entries are
    // 0.
    static const veldtscope::quantity_lines lines{
        114, 115, 116, 117, 119, 120, 121, 122, 123, 129, 139, 140,
        143, 145, 146, 152, 153, 159, 165, 169, 171, 172, 173};
    // Needs psi_i already filled by transformed_parameters. The call below gets only the address
    // of cells, so the object has to live until that call returns.
    const veldtscope::area_cells cells = area(s.psi_i);
    veldtscope::generated_quantities<program>(lines, N, y, s.psi_Sampled,
                                              s.lLh_cell, s.p, s.q,
                                              num_params_r(), rng, row,
                                              &cells);
  }
};

}  // namespace model_psiipq_CAR_namespace

VELDTSCOPE_MODULE(psiipq_CAR)
