# The routine layer: registration, argument conversion and the error conditions
# that reach R.

# Registered name, arity, and the order in which scalar and string arguments
# (positions after the two matrices) are converted; "S" marks a string argument.
routine_table <- list(
  list(name = "Q_score_cpu_rcpp", arity = 5, order = c(3, 4, 5)),
  list(name = "soft_augment_cpu_rcpp", arity = 5, order = c(5, 4, 3)),
  list(name = "soft_backend_capabilities_rcpp", arity = 1, order = 1),
  list(name = "soft_q_metal_rcpp", arity = 6, order = c(6, 5, 4, 3), strings = 6),
  list(name = "soft_q_cuda_rcpp", arity = 5, order = c(5, 4, 3)),
  list(name = "soft_opt_metal_rcpp", arity = 10, order = c(10, 9, 8, 7, 6, 5, 4, 3),
       strings = c(8, 10)),
  list(name = "soft_opt_cuda_rcpp", arity = 9, order = c(9, 8, 7, 6, 5, 4, 3),
       strings = 8),
  list(name = "soft_augment_metal_backend_rcpp", arity = 6, order = c(6, 5, 4, 3),
       strings = 6),
  list(name = "soft_augment_cuda_backend_rcpp", arity = 5, order = c(5, 4, 3))
)

# A bad value for a scalar position p whose error names p: a vector of length p + 10.
bad_at <- function(p, strings) {
  if (p %in% strings) as.character(seq_len(p + 10)) else as.numeric(seq_len(p + 10))
}
bad_message <- function(p, strings) {
  if (p %in% strings) {
    sprintf("Expecting a single string value: [type=character; extent=%d].", p + 10)
  } else {
    sprintf("Expecting a single value: [extent=%d].", p + 10)
  }
}

test_that("the registered routines are the library's whole boundary", {
  routines <- getDLLRegisteredRoutines("VORKA")
  calls <- routines$.Call
  present <- vapply(routine_table, function(r) paste0("_VORKA_", r$name), "")
  expect_true(all(present %in% names(calls)))
  # The CPU routines of the later construction steps fill in the gaps of this order.
  expected_order <- c("_VORKA_Q_score_cpu_rcpp", "_VORKA_soft_opt_cpu_rcpp",
                      "_VORKA_soft_augment_cpu_rcpp",
                      "_VORKA_soft_backend_capabilities_rcpp", "_VORKA_soft_q_metal_rcpp",
                      "_VORKA_soft_q_cuda_rcpp", "_VORKA_soft_opt_metal_rcpp",
                      "_VORKA_soft_opt_cuda_rcpp", "_VORKA_soft_augment_metal_backend_rcpp",
                      "_VORKA_soft_augment_cuda_backend_rcpp")
  known <- names(calls)[names(calls) %in% expected_order]
  expect_identical(known, expected_order[expected_order %in% names(calls)])
  # Routines added since register after these ten.
  expect_identical(head(names(calls), length(known)), known)
  for (r in routine_table) {
    expect_identical(calls[[paste0("_VORKA_", r$name)]]$numParameters, as.integer(r$arity))
  }
  for (other in c(".C", ".Fortran", ".External")) expect_length(routines[[other]], 0)

  dll <- getLoadedDLLs()[["VORKA"]]
  expect_false(unclass(dll)$dynamicLookup)
  # Implementing functions and internal symbols cannot be reached by name.
  expect_false(is.loaded("Q_score_cpu_rcpp", PACKAGE = "VORKA"))
  expect_error(.Call("vorka_cuda_info", TRUE, PACKAGE = "VORKA"), "not available")
})

test_that("every routine converts its scalar arguments in its fixed order", {
  good_matrix <- matrix(0.5, 2, 2)
  for (r in routine_table) {
    strings <- if (is.null(r$strings)) integer() else r$strings
    args <- vector("list", r$arity)
    if (r$arity > 1) args[1:2] <- list(good_matrix, good_matrix)
    remaining <- r$order
    for (p in remaining) args[[p]] <- bad_at(p, strings)
    # Repair the reported argument each round: the next one in the order shows.
    for (p in remaining) {
      cond <- tryCatch(do.call(vorka_call, c(list(r$name), args)), error = function(e) e)
      expect_identical(conditionMessage(cond), bad_message(p, strings),
                       info = paste(r$name, "position", p))
      expect_identical(class(cond), cpp_error_class("Rcpp::not_compatible"))
      args[[p]] <- if (p %in% strings) "x" else 1
    }
  }
})

test_that("matrix arguments convert first, in argument order, with Rcpp's messages", {
  for (r in Filter(function(r) r$arity > 1, routine_table)) {
    args <- c(list(list(1), 1:3), as.list(rep(NA, r$arity - 2)))
    expect_vorka_error(do.call(vorka_call, c(list(r$name), args)),
                       "Not compatible with requested type: [type=list; target=double].",
                       "Rcpp::not_compatible")
    args[[1]] <- matrix(1, 1, 1)
    expect_vorka_error(do.call(vorka_call, c(list(r$name), args)), "Not a matrix.",
                       "Rcpp::not_a_matrix")
  }
  expect_vorka_error(vorka_call("Q_score_cpu_rcpp", matrix("a", 2, 2), diag(2), 1, 1, 0),
                     "Not compatible with requested type: [type=character; target=double].",
                     "Rcpp::not_compatible")
  expect_vorka_error(vorka_call("soft_backend_capabilities_rcpp", "yes"),
                     "Not compatible with requested type: [type=character; target=logical].",
                     "Rcpp::not_compatible")
  expect_vorka_error(vorka_call("soft_q_cuda_rcpp", diag(2), diag(2), 1, 1, list(1)),
                     "Not compatible with requested type: [type=list; target=double].",
                     "Rcpp::not_compatible")
})

test_that("arguments are coerced by R's rules", {
  set.seed(3)
  design <- matrix(runif(6), 3, 2)
  qmc <- matrix(runif(10), 5, 2)
  reference <- vorka_call("Q_score_cpu_rcpp", qmc, design, 1, 0.5, 0)
  integer_qmc <- matrix(0:9, 5, 2)
  expect_equal(vorka_call("Q_score_cpu_rcpp", integer_qmc, design, 1, 0.5, 0)$log_values,
               vorka_call("Q_score_cpu_rcpp", integer_qmc + 0, design, 1, 0.5, 0)$log_values,
               tolerance = 0)
  expect_identical(vorka_call("Q_score_cpu_rcpp", qmc, design, TRUE, 0.5, FALSE), reference)
  expect_identical(vorka_call("Q_score_cpu_rcpp", qmc, design, 1L, 0.5, 0L), reference)
  # NA for a double becomes NaN, which validation rejects.
  expect_vorka_error(vorka_call("Q_score_cpu_rcpp", qmc, design, NA, 0.5, 0),
                     "alpha must be positive and finite.")
  # NA for the logical flag converts to true, and the report does not depend on it.
  expect_identical(vorka_call("soft_backend_capabilities_rcpp", NA),
                   vorka_call("soft_backend_capabilities_rcpp", TRUE))
  # Empty matrices pass the conversion; the implementation then decides.
  expect_vorka_error(vorka_call("Q_score_cpu_rcpp", qmc, matrix(0, 0, 2), 1, 0.5, 0),
                     "design must be a nonempty matrix.")
})

test_that("a failing call leaves a complete condition and R's random-number state", {
  set.seed(42)
  before <- .Random.seed
  cond <- tryCatch(vorka_call("Q_score_cpu_rcpp", diag(2), diag(2), 0, 1, 0),
                   error = function(e) e)
  expect_identical(.Random.seed, before)
  expect_identical(class(cond), cpp_error_class())
  expect_named(unclass(cond), c("message", "call", "cppstack"))
  expect_identical(conditionMessage(cond), "alpha must be positive and finite.")
  # Rcpp's export protocol leaves "call" empty here and records a C++ stack trace.
  expect_null(conditionCall(cond))
  expect_true(length(cond$cppstack) > 0)

  set.seed(42)
  vorka_call("Q_score_cpu_rcpp", diag(2), diag(2), 1, 1, 0)
  expect_identical(.Random.seed, before)
})
