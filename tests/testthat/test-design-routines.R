# The construction routines refuse, with one of the library's sentences, every
# argument that used to crash, hang or convert out of range: an empty qmc set
# (read past its end), a design without columns (a draw among zero columns),
# repeated free rows (the maximin draw of a second row never ended), free rows
# or seeds outside the range of the integer they convert to.

design_fixture <- function() {
  list(x = cbind((c(3, 7, 1, 5, 8, 2, 6, 4) - 0.5) / 8, (c(5, 1, 8, 3, 6, 2, 7, 4) - 0.5) / 8),
       q = qmc_points(64, 2))
}

exchange <- function(x, q, rows = seq_len(nrow(x)), candidates = 5L, seed = 1, beta = 0.1) {
  vorka_call("design_exchange_cpu_rcpp", x, q, rows, beta, 1e-8, candidates, 2L, 0, TRUE,
             seed, 1L, Inf)
}
maximin <- function(x, rows = seq_len(nrow(x)), candidates = 5L, power = 50, seed = 1) {
  vorka_call("design_maximin_cpu_rcpp", x, rows, candidates, power, seed)
}
swap_values <- function(x, q, column, a, b) {
  vorka_call("design_swap_log_values_cpu_rcpp", x, q, 0.1, 1e-8, column, a, b)
}

test_that("the construction routines refuse what they cannot search", {
  f <- design_fixture()
  x <- f$x
  q <- f$q
  with_nan <- x
  with_nan[3, 2] <- NaN
  rows_message <- "`free_rows` must name at least two rows of the design."
  seed_message <- "`seed` must be a whole number between 0 and 2^53."
  cases <- list(
    list(quote(exchange(x, q[0, ])),
         "qmc must be nonempty and have the same column count as design."),
    list(quote(exchange(x, q[, 1, drop = FALSE])),
         "qmc must be nonempty and have the same column count as design."),
    list(quote(exchange(x[, 0], q[, 0])), "design must be a nonempty matrix."),
    list(quote(exchange(with_nan, q)), "design and qmc must contain only finite values."),
    list(quote(exchange(x, q, beta = -1)), "beta must be positive and finite."),
    list(quote(exchange(x, q, rows = c(2, 2, 3))), "`free_rows` must not name a row twice."),
    list(quote(exchange(x, q, rows = c(0, 2))), rows_message),
    list(quote(exchange(x, q, rows = c(-1, 2))), rows_message),
    list(quote(exchange(x, q, rows = c(1, 2.5))), rows_message),
    list(quote(exchange(x, q, rows = c(NA, 2))), rows_message),
    list(quote(exchange(x, q, rows = c(1, 9))), rows_message),
    list(quote(exchange(x, q, seed = -1)), seed_message),
    list(quote(exchange(x, q, seed = NaN)), seed_message),
    list(quote(exchange(x, q, seed = 0.5)), seed_message),
    list(quote(exchange(x, q, seed = 2^53 + 2)), seed_message),
    list(quote(maximin(x, rows = c(2, 2))), "`free_rows` must not name a row twice."),
    list(quote(maximin(x, rows = c(3, 1, 3, 4))), "`free_rows` must not name a row twice."),
    list(quote(maximin(x, rows = c(0, 2))), rows_message),
    list(quote(maximin(x, rows = c(NaN, 2))), rows_message),
    list(quote(maximin(x[, 0])), "design must be a nonempty matrix."),
    list(quote(maximin(with_nan)), "design must contain only finite values."),
    list(quote(maximin(x, power = 0)), "power must be positive and finite."),
    list(quote(maximin(x, power = Inf)), "power must be positive and finite."),
    list(quote(maximin(x, seed = -3)), seed_message),
    list(quote(maximin(x, seed = Inf)), seed_message),
    list(quote(swap_values(x, q[0, ], 1L, 1L, 2L)),
         "qmc must be nonempty and have the same column count as design."),
    list(quote(swap_values(x, q, NA_integer_, 1L, 2L)),
         "The swap must name a column and two different rows of the design."),
    list(quote(swap_values(x, q, 1L, NA_integer_, 2L)),
         "The swap must name a column and two different rows of the design.")
  )
  for (case in cases) expect_vorka_error(eval(case[[1]]), case[[2]])
})

test_that("a move search too large to index fails as an allocation, not past its buffer", {
  # 65537 tried points a row times 65536 qmc points pass 2^32, where the products
  # of the workspace's size would wrap.
  set.seed(1)
  tried <- 65537L
  design <- matrix(runif(20), 10)
  qmc <- matrix(runif(2 * 65536), ncol = 2)
  allowed <- matrix(runif(2 * tried), ncol = 2)
  expect_error(vorka_call("design_move_search_cpu_rcpp", design, allowed, qmc, 1:10, 0.01,
                          1e-8, 1L, 5L, 0, 0, tried, 1, Inf, 1L, FALSE),
               class = "std::bad_alloc")
})

test_that("no candidates leave the design as it was, with an empty trace", {
  f <- design_fixture()
  for (candidates in c(0L, -4L, NA_integer_)) {
    res <- exchange(f$x, f$q, candidates = candidates)
    expect_identical(res$design, f$x)
    expect_identical(dim(res$trace), c(0L, 6L))
    res <- maximin(f$x, candidates = candidates)
    expect_identical(res$design, f$x)
    expect_identical(dim(res$trace), c(0L, 5L))
  }
})

test_that("seeds take the whole range up to 2^53 and the stream follows the seed", {
  f <- design_fixture()
  for (seed in c(0, 2^31, 2^53)) {
    a <- maximin(f$x, candidates = 40L, seed = seed)
    expect_identical(maximin(f$x, candidates = 40L, seed = seed), a)
    expect_true(all(a$trace[, 2:3] %in% seq_len(nrow(f$x))))
  }
  expect_false(identical(maximin(f$x, candidates = 40L, seed = 1)$trace,
                         maximin(f$x, candidates = 40L, seed = 2)$trace))
})

test_that("a design without columns grows by copies of qmc rows without columns", {
  # Every kernel is 1, so each added row is explained like the others: q = k' R^-1 k
  # with R = 1 + nugget I.
  nugget <- 1e-8
  q_with <- function(n) sum(solve(matrix(1, n, n) + diag(nugget, n), rep(1, n)))
  for (n_add in 0:2) {
    res <- vorka_call("augment_design_cpu_rcpp", matrix(0, 1, 0), matrix(0, 3, 0), n_add,
                      0.1, nugget, NULL)
    expect_identical(dim(res$design), c(1L + n_add, 0L))
    expect_within(res$log_Q, log(q_with(1 + n_add)), 1e-14, "log Q")
    plain <- vorka_call("soft_augment_cpu_rcpp", matrix(0, 1, 0), matrix(0, 3, 0), n_add,
                        0.1, nugget)
    expect_identical(plain$design, res$design)
  }
})
