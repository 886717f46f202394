#ifndef VELDTSCOPE_SPARSE_CAR_HPP
#define VELDTSCOPE_SPARSE_CAR_HPP

#include <stan/lang/rethrow_located.hpp>
#include <stan/math.hpp>
#include <boost/math/tools/promotion.hpp>
#include <exception>
#include <limits>
#include <ostream>
#include <vector>

namespace veldtscope {

/**
 * The sparse conditional autoregressive (CAR) log density of `phi`, a value
 * per cell of the area, with precision scale `tau` and spatial dependence
 * `alpha`:
 *
 *   0.5 * (n log(tau) + sum_i log(1 - alpha lambda[i])
 *          - tau (phi' D phi - alpha phi' W phi)),
 *
 * W being the symmetric adjacency of the pairs in `W_sparse` (each pair
 * counts in both directions) and D the diagonal of `D_sparse`. It is the
 * multivariate normal density of precision tau (D - alpha W) without
 * -n/2 log(2 pi) and 1/2 log det D, which depend on none of phi, tau and
 * alpha. The cost is linear in `n` and `W_n`: the pairs are traversed
 * once and no n-by-n matrix is formed; the log determinant comes from the
 * eigenvalues `lambda` of D^-1/2 W D^-1/2 that the caller supplies.
 *
 * The density belongs to the model program: its statements carry lines 20
 * to 32 of the program, counted by a statement counter of its own, and an
 * error is rethrown located at that line with the model's program reader.
 * The calling statement then locates it a second time.
 *
 * @tparam Program the model's program description
 * @tparam propto ignored: the full density is always computed
 * @throw std::out_of_range if a cell id of `W_sparse` is not in 1..n
 * @throw std::domain_error if alpha * lambda[i] > 1 for some i
 */
template <class Program, bool propto, typename T0, typename T1, typename T2,
          typename T3, typename T4>
typename boost::math::tools::promote_args<
    T0, T1, T2, T3, typename boost::math::tools::promote_args<T4>::type>::type
sparse_car_lpdf(const Eigen::Matrix<T0, Eigen::Dynamic, 1>& phi,
                const T1& tau, const T2& alpha,
                const std::vector<std::vector<int>>& W_sparse,
                const Eigen::Matrix<T3, Eigen::Dynamic, 1>& D_sparse,
                const Eigen::Matrix<T4, Eigen::Dynamic, 1>& lambda,
                const int& n, const int& W_n, std::ostream* pstream__) {
  typedef typename boost::math::tools::promote_args<
      T0, T1, T2, T3, typename boost::math::tools::promote_args<T4>::type>::type
      result_type;
  typedef Eigen::Matrix<result_type, 1, Eigen::Dynamic> row_vector;
  typedef Eigen::Matrix<result_type, Eigen::Dynamic, 1> column_vector;
  using stan::math::get_base1;
  using stan::math::get_base1_lhs;
  using stan::math::validate_non_negative_index;
  using std::log;
  using stan::math::log;
  const result_type nan(std::numeric_limits<double>::quiet_NaN());

  int current_statement__ = 0;
  try {
    current_statement__ = 20;
    validate_non_negative_index("phit_D", "n", n);
    row_vector phit_D = row_vector::Constant(n, nan);
    current_statement__ = 21;
    validate_non_negative_index("phit_W", "n", n);
    row_vector phit_W = row_vector::Constant(n, nan);
    current_statement__ = 22;
    validate_non_negative_index("ldet_terms", "n", n);
    column_vector ldet_terms = column_vector::Constant(n, nan);

    current_statement__ = 24;
    stan::math::assign(
        phit_D, stan::math::transpose(stan::math::elt_multiply(phi, D_sparse)));
    current_statement__ = 25;
    stan::math::assign(phit_W, stan::math::rep_row_vector(0, n));
    // Adds phi at the pair's element `from` to the neighbour sum of its
    // element `to`; every id is range-checked where it is used.
    auto add_neighbour = [&](int i, int to, int from) {
      const std::vector<int>& pair = get_base1(W_sparse, i, "W_sparse", 1);
      const result_type sum
          = get_base1(phit_W, get_base1(pair, to, "W_sparse", 2), "phit_W", 1)
            + get_base1(phi, get_base1(pair, from, "W_sparse", 2), "phi", 1);
      get_base1_lhs(phit_W, get_base1(pair, to, "W_sparse", 2), "phit_W", 1)
          = sum;
    };
    for (int i = 1; i <= W_n; ++i) {
      // Each pair (a, b) adds phi[b] to the neighbour sum of a and phi[a]
      // to that of b.
      current_statement__ = 27;
      add_neighbour(i, 1, 2);
      current_statement__ = 28;
      add_neighbour(i, 2, 1);
    }
    for (int i = 1; i <= n; ++i) {
      current_statement__ = 31;
      get_base1_lhs(ldet_terms, i, "ldet_terms", 1)
          = stan::math::log1m(alpha * get_base1(lambda, i, "lambda", 1));
    }
    current_statement__ = 32;
    return 0.5
           * ((n * log(tau) + stan::math::sum(ldet_terms))
              - tau
                    * (stan::math::multiply(phit_D, phi)
                       - alpha * stan::math::multiply(phit_W, phi)));
  } catch (const std::exception& e) {
    stan::lang::rethrow_located(e, current_statement__, Program::reader());
  }
  return nan;  // not reached: rethrow_located always throws
}

}  // namespace veldtscope

/**
 * Places `sparse_car_lpdf` in a spatial model's namespace, after its
 * VELDTSCOPE_PROGRAM, so that the density locates its errors with that
 * model's program reader.
 */
#define VELDTSCOPE_SPARSE_CAR                                                \
  template <bool propto__, typename T0__, typename T1__, typename T2__,      \
            typename T3__, typename T4__>                                    \
  typename boost::math::tools::promote_args<                                 \
      T0__, T1__, T2__, T3__,                                                \
      typename boost::math::tools::promote_args<T4__>::type>::type           \
  sparse_car_lpdf(const Eigen::Matrix<T0__, Eigen::Dynamic, 1>& phi,         \
                  const T1__& tau, const T2__& alpha,                        \
                  const std::vector<std::vector<int>>& W_sparse,             \
                  const Eigen::Matrix<T3__, Eigen::Dynamic, 1>& D_sparse,    \
                  const Eigen::Matrix<T4__, Eigen::Dynamic, 1>& lambda,      \
                  const int& n, const int& W_n, std::ostream* pstream__) {   \
    return ::veldtscope::sparse_car_lpdf<program, propto__>(                 \
        phi, tau, alpha, W_sparse, D_sparse, lambda, n, W_n, pstream__);     \
  }

#endif
