# Argument generators for the robustness suite: values that are valid for a
# routine's argument, values that are wrong for it, and values of any type.
#
# Every generated object is an ordinary (non-ALTREP) R vector, so that its
# serialization can only change when its contents do. Closures are given the
# global environment, which serializes by reference, so comparing them before and
# after a call compares the function and not whatever the generator left around.

fuzz_pick <- function(x) x[[sample.int(length(x), 1)]]
fuzz_chance <- function(p) stats::runif(1) < p

# Doubles that stress arithmetic: signed zero, the limits of the double range,
# subnormals and the IEEE specials.
fuzz_special_doubles <- c(
  NA_real_, NaN, Inf, -Inf, -0, 0, 1, -1, 0.5, 1e308, -1e308, .Machine$double.xmax,
  -.Machine$double.xmax, .Machine$double.xmin, 5e-324, -5e-324, 1e-300, 1e300, 1e-160,
  1e154, 2^53, 2.9, -2.9
)

# Integers at and beyond the 32-bit limits, and products that overflow 32 bits
# (46341^2 > 2^31, 65536^2 = 2^32). 2^31 is a double: it converts to NA.
fuzz_limit_ints <- list(
  .Machine$integer.max, -.Machine$integer.max, 2^31, -2^31, 46341L, 65536L, 1e10,
  NA_integer_, NA, NaN, Inf, -Inf
)

fuzz_global_closure <- local({
  f <- function(x) x
  environment(f) <- globalenv()
  f
})

# Strings a string argument may meet: empty, NA, non-ASCII in UTF-8 and latin1,
# bytes that are not valid UTF-8, control characters and near misses of "strict".
fuzz_strings <- function() {
  latin1 <- "stri\xe7t"
  Encoding(latin1) <- "latin1"
  invalid <- rawToChar(as.raw(c(0x73, 0xff, 0xfe, 0x74)))
  list("", NA_character_, "strict", "Strict", "strict ", " strict", "STRICT",
       "stri\u0107t", "\u4e2d\u6587", "\U0001F600", latin1, invalid, "strict\n",
       "\t", strrep("s", 5000))
}

# A vector of any type and length 0 to 3, sometimes with a matrix shape.
fuzz_any_value <- function() {
  len <- sample(0:3, 1)
  type <- sample(c("NULL", "logical", "integer", "double", "complex", "character",
                   "list", "function", "raw", "environment", "symbol"), 1)
  value <- switch(type,
    "NULL" = NULL,
    logical = sample(c(TRUE, FALSE, NA), len, replace = TRUE),
    integer = sample(c(0L, 1L, -1L, 3L, NA_integer_, .Machine$integer.max,
                       -.Machine$integer.max), len, replace = TRUE),
    double = sample(fuzz_special_doubles, len, replace = TRUE),
    complex = complex(real = sample(fuzz_special_doubles, len, replace = TRUE),
                      imaginary = sample(c(0, 1, NaN), len, replace = TRUE)),
    character = vapply(seq_len(len), function(i) fuzz_pick(fuzz_strings()), ""),
    list = lapply(seq_len(len), function(i) fuzz_pick(list(1, "a", NULL, TRUE))),
    "function" = fuzz_pick(list(fuzz_global_closure, sum, identity)),
    raw = as.raw(sample(0:255, len, replace = TRUE)),
    environment = emptyenv(),
    symbol = as.name("strict")
  )
  if (type %in% c("logical", "integer", "double", "complex", "character", "raw") &&
      len > 0 && fuzz_chance(0.3)) {
    dim(value) <- fuzz_pick(list(c(len, 1L), c(1L, len)))
  }
  value
}

# A wrong value for a length-1 argument: wrong type or length, or any value.
fuzz_bad_shape <- function(expected_type) {
  fuzz_pick(list(
    NULL, numeric(0), c(1, 2), c(1, 2, 3), list(1), "1", 1 + 2i, as.raw(1),
    fuzz_global_closure, sum, emptyenv(), matrix(1, 1, 1), factor("strict"),
    if (expected_type == "string") 1 else c("1", "2"),
    fuzz_any_value()
  ))
}

# Points in [0, 1]^d; on a coarse grid now and then, so that rows repeat and
# correlation matrices become singular; now and then integer or logical, which R
# coerces to a fresh double matrix.
fuzz_unit_matrix <- function(rows, cols) {
  values <- stats::runif(rows * cols)
  if (fuzz_chance(0.2)) values <- round(values * 2) / 2
  m <- matrix(values, rows, cols)
  if (fuzz_chance(0.1)) m <- matrix(as.integer(m > 0.5), rows, cols)
  if (fuzz_chance(0.05)) m <- matrix(m > 0.5, rows, cols)
  m
}

# A wrong matrix: empty in a dimension, the wrong column count, special values,
# the wrong type or no matrix at all. `rows` and `cols` are the valid shape.
fuzz_bad_matrix <- function(rows, cols) {
  with_specials <- function(m, k) {
    at <- sample.int(length(m), min(k, length(m)))
    m[at] <- sample(fuzz_special_doubles, length(at), replace = TRUE)
    m
  }
  fuzz_pick(list(
    function() matrix(0, 0, cols),
    function() matrix(0, rows, 0),
    function() matrix(0, 0, 0),
    function() fuzz_unit_matrix(rows, cols %% 4 + 1 + (cols == 3)),
    function() fuzz_unit_matrix(sample(1:8, 1), sample(1:4, 1)),
    function() with_specials(fuzz_unit_matrix(rows, cols), 1),
    function() with_specials(fuzz_unit_matrix(rows, cols), rows * cols),
    function() fuzz_unit_matrix(rows, cols) * fuzz_pick(list(1e300, 1e-300, -1, 1e154)),
    function() matrix(NA_integer_, rows, cols),
    function() matrix(rep_len(c(TRUE, NA), rows * cols), rows, cols),
    function() matrix(as.character(stats::runif(rows * cols)), rows, cols),
    function() matrix(complex(real = stats::runif(rows * cols), imaginary = 1), rows, cols),
    function() matrix(as.raw(sample(0:255, rows * cols, replace = TRUE)), rows, cols),
    function() matrix(as.list(stats::runif(rows * cols)), rows, cols),
    function() as.vector(fuzz_unit_matrix(rows, cols)),
    function() array(stats::runif(rows * cols * 2), c(rows, cols, 2)),
    function() as.data.frame(fuzz_unit_matrix(rows, cols)),
    function() fuzz_any_value()
  ))()
}

# A number for a double argument that is not the valid one: specials, signs,
# zeros, the limits of the double range, other types that convert, or a wrong
# shape.
fuzz_bad_double <- function() {
  if (fuzz_chance(0.75)) return(fuzz_pick(fuzz_special_doubles))
  if (fuzz_chance(0.5)) return(fuzz_pick(list(NA, TRUE, FALSE, NA_integer_, 0L,
                                               -.Machine$integer.max, 1 + 0i, 1 + 1i,
                                               as.raw(0))))
  fuzz_bad_shape("double")
}

# A count that is not the valid one: negatives, 32-bit limits, NA, fractions.
fuzz_bad_int <- function(n_rows) {
  if (fuzz_chance(0.75)) {
    return(fuzz_pick(c(list(-1L, -2L, -3L, -as.integer(n_rows), -as.integer(n_rows) - 1L,
                            0L, 1L, 2.9, -2.9, TRUE, as.raw(2), 2 + 0i),
                       fuzz_limit_ints)))
  }
  fuzz_bad_shape("int")
}

# A 1-based index into `size` rows or columns that is out of range or does not
# convert to one, or any wrong count.
fuzz_bad_index <- function(size) {
  if (fuzz_chance(0.5)) {
    return(fuzz_pick(list(0L, as.integer(size) + 1L, size + 1.5, -1L, 0.5, NA_integer_)))
  }
  fuzz_bad_int(size)
}

# Row sets for `n` rows that name no two distinct rows or a row outside 1..n:
# one row repeated, repeats beside other rows, zero, negative, NA, fractional
# and huge row numbers, too few rows, or no vector of numbers at all.
fuzz_bad_rows <- function(n) {
  k <- sample.int(n, 1)
  fuzz_pick(list(
    rep(k, sample(2:4, 1)), as.double(c(k, k)), c(k, k, sample.int(n, 1)),
    c(seq_len(n), k), integer(0), k, c(0L, k), c(k, n + 1L), c(-1L, k), c(k, NA),
    c(NA_integer_, NA_integer_), c(k, 0.5), c(k, 1e10), c(k, 2^32 + k), c(k, -2^31),
    c(NaN, NaN), c(k, Inf), rep(TRUE, 3), as.raw(c(k, k)), complex(real = c(1, 2)),
    fuzz_bad_shape("int"), fuzz_any_value()
  ))
}

# A seed that is not a whole number in [0, 2^31): negative, NaN, infinite,
# fractional, beyond 2^31, 2^53 or 2^64, or of the wrong type or length.
fuzz_bad_seed <- function() {
  if (fuzz_chance(0.8)) {
    return(fuzz_pick(list(-1, -2^31, -1e300, NaN, NA_real_, NA_integer_, NA, Inf, -Inf,
                          0.5, -0.5, 2^31, 2^32 + 7, 2^53 + 2, 2^64, 1e300,
                          .Machine$double.xmax, 5e-324, -0, -.Machine$integer.max)))
  }
  fuzz_bad_shape("double")
}

fuzz_bad_string <- function() {
  if (fuzz_chance(0.7)) return(fuzz_pick(fuzz_strings()))
  fuzz_pick(list(character(0), c("strict", "strict"), c(NA_character_, "x"),
                 factor("strict"), list("strict"), 1, TRUE, NULL,
                 matrix("strict", 1, 1), fuzz_global_closure))
}

fuzz_bad_flag <- function() {
  fuzz_pick(list(NA, NA_integer_, NaN, 2L, -1, 0.5, 1e308, 1 + 1i, as.raw(0), "TRUE",
                 NA_character_, NULL, logical(0), c(TRUE, FALSE), list(TRUE),
                 fuzz_global_closure))
}
