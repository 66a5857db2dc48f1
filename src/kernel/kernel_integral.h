// Integrals over the unit interval of products of the one-dimensional kernel
// factor k(x, u) = 1 / (1 + (x - u)^2 / beta) (alpha = 1), which an integrated
// prediction error needs: the design's M[i, j] = int k(x_i, u) k(x_j, u) du over
// the unit cube is the product of these over the inputs.
#ifndef VORKA_KERNEL_KERNEL_INTEGRAL_H
#define VORKA_KERNEL_KERNEL_INTEGRAL_H

namespace vorka {

// int_0^1 k(a, u) k(b, u) du for the factor above, in closed form (partial
// fractions: logarithms and arctangents), accurate in every digit also when
// a and b are close or equal. beta must be positive and finite (unchecked).
double kernel_product_integral(double a, double b, double beta);

}  // namespace vorka

#endif
