# Emulator accuracy of designs: how well a Gaussian process fitted on each
# method's design predicts seven test functions from the computer-experiments
# literature. For each function (d = 3 to 10, and 20), size n = 5d and 10d and seed, every
# method's design in [0, 1]^d is scaled to the function's input box, the function
# is run on it, and hetGP::mleHomGP (Matern 5/2, one length-scale per input,
# standardised outputs) is fitted in the unit cube; the error is the RMSE on 4096
# fixed uniform test points divided by the test outputs' standard deviation
# (nRMSE). Printed: the median nRMSE over seeds per function, size and method; per
# size the geometric mean over functions of each method's median relative to
# lhs::randomLHS's, and each method's worst ratio. The raw results (one row per
# function, size, seed and method) go to bench/results/emulator_accuracy.csv and
# .rds. Run from the repository root after `make install`:
#   Rscript bench/emulator_accuracy.R
# Environment: VORKA_EMU_QUICK=1 (3 seeds), VORKA_EMU_SEEDS=k (seeds 1..k,
# default 10), VORKA_EMU_WORKERS (default 2), VORKA_EMU_CACHE=dir (keep designs
# there, keyed by method, n, d and seed), VORKA_EMU_OUT=stem (results file stem),
# VORKA_EMU_FUNCTIONS="Welch,borehole" (those functions only),
# VORKA_EMU_GP_BOUNDS="lower,upper" (length-scale bounds in the unit cube for every
# input instead of hetGP's automatic ones), VORKA_EMU_SET=few (instead, eighteen
# functions of two to four inputs at n = 5d, 10d, 20d and 50d, with the default,
# the "imse" and the "coverage" builds named apart, into
# bench/results/emulator_few_inputs.csv: where the default criterion changes),
# VORKA_EMU_MULTIPLES="100,250" (those runs per input instead).
#
# hetGP's automatic upper bound on the length-scales comes from the design's own
# pairwise distances (their 95% quantile); the inputs that hardly matter sit at
# that bound, and a design whose distances are less spread (a space-filling one)
# gets a smaller bound and so a larger error. Fixed bounds, e.g. "0.05,10", take
# that effect out.
# About 15 minutes on 2 cores (the six functions of d <= 10 about 6, Welch about
# 8). Sourced from another script (not run by Rscript), it only defines the pieces,
# so that other design makers can be compared with emulator_benchmark(methods = ...).

emu_lib <- file.path(getwd(), "out", "lib")
if (dir.exists(emu_lib)) .libPaths(c(emu_lib, .libPaths()))

emu_needs <- c("VORKA", "hetGP", "lhs", "DiceDesign", "MaxPro", "qrng", "future.apply")
emu_missing <- emu_needs[!vapply(emu_needs, requireNamespace, FALSE, quietly = TRUE)]
if (length(setdiff(emu_missing, "VORKA")) > 0) {
  system2("tools/install-deps.sh", setdiff(emu_missing, "VORKA"))
}
if ("VORKA" %in% emu_missing) stop("VORKA is not installed: run `make install` first.")

# ---- Test functions ----------------------------------------------------------
# Each has its formula `f` (one row of x per run, in the original units), the input
# box and a check: a value known from the literature or worked out by hand.
test_function <- function(name, lower, upper, f, check = NULL) {
  list(name = name, d = length(lower), lower = lower, upper = upper, f = f, check = check)
}

# Ishigami & Homma (1990), a = 7, b = 0.1, x in [-pi, pi]^3; mean a / 2 = 3.5 and
# variance a^2 / 8 + b pi^4 / 5 + b^2 pi^8 / 18 + 1 / 2 = 13.8446.
ishigami <- test_function("Ishigami", rep(-pi, 3), rep(pi, 3), function(x) {
  sin(x[, 1]) + 7 * sin(x[, 2])^2 + 0.1 * x[, 3]^4 * sin(x[, 1])
}, check = list(mean = 3.5, var = 7^2 / 8 + 0.1 * pi^4 / 5 + 0.1^2 * pi^8 / 18 + 1 / 2))

# Friedman (1991), x in [0, 1]^5; at the centre 10 sin(pi / 4) + 10 / 2 + 5 / 2.
friedman <- test_function("Friedman", rep(0, 5), rep(1, 5), function(x) {
  10 * sin(pi * x[, 1] * x[, 2]) + 20 * (x[, 3] - 0.5)^2 + 10 * x[, 4] + 5 * x[, 5]
}, check = list(centre = 10 * sin(pi / 4) + 7.5))

# Output transformerless push-pull circuit, midpoint voltage (Ben-Ari & Steinberg
# 2007): Rb1, Rb2, Rf, Rc1, Rc2, beta. The centre value 5.311 is worked out by hand.
otl_circuit <- test_function("OTL circuit", c(50, 25, 0.5, 1.2, 0.25, 50),
                             c(150, 70, 3, 2.5, 1.2, 300), function(x) {
  rb1 <- x[, 1]; rb2 <- x[, 2]; rf <- x[, 3]; rc1 <- x[, 4]; rc2 <- x[, 5]; b <- x[, 6]
  vb1 <- 12 * rb2 / (rb1 + rb2)
  bc <- b * (rc2 + 9)
  (vb1 + 0.74) * bc / (bc + rf) + 11.35 * rf / (bc + rf) + 0.74 * rf * bc / ((bc + rf) * rc1)
}, check = list(centre = 5.311))

# Piston cycle time (Kenett & Zacks 1998; Ben-Ari & Steinberg 2007): M, S, V0, k,
# P0, Ta, T0. The centre value 0.4644 s is worked out by hand.
piston <- test_function("piston", c(30, 0.005, 0.002, 1000, 90000, 290, 340),
                        c(60, 0.020, 0.010, 5000, 110000, 296, 360), function(x) {
  m <- x[, 1]; s <- x[, 2]; v0 <- x[, 3]; k <- x[, 4]; p0 <- x[, 5]; ta <- x[, 6]; t0 <- x[, 7]
  a <- p0 * s + 19.62 * m - k * v0 / s
  v <- s / (2 * k) * (sqrt(a^2 + 4 * k * p0 * v0 * ta / t0) - a)
  2 * pi * sqrt(m / (k + s^2 * p0 * v0 * ta / (t0 * v^2)))
}, check = list(centre = 0.4644))

# Borehole water flow (Harper & Gupta 1983; Morris, Mitchell & Ylvisaker 1993):
# rw, r, Tu, Hu, Tl, Hl, L, Kw. The centre value 70.87 is worked out by hand.
borehole <- test_function("borehole", c(0.05, 100, 63070, 990, 63.1, 700, 1120, 9855),
                          c(0.15, 50000, 115600, 1110, 116, 820, 1680, 12045), function(x) {
  rw <- x[, 1]; r <- x[, 2]; tu <- x[, 3]; hu <- x[, 4]; tl <- x[, 5]; hl <- x[, 6]
  l <- x[, 7]; kw <- x[, 8]
  lr <- log(r / rw)
  2 * pi * tu * (hu - hl) / (lr * (1 + 2 * l * tu / (lr * rw^2 * kw) + tu / tl))
}, check = list(centre = 70.87))

# Light aircraft wing weight (Forrester, Sobester & Keane 2008): Sw, Wfw, A,
# Lambda (degrees), q, lambda, tc, Nz, Wdg, Wp. The centre value 267.6 is worked
# out by hand, factor by factor.
wing_weight <- test_function("wing weight",
                             c(150, 220, 6, -10, 16, 0.5, 0.08, 2.5, 1700, 0.025),
                             c(200, 300, 10, 10, 45, 1, 0.18, 6, 2500, 0.08), function(x) {
  sw <- x[, 1]; wfw <- x[, 2]; a <- x[, 3]; sweep <- x[, 4] * pi / 180; q <- x[, 5]
  taper <- x[, 6]; tc <- x[, 7]; nz <- x[, 8]; wdg <- x[, 9]; wp <- x[, 10]
  0.036 * sw^0.758 * wfw^0.0035 * (a / cos(sweep)^2)^0.6 * q^0.006 * taper^0.04 *
    (100 * tc / cos(sweep))^(-0.3) * (nz * wdg)^0.49 + sw * wp
}, check = list(centre = 267.6))

# Welch, Buck, Sacks, Wynn, Mitchell & Morris (1992), x in [-0.5, 0.5]^20: a few
# strong inputs (x1, x4, x5, x12, x19, x20), many weak ones, x8 and x16 inert. At
# the upper corner 5 / 3 + 0.5 + 40 / 8 - 2.5 plus the small terms, 4.6992, worked
# out by hand.
welch20 <- test_function("Welch", rep(-0.5, 20), rep(0.5, 20), function(x) {
  5 * x[, 12] / (1 + x[, 1]) + 5 * (x[, 4] - x[, 20])^2 + x[, 5] + 40 * x[, 19]^3 -
    5 * x[, 19] + 0.05 * x[, 2] + 0.08 * x[, 3] - 0.03 * x[, 6] + 0.03 * x[, 7] -
    0.09 * x[, 9] - 0.01 * x[, 10] - 0.07 * x[, 11] + 0.25 * x[, 13]^2 - 0.04 * x[, 14] +
    0.06 * x[, 15] - 0.01 * x[, 17] - 0.03 * x[, 18]
}, check = list(corner = 4.6992))

benchmark_functions <- list(ishigami, friedman, otl_circuit, piston, borehole, wing_weight,
                            welch20)

# ---- Functions of two to four inputs ----------------------------------------
# For the default criterion in few inputs (VORKA_EMU_SET=few).

# Branin (Dixon & Szego 1978), x1 in [-5, 10], x2 in [0, 15]; global minimum
# 5 / (4 pi) = 0.397887 at (-pi, 12.275), (pi, 2.275) and (9.42478, 2.475).
branin <- test_function("Branin", c(-5, 0), c(10, 15), function(x) {
  (x[, 2] - 5.1 / (4 * pi^2) * x[, 1]^2 + 5 / pi * x[, 1] - 6)^2 +
    10 * (1 - 1 / (8 * pi)) * cos(x[, 1]) + 10
}, check = list(at = c(-pi, 12.275), value = 0.397887))

# Franke (1979), x in [0, 1]^2: three Gaussian bumps and a dip. At the centre, term by
# term: 0.75 exp(-3.125) = 0.032953, 0.75 exp(-30.25 / 49 - 0.55) = 0.233394,
# 0.5 exp(-2.125) = 0.059716, -0.2 exp(-6.5) = -0.000301; in all 0.325762, worked out
# by hand.
franke <- test_function("Franke", c(0, 0), c(1, 1), function(x) {
  a <- 9 * x[, 1]; b <- 9 * x[, 2]
  0.75 * exp(-((a - 2)^2 + (b - 2)^2) / 4) + 0.75 * exp(-(a + 1)^2 / 49 - (b + 1) / 10) +
    0.5 * exp(-((a - 7)^2 + (b - 3)^2) / 4) - 0.2 * exp(-(a - 4)^2 - (b - 7)^2)
}, check = list(centre = 0.325762))

# Currin, Mitchell, Morris & Ylvisaker (1988), exponential, x in [0, 1]^2 (at x2 = 0
# the first factor is 1); the centre value 7.405 is worked out by hand.
currin <- test_function("Currin", c(0, 0), c(1, 1), function(x) {
  first <- ifelse(x[, 2] > 0, 1 - exp(-1 / (2 * x[, 2])), 1)
  first * (2300 * x[, 1]^3 + 1900 * x[, 1]^2 + 2092 * x[, 1] + 60) /
    (100 * x[, 1]^3 + 500 * x[, 1]^2 + 4 * x[, 1] + 20)
}, check = list(centre = 7.405))

# Lim, Lin, Zhu & Huang (2002), non-polynomial, x in [0, 1]^2; the centre value
# 4.762 is worked out by hand.
lim <- test_function("Lim", c(0, 0), c(1, 1), function(x) {
  ((30 + 5 * x[, 1] * sin(5 * x[, 1])) * (4 + exp(-5 * x[, 2])) - 100) / 6
}, check = list(centre = 4.762))

# Six-hump camel (Dixon & Szego 1978), x1 in [-2, 2], x2 in [-1, 1]; minimum
# -1.031628 at (0.089842, -0.712656).
camel <- test_function("six-hump camel", c(-2, -1), c(2, 1), function(x) {
  (4 - 2.1 * x[, 1]^2 + x[, 1]^4 / 3) * x[, 1]^2 + x[, 1] * x[, 2] + (4 * x[, 2]^2 - 4) * x[, 2]^2
}, check = list(at = c(0.089842, -0.712656), value = -1.031628))

# Goldstein & Price (1971) on a log scale, x in [-2, 2]^2; minimum log(3) at (0, -1).
log_goldstein_price <- test_function("log Goldstein-Price", c(-2, -2), c(2, 2), function(x) {
  a <- x[, 1]; b <- x[, 2]
  log((1 + (a + b + 1)^2 * (19 - 14 * a + 3 * a^2 - 14 * b + 6 * a * b + 3 * b^2)) *
        (30 + (2 * a - 3 * b)^2 * (18 - 32 * a + 12 * a^2 + 48 * b - 36 * a * b + 27 * b^2)))
}, check = list(at = c(0, -1), value = log(3)))

# A Hartmann function (Hartman 1973) of ncol(A) inputs in [0, 1]^d: (shift - sum_i
# alpha_i exp(-sum_j A_ij (x_j - P_ij)^2)) / scale. (Everything it needs is in its
# own environment, which goes with it to the benchmark's workers.)
hartmann_function <- function(name, A, P, check = NULL, shift = 0, scale = 1) {
  alpha <- c(1, 1.2, 3, 3.2)
  test_function(name, rep(0, ncol(A)), rep(1, ncol(A)), function(x) {
    total <- 0
    for (i in seq_along(alpha)) {
      inner <- 0
      for (j in seq_len(ncol(x))) inner <- inner + A[i, j] * (x[, j] - P[i, j])^2
      total <- total - alpha[i] * exp(-inner)
    }
    (shift + total) / scale
  }, check = check)
}

# Hartmann 3 (Dixon & Szego 1978); global minimum -3.86278 at (0.114614, 0.555649,
# 0.852547).
hartmann3 <- hartmann_function(
  "Hartmann 3",
  A = rbind(c(3, 10, 30), c(0.1, 10, 35), c(3, 10, 30), c(0.1, 10, 35)),
  P = 1e-4 * rbind(c(3689, 1170, 2673), c(4699, 4387, 7470), c(1091, 8732, 5547),
                   c(381, 5743, 8828)),
  check = list(at = c(0.114614, 0.555649, 0.852547), value = -3.86278))

# Dette & Pepelyshev (2010), curved and exponential, x in [0, 1]^3; the centre
# values 2 and 1.3284 are worked out by hand.
dette_curved <- test_function("Dette-Pepelyshev curved", rep(0, 3), rep(1, 3), function(x) {
  4 * (x[, 1] - 2 + 8 * x[, 2] - 8 * x[, 2]^2)^2 + (3 - 4 * x[, 2])^2 +
    16 * sqrt(x[, 3] + 1) * (2 * x[, 3] - 1)^2
}, check = list(centre = 2))
dette_exponential <- test_function("Dette-Pepelyshev exponential", rep(0, 3), rep(1, 3),
                                   function(x) {
  100 * (exp(-2 / x[, 1]^1.75) + exp(-2 / x[, 2]^1.5) + exp(-2 / x[, 3]^1.25))
}, check = list(centre = 1.3284))

# Zhou (1998), x in [0, 1]^3: 10^d / 2 (phi(10 (x - 1/3)) + phi(10 (x - 2/3))) with
# phi the standard normal density in d dimensions; at the centre both terms are
# (2 pi)^(-3/2) exp(-25 / 6).
zhou3 <- test_function("Zhou", rep(0, 3), rep(1, 3), function(x) {
  phi <- function(z) (2 * pi)^(-ncol(z) / 2) * exp(-rowSums(z^2) / 2)
  10^ncol(x) / 2 * (phi(10 * (x - 1 / 3)) + phi(10 * (x - 2 / 3)))
}, check = list(centre = 1000 * (2 * pi)^(-1.5) * exp(-25 / 6)))

# Sobol's G function (Saltelli & Sobol 1995) with a = (0, 1, 4.5), x in [0, 1]^3:
# prod (|4 x_i - 2| + a_i) / (1 + a_i); at the upper corner 2 * 1.5 * 6.5 / 5.5.
sobol_g3 <- test_function("Sobol G", rep(0, 3), rep(1, 3), function(x) {
  a <- c(0, 1, 4.5)
  value <- 1
  for (j in seq_len(ncol(x))) value <- value * (abs(4 * x[, j] - 2) + a[j]) / (1 + a[j])
  value
}, check = list(corner = 2 * 1.5 * 6.5 / 5.5))

# Three of Genz's (1984) test integrands in [0, 1]^3 with a_i = 5 and u_i = 0.5:
# oscillatory cos(2 pi u_1 + sum a_i x_i), product peak prod (a_i^-2 + (x_i -
# u_i)^2)^-1 and corner peak (1 + sum a_i x_i)^-(d + 1); at the centre -cos(7.5),
# 25^3 and 8.5^-4.
genz_oscillatory <- test_function("Genz oscillatory", rep(0, 3), rep(1, 3), function(x) {
  cos(pi + 5 * rowSums(x))
}, check = list(centre = -cos(7.5)))
genz_product_peak <- test_function("Genz product peak", rep(0, 3), rep(1, 3), function(x) {
  value <- 1
  for (j in seq_len(ncol(x))) value <- value / (1 / 25 + (x[, j] - 0.5)^2)
  value
}, check = list(centre = 25^3))
genz_corner_peak <- test_function("Genz corner peak", rep(0, 3), rep(1, 3), function(x) {
  (1 + 5 * rowSums(x))^-(ncol(x) + 1)
}, check = list(centre = 8.5^-4))

# Park (1991), two functions of x in [0, 1]^4 (the first for x1 > 0); the centre
# values 8.926 and 2.0725 are worked out by hand.
park1 <- test_function("Park 1", rep(0, 4), rep(1, 4), function(x) {
  x[, 1] / 2 * (sqrt(1 + (x[, 2] + x[, 3]^2) * x[, 4] / x[, 1]^2) - 1) +
    (x[, 1] + 3 * x[, 4]) * exp(1 + sin(x[, 3]))
}, check = list(centre = 8.926))
park2 <- test_function("Park 2", rep(0, 4), rep(1, 4), function(x) {
  2 / 3 * exp(x[, 1] + x[, 2]) - x[, 4] * sin(x[, 3]) + x[, 3]
}, check = list(centre = 2.0725))

# Hartmann in four inputs, rescaled (Picheny, Wagner & Ginsbourger 2013): the first
# four columns of the six-input function's A and P. Its mean and standard deviation
# are about 0 and 1 by construction; no value is known to check it against.
hartmann4 <- hartmann_function(
  "Hartmann 4",
  A = rbind(c(10, 3, 17, 3.5), c(0.05, 10, 17, 0.1), c(3, 3.5, 1.7, 10), c(17, 8, 0.05, 10)),
  P = 1e-4 * rbind(c(1312, 1696, 5569, 124), c(2329, 4135, 8307, 3736),
                   c(2348, 1451, 3522, 2883), c(4047, 8828, 8732, 5743)),
  shift = 1.1, scale = 0.839)

few_input_functions <- list(branin, franke, currin, lim, camel, log_goldstein_price,
                            hartmann3, dette_curved, dette_exponential, ishigami, zhou3,
                            sobol_g3, genz_oscillatory, genz_product_peak,
                            genz_corner_peak, park1, park2, hartmann4)

# Compares each function's check with the formula: the value at a point (`at`, in
# the original units) or at the centre (or upper corner) to the digits given, or the
# mean and variance on 2^20 Sobol points to 0.2%.
check_test_functions <- function(functions) {
  for (fn in functions) {
    ch <- fn$check
    if (is.null(ch)) next
    run <- function(u) fn$f(sweep(sweep(u, 2, fn$upper - fn$lower, "*"), 2, fn$lower, "+"))
    if (!is.null(ch$at)) {
      got <- fn$f(matrix(ch$at, 1))
      ok <- abs(got - ch$value) <= 2e-4 * abs(ch$value)
      msg <- sprintf("at (%s) %.6g (known %.6g)", paste(ch$at, collapse = ", "), got,
                     ch$value)
    } else if (!is.null(ch$centre) || !is.null(ch$corner)) {
      at <- if (is.null(ch$centre)) "corner" else "centre"
      got <- run(matrix(if (at == "centre") 0.5 else 1, 1, fn$d))
      ok <- abs(got - ch[[at]]) <= 2e-4 * abs(ch[[at]])
      msg <- sprintf("%s %.5g (known %.5g)", at, got, ch[[at]])
    } else {
      y <- run(qrng::sobol(2^20, fn$d, randomize = "digital.shift", seed = 1))
      ok <- abs(mean(y) - ch$mean) <= 2e-3 * abs(ch$mean) && abs(var(y) - ch$var) <= 2e-3 * ch$var
      msg <- sprintf("mean %.5g (known %.5g), variance %.5g (known %.5g)",
                     mean(y), ch$mean, var(y), ch$var)
    }
    cat(sprintf("  %-12s %s%s\n", fn$name, msg, if (ok) "" else "  MISMATCH"))
    if (!ok) stop("test function ", fn$name, " does not match its known value")
  }
  invisible(TRUE)
}

# ---- Design methods: function(n, d, seed) -> n x d matrix in [0, 1]^d ---------
# Each method draws from R's stream after set.seed() of a seed made from (seed, n, d).
peer_methods <- list(
  "lhs::randomLHS" = function(n, d, seed) lhs::randomLHS(n, d),
  "lhs::maximinLHS" = function(n, d, seed) lhs::maximinLHS(n, d),
  "DiceDesign::maximinSA_LHS" = function(n, d, seed) {
    DiceDesign::maximinSA_LHS(DiceDesign::lhsDesign(n, d, seed = seed)$design)$design
  },
  "MaxPro::MaxProLHD" = function(n, d, seed) MaxPro::MaxProLHD(n, d)$Design,
  "scrambled Sobol" = function(n, d, seed) {
    qrng::sobol(n, d, randomize = "digital.shift", seed = seed)
  }
)
vorka_create_design <- function(n, d, seed) {
  as.matrix(VORKA::create_design(n, d, progress = FALSE))
}
vorka_coverage_design <- function(n, d, seed) {
  as.matrix(VORKA::create_design(n, d, progress = FALSE, criterion = "coverage"))
}
vorka_imse_design <- function(n, d, seed) {
  as.matrix(VORKA::create_design(n, d, progress = FALSE, criterion = "imse"))
}

# ---- The benchmark -----------------------------------------------------------
# Length-scale bounds for d inputs: NULL (hetGP's automatic ones) unless
# VORKA_EMU_GP_BOUNDS is set.
gp_bounds <- function(d) {
  given <- Sys.getenv("VORKA_EMU_GP_BOUNDS")
  if (!nzchar(given)) return(list(lower = NULL, upper = NULL))
  b <- as.numeric(strsplit(given, ",")[[1]])
  stopifnot(length(b) == 2, all(is.finite(b)), b[1] > 0, b[2] > b[1])
  list(lower = rep(b[1], d), upper = rep(b[2], d))
}

# The GP's nRMSE for one design of one function on its test set.
emulator_nrmse <- function(fn, design, test) {
  scale <- function(u) sweep(sweep(u, 2, fn$upper - fn$lower, "*"), 2, fn$lower, "+")
  y <- fn$f(scale(design))
  centre <- mean(y); spread <- sd(y)
  bounds <- gp_bounds(ncol(design))
  fit <- tryCatch(hetGP::mleHomGP(design, (y - centre) / spread, covtype = "Matern5_2",
                                  lower = bounds$lower, upper = bounds$upper),
                  error = function(e) NULL)
  if (is.null(fit)) return(NA_real_)
  pred <- centre + spread * predict(fit, x = test$x)$mean
  sqrt(mean((pred - test$y)^2)) / sd(test$y)
}

# A design of `method` for (n, d, seed), read from `cache_dir` when kept there.
method_design <- function(name, maker, n, d, seed, cache_dir) {
  file <- if (nzchar(cache_dir)) {
    file.path(cache_dir, sprintf("%s_n%d_d%d_s%d.rds", gsub("[^A-Za-z0-9_.-]", "_", name),
                                 n, d, seed))
  } else ""
  if (nzchar(file) && file.exists(file)) return(readRDS(file))
  set.seed(seed * 7919L + n * 101L + d)
  x <- unname(as.matrix(maker(n, d, seed)))
  stopifnot(nrow(x) == n, ncol(x) == d, all(x >= 0 & x <= 1))
  if (nzchar(file)) saveRDS(x, file)
  x
}

# Raw results: one row per function, size (multiple of d), seed and method, with
# the nRMSE and the design's build seconds (NA when read from the cache).
emulator_benchmark <- function(methods, functions = benchmark_functions,
                               multiples = c(5L, 10L), seeds = 1:10,
                               test_points = 4096L, test_seed = 20261216L,
                               workers = 2L, cache_dir = "") {
  if (nzchar(cache_dir)) dir.create(cache_dir, recursive = TRUE, showWarnings = FALSE)
  tests <- lapply(functions, function(fn) {
    set.seed(test_seed + fn$d)
    x <- matrix(runif(test_points * fn$d), ncol = fn$d)
    list(x = x, y = fn$f(sweep(sweep(x, 2, fn$upper - fn$lower, "*"), 2, fn$lower, "+")))
  })
  jobs <- expand.grid(seed = seeds, multiple = multiples, fn = seq_along(functions))
  # Longest jobs (largest n) first, for an even load on the workers.
  jobs <- jobs[order(-jobs$multiple * vapply(functions, `[[`, 0, "d")[jobs$fn]), ]
  one_job <- function(j) {
    .libPaths(c(emu_lib, .libPaths()))
    fn <- functions[[jobs$fn[j]]]
    n <- jobs$multiple[j] * fn$d
    do.call(rbind, lapply(names(methods), function(name) {
      started <- proc.time()[["elapsed"]]
      x <- method_design(name, methods[[name]], n, fn$d, jobs$seed[j], cache_dir)
      seconds <- proc.time()[["elapsed"]] - started
      data.frame(fn = fn$name, d = fn$d, n = n, multiple = jobs$multiple[j],
                 seed = jobs$seed[j], method = name,
                 nrmse = emulator_nrmse(fn, x, tests[[jobs$fn[j]]]), seconds = seconds)
    }))
  }
  if (workers > 1) {
    old <- future::plan(future::multisession, workers = workers)
    on.exit(future::plan(old), add = TRUE)
  } else {
    old <- future::plan(future::sequential)
    on.exit(future::plan(old), add = TRUE)
  }
  rows <- future.apply::future_lapply(seq_len(nrow(jobs)), one_job, future.seed = TRUE,
                                      future.scheduling = Inf)
  do.call(rbind, rows)
}

# Median nRMSE over seeds per function, size and method (one column per method).
median_table <- function(raw) {
  med <- aggregate(nrmse ~ fn + d + multiple + method, raw, median, na.action = na.pass)
  wide <- reshape(med, idvar = c("fn", "d", "multiple"), timevar = "method",
                  direction = "wide")
  names(wide) <- sub("^nrmse\\.", "", names(wide))
  wide[order(wide$multiple, wide$d), ]
}

# Per size: the geometric mean over functions of each method's median relative to
# the reference's, and the worst (largest) such ratio with its function.
relative_summary <- function(raw, reference = "lhs::randomLHS") {
  tab <- median_table(raw)
  methods <- setdiff(names(tab), c("fn", "d", "multiple"))
  do.call(rbind, lapply(split(tab, tab$multiple), function(t) {
    do.call(rbind, lapply(methods, function(m) {
      ratio <- t[[m]] / t[[reference]]
      data.frame(multiple = t$multiple[1], method = m, geo_mean = exp(mean(log(ratio))),
                 worst = max(ratio), worst_fn = t$fn[which.max(ratio)])
    }))
  }))
}

print_benchmark <- function(raw, reference = "lhs::randomLHS") {
  tab <- median_table(raw)
  methods <- setdiff(names(tab), c("fn", "d", "multiple"))
  cat("\nMedian nRMSE over", length(unique(raw$seed)), "seeds (lower is better)\n\n")
  cat("| function | d | n |", paste(methods, collapse = " | "), "|\n")
  cat("|---|---|---|", paste(rep("---", length(methods)), collapse = "|"), "|\n")
  for (i in seq_len(nrow(tab))) {
    vals <- unlist(tab[i, methods])
    cells <- sprintf("%.4f", vals)
    best <- which(vals == min(vals, na.rm = TRUE))
    cells[best] <- sprintf("**%s**", cells[best])
    cat(sprintf("| %s | %d | %d | %s |\n", tab$fn[i], tab$d[i], tab$multiple[i] * tab$d[i],
                paste(cells, collapse = " | ")))
  }
  rel <- relative_summary(raw, reference)
  cat(sprintf("\nGeometric mean over functions of the median relative to %s; worst ratio\n\n",
              reference))
  cat("| method |", paste(sprintf("n = %dd | worst at %dd", unique(rel$multiple),
                                  unique(rel$multiple)), collapse = " | "), "|\n")
  cat("|---|", paste(rep("---|---", length(unique(rel$multiple))), collapse = "|"), "|\n")
  for (m in methods) {
    r <- rel[rel$method == m, ]
    cat(sprintf("| %s | %s |\n", m, paste(sprintf("%.3f | %.3f (%s)", r$geo_mean, r$worst,
                                                   r$worst_fn), collapse = " | ")))
  }
  secs <- aggregate(seconds ~ method + multiple, raw, median)
  if (nrow(secs) > 0) {
    cat("\nMedian build seconds (designs built in this run)\n")
    print(reshape(secs, idvar = "method", timevar = "multiple", direction = "wide"),
          row.names = FALSE)
  }
  invisible(rel)
}

emulator_main <- function() {
  quick <- nzchar(Sys.getenv("VORKA_EMU_QUICK"))
  seeds <- seq_len(as.integer(Sys.getenv("VORKA_EMU_SEEDS", if (quick) "3" else "10")))
  workers <- as.integer(Sys.getenv("VORKA_EMU_WORKERS", "2"))
  few <- Sys.getenv("VORKA_EMU_SET") == "few"
  out <- Sys.getenv("VORKA_EMU_OUT", if (few) "bench/results/emulator_few_inputs"
                    else "bench/results/emulator_accuracy")
  all_functions <- if (few) few_input_functions else benchmark_functions
  multiples <- if (few) c(5L, 10L, 20L, 50L) else c(5L, 10L)
  given_multiples <- Sys.getenv("VORKA_EMU_MULTIPLES")
  if (nzchar(given_multiples)) {
    multiples <- as.integer(strsplit(given_multiples, ",")[[1]])
  }
  cat(sprintf("R %s, BLAS %s, VORKA %s, hetGP %s; seeds %s, %d workers; GP bounds %s\n",
              getRversion(), extSoftVersion()[["BLAS"]], packageVersion("VORKA"),
              packageVersion("hetGP"), paste(range(seeds), collapse = ".."), workers,
              Sys.getenv("VORKA_EMU_GP_BOUNDS", "hetGP's automatic")))
  cat("Test functions against known values:\n")
  check_test_functions(all_functions)
  # VORKA_EMU_FUNCTIONS="Welch,borehole" runs those functions only.
  chosen <- Sys.getenv("VORKA_EMU_FUNCTIONS")
  functions <- all_functions
  if (nzchar(chosen)) {
    functions <- Filter(function(fn) fn$name %in% trimws(strsplit(chosen, ",")[[1]]), functions)
  }
  # In few inputs the default may be either build: there both criteria are
  # named too.
  methods <- c(list("VORKA::create_design" = vorka_create_design),
               if (few) list("VORKA imse" = vorka_imse_design),
               list("VORKA coverage" = vorka_coverage_design), peer_methods)
  started <- proc.time()[["elapsed"]]
  raw <- emulator_benchmark(methods, functions = functions, multiples = multiples,
                            seeds = seeds, workers = workers,
                            cache_dir = Sys.getenv("VORKA_EMU_CACHE"))
  print_benchmark(raw)
  cat(sprintf("\n%.0f s elapsed\n", proc.time()[["elapsed"]] - started))
  dir.create(dirname(out), recursive = TRUE, showWarnings = FALSE)
  utils::write.csv(raw, paste0(out, ".csv"), row.names = FALSE)
  saveRDS(raw, paste0(out, ".rds"))
}

if (sys.nframe() == 0L) emulator_main()
