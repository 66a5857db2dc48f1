// Lane-wise forward substitution: see linalg/lane_solve.h.
#include "linalg/lane_solve.h"

#include <stdexcept>
#include <vector>

#include "base/lanes.h"

namespace vorka {

namespace {

// One column (k values at b) against L (k x k, column-major).
inline void solve_column(const double* L, arma::uword k, double* b) {
  for (arma::uword p = 0; p < k; ++p) {
    if (b[p] == 0.0) continue;
    b[p] = b[p] / L[p * k + p];
    const double* column = L + p * k;
    for (arma::uword i = p + 1; i < k; ++i) b[i] = b[i] - b[p] * column[i];
  }
}

// `G` groups of the lane count V holds, side by side: column c of the block at
// block + c * k, copied into `tile` row by row (row i at tile + i * G * lanes)
// and solved there. The groups' divisions and updates are independent, so their
// latencies overlap. Pivots are taken two at a time, so that each row below is
// loaded and stored once for both; it still takes the first pivot's update and
// then the second's, as one pivot at a time would.
template <typename V, arma::uword G>
__attribute__((always_inline)) inline void solve_tile(const double* L, arma::uword k,
                                                      double* block, double* tile) {
  constexpr arma::uword lanes = sizeof(V) / sizeof(double);
  constexpr arma::uword width = G * lanes;
  for (arma::uword c = 0; c < width; ++c) {
    for (arma::uword i = 0; i < k; ++i) tile[i * width + c] = block[c * k + i];
  }
  // A zero lane keeps its value and changes no row below, as when skipped.
  arma::uword p = 0;
  for (; p + 2 <= k; p += 2) {
    const arma::uword q = p + 1;
    const double* first = L + p * k;
    const double* second = L + q * k;
    V x[G], y[G];
    decltype(x[0] != 0.0) x_nonzero[G], y_nonzero[G];
#pragma GCC unroll 4
    for (arma::uword g = 0; g < G; ++g) {
      load_lanes(tile + p * width + g * lanes, x[g]);
      x_nonzero[g] = x[g] != 0.0;
      const V x_solved = x[g] / first[p];
      x[g] = x_nonzero[g] ? x_solved : x[g];
      store_lanes<V>(tile + p * width + g * lanes, x[g]);
      load_lanes(tile + q * width + g * lanes, y[g]);
      const V y_updated = y[g] - x[g] * first[q];
      y[g] = x_nonzero[g] ? y_updated : y[g];
      y_nonzero[g] = y[g] != 0.0;
      const V y_solved = y[g] / second[q];
      y[g] = y_nonzero[g] ? y_solved : y[g];
      store_lanes<V>(tile + q * width + g * lanes, y[g]);
    }
    for (arma::uword i = q + 1; i < k; ++i) {
#pragma GCC unroll 4
      for (arma::uword g = 0; g < G; ++g) {
        V below;
        load_lanes(tile + i * width + g * lanes, below);
        const V by_first = below - x[g] * first[i];
        below = x_nonzero[g] ? by_first : below;
        const V by_second = below - y[g] * second[i];
        below = y_nonzero[g] ? by_second : below;
        store_lanes<V>(tile + i * width + g * lanes, below);
      }
    }
  }
  if (p < k) {  // the last row's pivot; no row below it
    const double pivot = L[p * k + p];
#pragma GCC unroll 4
    for (arma::uword g = 0; g < G; ++g) {
      V x;
      load_lanes(tile + p * width + g * lanes, x);
      const V solved = x / pivot;
      x = (x != 0.0) ? solved : x;
      store_lanes<V>(tile + p * width + g * lanes, x);
    }
  }
  for (arma::uword c = 0; c < width; ++c) {
    for (arma::uword i = 0; i < k; ++i) block[c * k + i] = tile[i * width + c];
  }
}

// Columns four lane groups at a time, then one group at a time, and the columns
// left over one by one. `tile` holds 32 k doubles.
template <typename V>
__attribute__((always_inline)) inline void solve_columns_lanes(const double* L,
                                                               arma::uword k, double* B,
                                                               arma::uword nrhs,
                                                               double* tile) {
  constexpr arma::uword lanes = sizeof(V) / sizeof(double);
  arma::uword j = 0;
  if (lanes > 1) {
    for (; j + 4 * lanes <= nrhs; j += 4 * lanes) {
      solve_tile<V, 4>(L, k, B + j * k, tile);
    }
    for (; j + lanes <= nrhs; j += lanes) {
      solve_tile<V, 1>(L, k, B + j * k, tile);
    }
  }
  for (; j < nrhs; ++j) solve_column(L, k, B + j * k);
}

VORKA_WITH_LANES(void, solve_columns,
                 (const double* L, arma::uword k, double* B, arma::uword nrhs,
                  double* tile),
                 (L, k, B, nrhs, tile), solve_columns_lanes,
                 solve_columns_lanes<double>(L, k, B, nrhs, tile))

}  // namespace

void solve_lower_lanes(const arma::mat& L, arma::mat& B) {
  const arma::uword k = L.n_rows;
  for (arma::uword p = 0; p < k; ++p) {
    if (L.at(p, p) == 0.0) throw std::runtime_error("solve(): solution not found");
  }
  if (k == 0 || B.n_cols == 0) return;
  std::vector<double> tile(32 * k);  // four groups of the widest lanes
  solve_columns(L.memptr(), k, B.memptr(), B.n_cols, tile.data());
}

}  // namespace vorka
