// psiip_CAR: one detection probability p for all sampled cells, the
// false-record probability q given as data, and a sparse CAR prior over
// the presence probabilities of all cells of the area.

#include <veldtscope/spatial_model.hpp>

namespace model_psiip_CAR_namespace {

// Ties the presence probabilities of sampled and unsampled cells together through a spatial prior,
// while the records inform the sampled ones directly. An evaluation reads the two groups as
// separate parameters, merges them into psi_i, and derives qRate and the cell log-likelihoods. The
// density and the generated quantities both work from that filled state, so transformed_parameters
// has to run before them. Data are loaded once by the constructor and are read-only in the const
// methods.
VELDTSCOPE_PROGRAM(psiip_CAR, 187)
VELDTSCOPE_SPARSE_CAR

using veldtscope::scalar;
using veldtscope::vector;

/** Parameters and transformed parameters of one evaluation. */
template <typename T>
struct state {
  Eigen::Matrix<T, Eigen::Dynamic, 1> psi_Sampled;
  Eigen::Matrix<T, Eigen::Dynamic, 1> psi_NotSampled;
  T p;
  T tau;
  T alpha;
  // Presence for the n cells of the area, merged from the two psi vectors above. It is derived, so
  // it belongs to the transformed row and not to the parameter row.
  Eigen::Matrix<T, Eigen::Dynamic, 1> psi_i;
  T qRate;
  Eigen::Matrix<T, Eigen::Dynamic, 1> lLh_cell;

  void append_parameters(std::vector<double>& row) const {
    veldtscope::append(row, psi_Sampled, psi_NotSampled, p, tau, alpha);
  }
  void append_transformed(std::vector<double>& row) const {
    // Same order as transformed_variables. With n = 5 and three sampled cells this appends 5 + 1 +
    // 3 = 9 values.
    veldtscope::append(row, psi_i, qRate, lLh_cell);
  }
};

class model_psiip_CAR
    : public veldtscope::model_base<model_psiip_CAR, program>,
      private veldtscope::spatial_data {
 private:
  double q;
  double minP;

 public:
  model_psiip_CAR(stan::io::var_context& context__,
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
      // Depends on the value of q, so it stays after the reading and the range check of q.
      data.within(53, "minP", minP, q, 1);
    });
  }

  std::vector<veldtscope::parameter> parameters() const {
    // read_parameters must consume these in the same order and with the same limits. Three sampled
    // and two unsampled cells give 3 + 2 + 3 = 8 values.
    return {veldtscope::unit_vector("psi_Sampled", 62, "nSampledCells",
                                    nSampledCells),
            veldtscope::unit_vector("psi_NotSampled", 63, "nNotSampled",
                                    nNotSampled),
            veldtscope::bounded("p", 0, stan::math::fmax(minP, q), 1),
            veldtscope::positive("tau", 0),
            veldtscope::bounded("alpha", 66, 0, 1)};
  }

  veldtscope::variable_list transformed_variables() const {
    return {vector("psi_i", n), scalar("qRate"),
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
    s.p = in.bounded(stan::math::fmax(minP, q), 1);
    s.tau = in.positive();
    s.alpha = in.bounded(0, 1);
    return s;
  }

  template <typename T>
  void transformed_parameters(state<T>& s) const {
    at(72);
    s.psi_i = veldtscope::nan_vector<T>("psi_i", "n", n);
    at(74);
    s.lLh_cell = veldtscope::nan_vector<T>("lLh_cell", "nSampledCells",
                                           nSampledCells);
    // Places both groups by their id vectors. This must come after psi_i has been given its size n
    // and before the spatial prior or area() reads it.
    veldtscope::assemble_presence<program>(76, 77, s.psi_i, sampledId,
                                           s.psi_Sampled, notSampledId,
                                           s.psi_NotSampled);
    at(78);
    s.qRate = q / s.p;
    // Takes psi_Sampled and not psi_i, because N, y and lLh_cell are indexed by sampled cell.
    veldtscope::cell_log_likelihood<program>(80, 82, s.lLh_cell,
                                             s.psi_Sampled, N, y, s.p, q);
  }

  template <typename T, class Check>
  void validate(const state<T>& s, const Check& check) const {
    check.within(72, "psi_i", s.psi_i, 0, 1);
    check.within(73, "qRate", s.qRate, 0, 1);
    check.line(74);
  }

  template <typename T>
  void model_block(const state<T>& s, stan::math::accumulator<T>& target,
                   std::ostream* pstream__) const {
    at(97);
    // Favours a p well above q. The template argument false keeps the normalizing constant. With q
    // = 0.05 and p = 0.5, qRate is 0.1, two standard deviations from 0, which lowers the log
    // density by 2 against its peak.
    target.add(stan::math::normal_lpdf<false>(s.qRate, 0, 0.05));
    veldtscope::add_spatial_terms<program>({100, 101, 104, 112}, target,
                                           s.psi_i, s.tau, s.lLh_cell, [&] {
      // The captures are by reference, so this callback reads the current state and must not
      // outlive the model_block call.
      return sparse_car_lpdf<false>(s.psi_i, s.tau, s.alpha, W_sparse,
                                    D_sparse, lambda, n, W_n, pstream__);
    });
  }

  template <class RNG>
  void generated_quantities(const state<double>& s, RNG& rng,
                            std::vector<double>& row) const {
    static const veldtscope::quantity_lines lines{
        120, 121, 122, 123, 125, 126, 127, 128, 129, 135, 146, 147,
        150, 152, 153, 159, 160, 166, 172, 176, 178, 179, 180};
    // Built from the merged psi_i so that the quantities can cover the whole area. The local
    // object is passed by address and stays alive until the call returns.
    const veldtscope::area_cells cells = area(s.psi_i);
    veldtscope::generated_quantities<program>(lines, N, y, s.psi_Sampled,
                                              s.lLh_cell, s.p, q,
                                              num_params_r(), rng, row,
                                              &cells);
  }
};

}  // namespace model_psiip_CAR_namespace

VELDTSCOPE_MODULE(psiip_CAR)
