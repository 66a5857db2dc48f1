# The routine layer: registration, argument conversion and the error conditions
# that reach R.

# The routines, their arities and the order in which each converts its
# arguments after the matrices come from the one routine table, fuzz_routines
# (helper-fuzz.R). An argument's kind says whether it is a matrix, a vector of
# rows or a string.
matrix_kinds <- c("design", "qmc", "point")
# Arguments a routine takes as R objects, which no conversion can refuse: a
# progress callback, a kept model.
unconverted_kinds <- c("progress", "move_model")
string_kinds <- c("mode", "metal_arg")

# A bad value for position p whose error names p: a vector of length p + 10 (a
# string vector for a string, a vector of rows or of widths, which a length
# cannot fail).
vector_kinds <- c("free_rows", "widths", "others")
bad_at <- function(p, kinds) {
  if (kinds[[p]] %in% c(string_kinds, vector_kinds)) {
    as.character(seq_len(p + 10))
  } else {
    as.numeric(seq_len(p + 10))
  }
}
bad_message <- function(p, kinds) {
  if (kinds[[p]] %in% string_kinds) {
    sprintf("Expecting a single string value: [type=character; extent=%d].", p + 10)
  } else if (kinds[[p]] %in% vector_kinds) {
    "Not compatible with requested type: [type=character; target=double]."
  } else {
    sprintf("Expecting a single value: [extent=%d].", p + 10)
  }
}
good_at <- function(p, kinds) {
  switch(kinds[[p]], mode = , metal_arg = "x", free_rows = 1:2, 1)
}

# The ten routines of the library's first release, in their registration order.
first_ten <- c("Q_score_cpu_rcpp", "soft_opt_cpu_rcpp", "soft_augment_cpu_rcpp",
               "soft_backend_capabilities_rcpp", "soft_q_metal_rcpp", "soft_q_cuda_rcpp",
               "soft_opt_metal_rcpp", "soft_opt_cuda_rcpp", "soft_augment_metal_backend_rcpp",
               "soft_augment_cuda_backend_rcpp")

test_that("the registered routines are the library's whole boundary", {
  routines <- getDLLRegisteredRoutines("VORKA")
  calls <- routines$.Call
  registered <- sub("^_VORKA_", "", names(calls))
  # The first ten in their order, then the routines added since; none missing.
  expect_identical(head(registered, 10), first_ten)
  expect_setequal(registered, vapply(fuzz_routines, `[[`, "", "name"))
  expect_length(registered, length(fuzz_routines))
  for (r in fuzz_routines) {
    expect_identical(calls[[paste0("_VORKA_", r$name)]]$numParameters, as.integer(r$arity),
                     info = r$name)
  }
  for (other in c(".C", ".Fortran", ".External")) expect_length(routines[[other]], 0)

  dll <- getLoadedDLLs()[["VORKA"]]
  expect_false(unclass(dll)$dynamicLookup)
  # Implementing functions and internal symbols cannot be reached by name.
  expect_false(is.loaded("Q_score_cpu_rcpp", PACKAGE = "VORKA"))
  expect_error(.Call("vorka_cuda_info", TRUE, PACKAGE = "VORKA"), "not available")
})

test_that("every routine converts its other arguments in its fixed order", {
  good_matrix <- matrix(0.5, 2, 2)
  for (r in fuzz_routines) {
    kinds <- r$kinds
    args <- vector("list", r$arity)
    matrices <- which(kinds %in% matrix_kinds)
    args[matrices] <- list(good_matrix)
    # Every argument that can fail to convert is covered by the order.
    expect_setequal(c(matrices, r$order, which(kinds %in% unconverted_kinds)),
                    seq_len(r$arity))
    for (p in r$order) args[[p]] <- bad_at(p, kinds)
    # Repair the reported argument each round: the next one in the order shows.
    for (p in r$order) {
      cond <- tryCatch(do.call(vorka_call, c(list(r$name), args)), error = function(e) e)
      expect_identical(conditionMessage(cond), bad_message(p, kinds),
                       info = paste(r$name, "position", p))
      expect_identical(class(cond), cpp_error_class("Rcpp::not_compatible"))
      args[[p]] <- good_at(p, kinds)
    }
    # With every argument repaired, the call gets past conversion.
    cond <- tryCatch(do.call(vorka_call, c(list(r$name), args)), error = function(e) e)
    expect_false(inherits(cond, "Rcpp::not_compatible"), info = r$name)
  }
})

test_that("matrix arguments convert first, in argument order, with Rcpp's messages", {
  for (r in fuzz_routines) {
    matrices <- which(r$kinds %in% matrix_kinds)
    if (length(matrices) == 0) next
    args <- as.list(rep(NA, r$arity))
    args[matrices] <- list(1:3)
    args[[matrices[1]]] <- list(1)
    expect_vorka_error(do.call(vorka_call, c(list(r$name), args)),
                       "Not compatible with requested type: [type=list; target=double].",
                       "Rcpp::not_compatible")
    args[[matrices[1]]] <- if (length(matrices) > 1) matrix(1, 1, 1) else 1:3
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
  expect_identical(vorka_call("Q_score_cpu_rcpp", integer_qmc, design, 1, 0.5, 0)$log_values,
                   vorka_call("Q_score_cpu_rcpp", integer_qmc + 0, design, 1, 0.5, 0)$log_values)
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
