// The fill distance of a design smoothed as a power mean of the distances from a
// set of points to their nearest design row: every point counts a little, so a
// move that narrows a gap other than the widest still shows. The power is a
// power of 2, taken by squarings (far faster than pow()).
#ifndef VORKA_CONSTRUCT_SMOOTH_FILL_H
#define VORKA_CONSTRUCT_SMOOTH_FILL_H

#include "base/vorka_arma.h"

namespace vorka {

// (mean over u of squared[u]^(power / 2))^(1 / power): the power mean of the m
// distances whose squares are `squared` (finite, at least 0; m >= 1). The powers
// are taken in units of the largest, so that none overflows. `power` is 2^k,
// k >= 1.
double smooth_fill(const double* squared, arma::uword m, int power);

// The smoothed fill for every row of `tries` taking one design row's place: fill
// point u is then at squared distance min(others[u], |fill_points[u] - try|^2)
// from the design, `others` holding its squared distance to the rest of the
// design. One entry of `out` per try.
void tried_smooth_fills(const arma::mat& fill_points, const arma::mat& tries,
                        const arma::vec& others, int power, arma::vec& out);

// Whether `power` is 2^k for some k >= 1.
bool valid_fill_power(int power);

}  // namespace vorka

#endif
