// Rank-few products in lanes: see linalg/rank_updates.h.
#include "linalg/rank_updates.h"

#include <algorithm>

#include "base/errors.h"
#include "base/lanes.h"
#include "base/parallel_batch.h"

namespace vorka {

namespace {

// Two products with a few vectors at a time: dot products of A's columns with the columns of X,
// and the subtraction of U V from a matrix C. The public functions check the rank, a lane
// dispatcher picks the vector type, and a switch turns the rank into a template constant so that
// the inner loops have fixed lengths. Dot products always go through eight partial sums, whatever
// the lane width. The blocked form splits A's columns into blocks, which score_batch runs on the
// threads, and takes X four columns at a time.
constexpr arma::uword kPartials = 8;
// The doubles of a block of A's columns in column_dots_blocked(): 256 KB, which
// stays in a core's cache while the columns of X meet it four at a time.
constexpr arma::uword kBlockDoubles = 32768;

// One column of A against the P columns of X: eight partial sums per column of X
// held in 8 / L vectors of L lanes.
template <typename V, int P>
__attribute__((always_inline)) inline void dots_of_column(const double* a, arma::uword n,
                                                          const double* X,
                                                          arma::uword ldx, double* out) {
  constexpr arma::uword L = sizeof(V) / sizeof(double);
  // Two lanes give four vectors, eight lanes give one, and the scalar type gives eight. In each
  // case partial sum r collects the entries k with k % 8 == r.
  constexpr arma::uword G = kPartials / L;
  V acc[P][G];
  for (int t = 0; t < P; ++t) {
    for (arma::uword g = 0; g < G; ++g) acc[t][g] = V{};
  }
  // For n = 19, whole is 16: entries 0 to 15 go through the partial sums and the last three are
  // added one by one.
  const arma::uword whole = n - n % kPartials;
  // Unrolled in full, so that the P x G sums stay in registers.
  for (arma::uword k = 0; k < whole; k += kPartials) {
#pragma GCC unroll 8
    for (arma::uword g = 0; g < G; ++g) {
      V va;
      load_lanes(a + k + g * L, va);
#pragma GCC unroll 4
      for (int t = 0; t < P; ++t) {
        V vx;
        load_lanes(X + t * ldx + k + g * L, vx);
        acc[t][g] += va * vx;
      }
    }
  }
  for (int t = 0; t < P; ++t) {
    double partial[kPartials];
    for (arma::uword g = 0; g < G; ++g) store_lanes(partial + g * L, acc[t][g]);
    // The order of these additions is fixed because floating-point sums depend on it; another
    // grouping, or one that followed the lane width, could change the last bits.
    double sum = ((partial[0] + partial[1]) + (partial[2] + partial[3])) +
                 ((partial[4] + partial[5]) + (partial[6] + partial[7]));
    const double* x = X + t * ldx;
    for (arma::uword k = whole; k < n; ++k) sum += a[k] * x[k];
    out[t] = sum;
  }
}

// The dots of column j go to out + stride * j.
template <typename V, int P>
__attribute__((always_inline)) inline void dots_of_columns(
    const double* A, arma::uword lda, arma::uword n, arma::uword cols, const double* X,
    arma::uword ldx, double* out, arma::uword stride) {
  for (arma::uword j = 0; j < cols; ++j) {
    dots_of_column<V, P>(A + j * lda, n, X, ldx, out + stride * j);
  }
}

template <typename V>
__attribute__((always_inline)) inline void column_dots_lanes(
    const double* A, arma::uword lda, arma::uword n, arma::uword cols, const double* X,
    arma::uword ldx, arma::uword p, double* out, arma::uword stride) {
  // The default case stands for p = 4 and does not check it, so callers must have limited p to one
  // to four.
  switch (p) {
    case 1:
      return dots_of_columns<V, 1>(A, lda, n, cols, X, ldx, out, stride);
    case 2:
      return dots_of_columns<V, 2>(A, lda, n, cols, X, ldx, out, stride);
    case 3:
      return dots_of_columns<V, 3>(A, lda, n, cols, X, ldx, out, stride);
    default:
      return dots_of_columns<V, 4>(A, lda, n, cols, X, ldx, out, stride);
  }
}

VORKA_WITH_LANES(void, column_dots_in_lanes,
                 (const double* A, arma::uword lda, arma::uword n, arma::uword cols,
                  const double* X, arma::uword ldx, arma::uword p, double* out,
                  arma::uword stride),
                 (A, lda, n, cols, X, ldx, p, out, stride), column_dots_lanes,
                 column_dots_lanes<double>(A, lda, n, cols, X, ldx, p, out, stride))

// Column j of C minus U times column j of V, lanes over the rows.
template <typename V, int P>
__attribute__((always_inline)) inline void subtract_from_column(
    double* c, arma::uword rows, const double* U, arma::uword ldu, const double* v) {
  constexpr arma::uword L = sizeof(V) / sizeof(double);
  arma::uword i = 0;
  // With one lane this loop is skipped and the scalar loop does all the rows. With four lanes and
  // 11 rows, rows 0 to 7 are done here and 8 to 10 below.
  if (L > 1) {
    for (; i + L <= rows; i += L) {
      V vc;
      load_lanes(c + i, vc);
      // The products are subtracted one after another in increasing t, as in the scalar loop, so a
      // row's order of operations does not depend on which loop reaches it.
      for (int t = 0; t < P; ++t) {
        V vu;
        load_lanes(U + t * ldu + i, vu);
        vc -= vu * v[t];
      }
      store_lanes(c + i, vc);
    }
  }
  for (; i < rows; ++i) {
    double value = c[i];
    for (int t = 0; t < P; ++t) value -= U[t * ldu + i] * v[t];
    c[i] = value;
  }
}

template <typename V>
__attribute__((always_inline)) inline void subtract_low_rank_lanes(
    double* C, arma::uword ldc, arma::uword rows, arma::uword cols, const double* U,
    arma::uword ldu, const double* Vm, arma::uword p) {
  for (arma::uword j = 0; j < cols; ++j) {
    double* c = C + j * ldc;
    // V is stored without gaps, p values per column of C.
    const double* v = Vm + j * p;
    switch (p) {
      case 1:
        subtract_from_column<V, 1>(c, rows, U, ldu, v);
        break;
      case 2:
        subtract_from_column<V, 2>(c, rows, U, ldu, v);
        break;
      case 3:
        subtract_from_column<V, 3>(c, rows, U, ldu, v);
        break;
      default:
        subtract_from_column<V, 4>(c, rows, U, ldu, v);
    }
  }
}

VORKA_WITH_LANES(void, subtract_low_rank_in_lanes,
                 (double* C, arma::uword ldc, arma::uword rows, arma::uword cols,
                  const double* U, arma::uword ldu, const double* Vm, arma::uword p),
                 (C, ldc, rows, cols, U, ldu, Vm, p), subtract_low_rank_lanes,
                 subtract_low_rank_lanes<double>(C, ldc, rows, cols, U, ldu, Vm, p))

}  // namespace

void subtract_low_rank(double* C, arma::uword ldc, arma::uword rows, arma::uword cols,
                       const double* U, arma::uword ldu, const double* V, arma::uword p) {
  // A rank outside this range would reach the switch's default case and be treated as four,
  // reading past U and V for a smaller rank.
  if (p < 1 || p > 4) fail("BUG: subtract_low_rank takes a rank of one to four.");
  subtract_low_rank_in_lanes(C, ldc, rows, cols, U, ldu, V, p);
}

void column_dots(const double* A, arma::uword lda, arma::uword n, arma::uword cols,
                 const double* X, arma::uword ldx, arma::uword p, double* out) {
  if (p < 1 || p > 4) fail("BUG: column_dots takes one to four vectors.");
  // The stride p packs the results: the dot of A's column j with X's column t lands at out[t + p *
  // j].
  column_dots_in_lanes(A, lda, n, cols, X, ldx, p, out, p);
}

void column_dots_blocked(const double* A, arma::uword lda, arma::uword n, arma::uword cols,
                         const double* X, arma::uword ldx, arma::uword p, double* out,
                         int threads) {
  if (p < 1) fail("BUG: column_dots_blocked takes at least one vector.");
  // For n = 1000 a block has 32 columns. For n = 10000 the quotient is 3 and the minimum of 8
  // applies, so the block then exceeds kBlockDoubles. The inner max avoids a division by zero when
  // n is 0.
  const arma::uword width = std::max<arma::uword>(8, kBlockDoubles / std::max<arma::uword>(n, 1));
  // Rounded up: 70 columns at width 32 make three blocks, the last with 6 columns.
  const std::size_t blocks = (cols + width - 1) / width;
  // No more threads than blocks, and at least one even when cols is 0 or threads is not positive.
  const int used = std::max(1, std::min<int>(threads, static_cast<int>(blocks)));
  // Each block writes only its own range of out, starting at p * first, so blocks can run in any
  // order without locking.
  score_batch(blocks, used, [&](std::size_t b, int) {
    const arma::uword first = b * width;
    const arma::uword count = std::min<arma::uword>(width, cols - first);
    // With p = 6 the first pass takes four columns of X and the second the other two. The stride
    // stays p, so both passes fill the same output columns at different rows t.
    for (arma::uword t = 0; t < p; t += 4) {
      column_dots_in_lanes(A + first * lda, lda, n, count, X + t * ldx, ldx,
                           std::min<arma::uword>(4, p - t), out + t + p * first, p);
    }
  });
}

}  // namespace vorka
