# Shared helpers: calling the registered routines, matching their errors, and
# plain-R reference computations of the kernel and the Q score.

# .Call of a registered routine by its short name, e.g. vorka_call("Q_score_cpu_rcpp", ...).
vorka_call <- function(name, ...) {
  .Call(paste0("_VORKA_", name), ..., PACKAGE = "VORKA")
}

# The condition classes every routine error carries, for a C++ exception type.
cpp_error_class <- function(type = "Rcpp::exception") {
  c(type, "C++Error", "error", "condition")
}

# Expects `expr` to fail with exactly `message` and exactly the classes of a C++
# exception of `type` (message matched as fixed text, classes compared whole).
expect_vorka_error <- function(expr, message, type = "Rcpp::exception") {
  cond <- tryCatch({ expr; NULL }, error = function(e) e)
  if (is.null(cond)) {
    testthat::fail(sprintf("expected error \"%s\", but the call succeeded", message))
    return(invisible(NULL))
  }
  testthat::expect_identical(conditionMessage(cond), message)
  testthat::expect_identical(class(cond), cpp_error_class(type))
  invisible(cond)
}

# Tests that compile C++ or otherwise take long run only with
# VORKA_EXTRA_TESTS=true (make check-extra).
skip_unless_extra_tests <- function() {
  if (!isTRUE(as.logical(Sys.getenv("VORKA_EXTRA_TESTS", "false")))) {
    testthat::skip("an extra test: set VORKA_EXTRA_TESTS=true (make check-extra)")
  }
}

# Expects every entry of `actual` within `tolerance` of `expected`, an absolute
# bound on the largest difference, and the entries that are not finite to be the
# same. The suite's one numeric tolerance style: on log values an absolute bound
# is a relative bound on the values themselves, and unlike expect_equal()'s
# tolerance (a mean difference relative to the mean magnitude) it cannot let
# one wrong entry hide behind many right ones or behind a large one.
expect_within <- function(actual, expected, tolerance, info = NULL) {
  testthat::expect_identical(dim(actual), dim(expected), info = info)
  testthat::expect_identical(length(actual), length(expected), info = info)
  finite <- is.finite(actual) & is.finite(expected)
  testthat::expect_identical(actual[!finite], expected[!finite], info = info)
  gap <- max(abs(actual[finite] - expected[finite]), 0)
  testthat::expect(isTRUE(gap <= tolerance),
                   sprintf("%slargest difference %g exceeds %g",
                           if (is.null(info)) "" else paste0(info, ": "), gap, tolerance))
}

# Calls the Q score routine (qmc first, as the routine takes them).
q_score_routine <- function(qmc, design, alpha = 1, beta = 0.1, nugget = 0) {
  vorka_call("Q_score_cpu_rcpp", qmc, design, alpha, beta, nugget)
}

# Kernel matrix k(A row i, B row j) = prod_c (1 + (a_c - b_c)^2 / beta)^(-alpha),
# and its logarithm built from log1p so that it stays finite for distant points.
# Where (a - b)^2 / beta overflows, log1p of it is 2 log|a - b| - log(beta), with
# the difference taken from the halves (a / 2 - b / 2 cannot overflow).
ref_log_kernel <- function(A, B, alpha, beta) {
  L <- matrix(0, nrow(A), nrow(B))
  for (c in seq_len(ncol(A))) {
    terms <- log1p(outer(A[, c], B[, c], "-")^2 / beta)
    huge <- is.infinite(terms)
    half <- outer(A[, c] / 2, B[, c] / 2, "-")[huge]
    terms[huge] <- 2 * (log(abs(half)) + log(2)) - log(beta)
    L <- L - alpha * terms
  }
  L
}
ref_kernel <- function(A, B, alpha, beta) exp(ref_log_kernel(A, B, alpha, beta))

# Per-point log values log(k(u)' R^-1 k(u)) of the Q score, with each kernel column
# scaled by its maximum before the solve so that underflowing kernels stay finite.
ref_log_values <- function(qmc, design, alpha, beta, nugget) {
  R <- ref_kernel(design, design, alpha, beta)
  diag(R) <- 1 + nugget
  L <- t(chol(R))
  logk <- ref_log_kernel(design, qmc, alpha, beta)
  s <- apply(logk, 2, max)
  Z <- forwardsolve(L, exp(sweep(logk, 2, s)))
  log(pmax(colSums(Z^2), .Machine$double.xmin)) + 2 * s
}

# A design of n points and m qmc points in d dimensions, uniform in the unit cube.
random_inputs <- function(n, m, d, seed) {
  set.seed(seed)
  list(design = matrix(runif(n * d), n, d), qmc = matrix(runif(m * d), m, d))
}
