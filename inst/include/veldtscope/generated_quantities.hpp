#ifndef VELDTSCOPE_GENERATED_QUANTITIES_HPP
#define VELDTSCOPE_GENERATED_QUANTITIES_HPP

#include <veldtscope/checks.hpp>
#include <veldtscope/likelihood.hpp>
#include <veldtscope/output.hpp>
#include <veldtscope/variables.hpp>
#include <stan/math.hpp>
#include <stan/model/indexing.hpp>
#include <cmath>
#include <limits>
#include <vector>

namespace veldtscope {

/** Statement lines of one model's generated quantities. */
struct quantity_lines {
  // declarations, and the checks of their bounds
  int sim_y, sim_true_y, sim_false_y, cell, psi, cellpres_i, pCorr, pp,
      expRec, end;
  // statements
  int expRec_statement, chi_sq, loop, cell_statement, pp_cell, draw,
      occupied, empty, sim_y_cell;
  // statements over the cells never sampled (spatial models only)
  int pp_not_sampled, loop_not_sampled, cell_not_sampled, draw_not_sampled;
};

/**
 * The cells of the whole area in the spatial models: the ids of the sampled
 * and not-sampled cells, the number of cells and the presence probability
 * of every cell by id.
 */
struct area_cells {
  const std::vector<int>& sampledId;
  const std::vector<int>& notSampledId;
  int n;
  const Eigen::VectorXd& psi_i;
};

/** Names and dimensions of the generated quantities, in row order. */
inline variable_list quantity_variables(int nSampledCells,
                                        const area_cells* area = nullptr) {
  const int n = area ? area->n : nSampledCells;
  variable_list vars = {vector("sim_y", nSampledCells),
                        vector("sim_true_y", nSampledCells),
                        vector("sim_false_y", nSampledCells)};
  if (area)
    vars.push_back(scalar("cell"));
  variable_list rest = {scalar("psi"),
                        vector("cellpres_i", n),
                        vector("pCorr", nSampledCells),
                        vector("pp", n),
                        vector("expRec", nSampledCells),
                        scalar("chi_sq"),
                        scalar("npars"),
                        scalar("lLh"),
                        scalar("AIC"),
                        scalar("AICc"),
                        scalar("bAIC")};
  vars.insert(vars.end(), rest.begin(), rest.end());
  return vars;
}

/**
 * Computes, checks and appends the generated quantities of one draw: the
 * fit statistics, the expected records and their chi-square, and per
 * sampled cell the probability of presence given its records, one
 * simulated presence state and one simulated set of true and false
 * records. In the spatial models (`area` given) the presence probabilities
 * and states cover every cell of the area, by id, and every cell never
 * sampled gets one presence draw after the sampled ones.
 *
 * Draws come from `rng` in a fixed order: per sampled cell one Bernoulli
 * then one binomial draw, then one Bernoulli draw per not-sampled cell.
 * Nothing is appended unless every check passes.
 *
 * @param p detection probability: one value, or one per sampled cell
 * @param q false-record probability
 * @param npars the number of parameters (the count of unconstrained reals)
 */
template <class Program, typename P, class RNG>
void generated_quantities(const quantity_lines& at, const std::vector<int>& N,
                          const std::vector<int>& y,
                          const Eigen::VectorXd& psi_Sampled,
                          const Eigen::VectorXd& lLh_cell, const P& p,
                          double q, size_t npars_count, RNG& rng,
                          std::vector<double>& vars,
                          const area_cells* area = nullptr) {
  using stan::math::binomial_lpmf;
  using stan::math::get_base1;
  using stan::math::get_base1_lhs;
  using stan::math::validate_non_negative_index;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int int_unset = std::numeric_limits<int>::min();
  const int nS = static_cast<int>(N.size());
  const int n = area ? area->n : nS;
  const char* area_size = area ? "n" : "nSampledCells";

  Program::at(at.sim_y);
  validate_non_negative_index("sim_y", "nSampledCells", nS);
  std::vector<int> sim_y(nS, int_unset);
  Program::at(at.sim_true_y);
  validate_non_negative_index("sim_true_y", "nSampledCells", nS);
  std::vector<int> sim_true_y(nS, int_unset);
  Program::at(at.sim_false_y);
  validate_non_negative_index("sim_false_y", "nSampledCells", nS);
  std::vector<int> sim_false_y(nS, int_unset);
  int cell = int_unset;
  double psi = nan;
  Program::at(at.cellpres_i);
  validate_non_negative_index("cellpres_i", area_size, n);
  std::vector<double> cellpres_i(n, nan);
  Program::at(at.pCorr);
  validate_non_negative_index("pCorr", "nSampledCells", nS);
  std::vector<double> pCorr(nS, nan);
  Program::at(at.pp);
  Eigen::VectorXd pp = nan_vector<double>("pp", area_size, n);
  Program::at(at.expRec);
  Eigen::VectorXd expRec = nan_vector<double>("expRec", "nSampledCells", nS);

  // Fit statistics of the draw; AICc takes its denominator as it comes,
  // negative in every model.
  const double npars = static_cast<double>(npars_count);
  double lLh = 0;
  for (int i = 0; i < lLh_cell.size(); ++i)
    lLh += lLh_cell(i);
  const double AIC = 2 * npars - 2 * lLh;
  const double AICc = AIC + (2 * npars * (npars + 1)) / (nS - npars - 1);
  const double bAIC = npars * std::log(static_cast<double>(nS)) - 2 * lLh;

  Program::at(at.expRec_statement);
  for (int i = 1; i <= nS; ++i) {
    const double psi_i = psi_Sampled(i - 1);
    const int N_i = N[i - 1];
    expRec(i - 1) = (psi_i * N_i) * detection(p, i) + ((1 - psi_i) * N_i) * q;
  }
  Program::at(at.chi_sq);
  double chi_sq = 0;
  for (int i = 0; i < nS; ++i) {
    const double residual = expRec(i) - y[i];
    chi_sq += (residual * residual) / expRec(i);
  }

  Program::at(at.loop);
  for (int i = 1; i <= nS; ++i) {
    int id = i;
    double presence;
    if (area) {
      Program::at(at.cell_statement);
      cell = get_base1(area->sampledId, i, "sampledId", 1);
      id = cell;
      Program::at(at.pp_cell);
      presence = get_base1(area->psi_i, id, "psi_i", 1);
    } else {
      Program::at(at.pp_cell);
      presence = get_base1(psi_Sampled, i, "psi_Sampled", 1);
    }
    const int y_i = get_base1(y, i, "y", 1);
    const int N_i = get_base1(N, i, "N", 1);
    const double p_i = detection(p, i);
    const double log_presence = std::log(presence);
    const double present = binomial_lpmf<false>(y_i, N_i, p_i);
    const double absent = binomial_lpmf<false>(y_i, N_i, q);
    const double present_again = binomial_lpmf<false>(y_i, N_i, p_i);
    get_base1_lhs(pp, id, "pp", 1) = std::exp(
        (log_presence + present)
        - stan::math::log_mix(presence, present_again, absent));

    Program::at(at.draw);
    if (stan::math::bernoulli_rng(get_base1(pp, id, "pp", 1), rng)) {
      Program::at(at.occupied);
      get_base1_lhs(cellpres_i, id, "cellpres_i", 1) = 1;
      Program::at(at.occupied + 1);
      get_base1_lhs(pCorr, i, "pCorr", 1) = p_i;
      Program::at(at.occupied + 2);
      get_base1_lhs(sim_true_y, i, "sim_true_y", 1)
          = stan::math::binomial_rng(N_i, p_i, rng);
      Program::at(at.occupied + 3);
      get_base1_lhs(sim_false_y, i, "sim_false_y", 1) = 0;
    } else {
      Program::at(at.empty);
      get_base1_lhs(cellpres_i, id, "cellpres_i", 1) = 0;
      Program::at(at.empty + 1);
      get_base1_lhs(pCorr, i, "pCorr", 1) = 0;
      Program::at(at.empty + 2);
      get_base1_lhs(sim_true_y, i, "sim_true_y", 1) = 0;
      Program::at(at.empty + 3);
      get_base1_lhs(sim_false_y, i, "sim_false_y", 1)
          = stan::math::binomial_rng(N_i, q, rng);
    }
    Program::at(at.sim_y_cell);
    get_base1_lhs(sim_y, i, "sim_y", 1)
        = get_base1(sim_true_y, i, "sim_true_y", 1)
          + get_base1(sim_false_y, i, "sim_false_y", 1);
  }

  if (area) {
    // A cell never sampled keeps its prior presence probability.
    Program::at(at.pp_not_sampled);
    stan::model::assign(
        pp,
        stan::model::cons_list(stan::model::index_multi(area->notSampledId),
                               stan::model::nil_index_list()),
        stan::model::rvalue(
            area->psi_i,
            stan::model::cons_list(stan::model::index_multi(area->notSampledId),
                                   stan::model::nil_index_list()),
            "psi_i"),
        "assigning variable pp");
    Program::at(at.loop_not_sampled);
    const int nNS = static_cast<int>(area->notSampledId.size());
    for (int j = 1; j <= nNS; ++j) {
      Program::at(at.cell_not_sampled);
      cell = get_base1(area->notSampledId, j, "notSampledId", 1);
      Program::at(at.draw_not_sampled);
      const int drawn
          = stan::math::bernoulli_rng(get_base1(pp, cell, "pp", 1), rng);
      get_base1_lhs(cellpres_i, cell, "cellpres_i", 1) = drawn;
    }
  }
  double occupied = 0;
  for (double state : cellpres_i)
    occupied += state;
  psi = occupied / n;

  const bounds_checker<Program> check{Program::write_array_name()};
  check.each_at_least(at.sim_y, "sim_y", sim_y, 0);
  check.each_at_least(at.sim_true_y, "sim_true_y", sim_true_y, 0);
  check.each_at_least(at.sim_false_y, "sim_false_y", sim_false_y, 0);
  if (area)
    check.at_least(at.cell, "cell", cell, 1);
  check.within(at.psi, "psi", psi, 0, 1);
  check.each_within(at.cellpres_i, "cellpres_i", cellpres_i, 0, 1);
  check.each_within(at.pCorr, "pCorr", pCorr, 0, 1);
  check.within(at.pp, "pp", pp, 0, 1);
  Program::at(at.end);

  append(vars, sim_y, sim_true_y, sim_false_y);
  if (area)
    append(vars, cell);
  append(vars, psi, cellpres_i, pCorr, pp, expRec, chi_sq, npars, lLh, AIC,
         AICc, bAIC);
}

}  // namespace veldtscope

#endif
