# The robustness suite's routine table, call generator and call checker.
#
# A generated call is mostly valid: a scenario (d columns, n design rows, m qmc
# rows) fixes a valid value for every argument, then one or two arguments are
# replaced by wrong ones, so that most calls get past conversion and validation
# into the computations. Some calls are built from values of any type instead.

# The C++ exception types whose conditions may reach R; every routine error must
# carry c(type, "C++Error", "error", "condition") with one of these types.
vorka_error_types <- c(
  "Rcpp::exception", "Rcpp::not_compatible", "Rcpp::not_a_matrix", "std::runtime_error",
  "std::out_of_range", "std::logic_error", "std::length_error", "std::bad_alloc"
)

# Default seed and number of calls per routine; VORKA_FUZZ_SEED and VORKA_FUZZ_N
# override them, e.g. to replay a failure or to run a longer search.
fuzz_seed <- function() as.integer(Sys.getenv("VORKA_FUZZ_SEED", "20240611"))
fuzz_n <- function() as.integer(Sys.getenv("VORKA_FUZZ_N", "400"))

# The R integer an int argument converts to, or NULL when it does not convert
# (wrong type or length): doubles truncate toward zero, and NA, NaN or a value
# outside the 32-bit range become NA_integer_, which native code sees as -2^31.
fuzz_as_native_int <- function(x) {
  convertible <- c("logical", "integer", "double", "complex", "raw")
  if (length(x) != 1 || !(typeof(x) %in% convertible)) return(NULL)
  v <- switch(typeof(x), complex = Re(x), raw = as.numeric(as.integer(x)),
              as.numeric(unclass(x)))
  if (is.na(v) || abs(v) >= 2^31) return(-2^31)
  trunc(v)
}

# Whether an argument converts to a matrix, and its row count if it does, else NULL.
fuzz_is_matrix <- function(x) {
  typeof(x) %in% c("logical", "integer", "double", "complex", "raw") && length(dim(x)) == 2
}
fuzz_rows <- function(x) if (fuzz_is_matrix(x)) nrow(x) else NULL

# The row numbers a vector of rows converts to, as doubles, or NULL when it does
# not convert. The conversion to 32-bit unsigned integers keeps the low 32 bits
# of the number truncated toward zero (g++ on x86-64), so 2^32 + 3 reads as row 3
# and -1 as 2^32 - 1; NA and NaN, and numbers beyond 2^63, read as 0 (an
# integer NA as 2^31).
fuzz_as_native_rows <- function(x) {
  v <- switch(typeof(x), logical = , integer = , double = as.numeric(unclass(x)),
              complex = Re(x), raw = as.numeric(as.integer(x)), NULL)
  if (is.null(v)) return(NULL)
  if (is.integer(x) || is.logical(x)) v[is.na(v)] <- -2^31
  v <- trunc(v)
  v[is.na(v) | abs(v) >= 2^63] <- 0
  v %% 2^32
}

# Largest row count a call may derive from its int arguments in the default
# suite. Beyond it (or below 0, which native code reads as a huge unsigned size)
# a routine that sizes its workspace before checking could allocate gigabytes;
# such calls belong to the guarded size test, not to the default run.
fuzz_size_bound <- 256

fuzz_size_ok <- function(...) {
  sizes <- c(...)
  all(sizes >= 0 & sizes <= fuzz_size_bound)
}

# Augmentation: the engine holds n + n_add rows.
augment_sizes_ok <- function(args) {
  n <- fuzz_rows(args[[1]])
  n_add <- fuzz_as_native_int(args[[3]])
  if (is.null(n) || is.null(n_add)) return(TRUE)
  fuzz_size_ok(n + n_add)
}

# Optimisation: (n_shifts + 1) n rows of expanded design, and in the strict mode
# an engine of (n_shifts + 1) n_points rows in blocks of n_points. In the standard
# mode n_points only sets beta, the factorial window base and the loop bounds, so
# its 32-bit limits stay in the default suite there.
opt_sizes_ok <- function(args) {
  n <- fuzz_rows(args[[2]])
  n_shifts <- fuzz_as_native_int(args[[3]])
  n_points <- fuzz_as_native_int(args[[4]])
  if (is.null(n) || is.null(n_shifts) || is.null(n_points)) return(TRUE)
  mode <- args[[8]]
  strict <- is.character(mode) && length(mode) == 1 && identical(as.vector(mode), "strict")
  fuzz_size_ok(n_shifts + 1, (n_shifts + 1) * n,
               if (strict) c(n_points, (n_shifts + 1) * n_points))
}

# Exchange and maximin searches: their work grows with the number of candidates,
# which the default suite keeps small (zero and negative counts included).
search_sizes_ok <- function(position) {
  function(args) {
    candidates <- fuzz_as_native_int(args[[position]])
    is.null(candidates) || candidates <= fuzz_size_bound
  }
}

q_result <- c("log_values", "log_Q", "Q", "normalized_Q")
opt_result <- c("design", "log_Q", "device")
augment_result <- c("design", "device")
q_kinds <- c("qmc", "design", "alpha", "beta", "nugget")
opt_kinds <- c("qmc", "design", "n_shifts", "n_points", "shift", "swap_width",
               "swap_block", "mode", "nugget")
augment_kinds <- c("design", "qmc", "n_add", "beta", "nugget")
# Rcpp converts an argument declared const (a matrix, `const double`, `const
# std::string&`) when the routine is entered, in declaration order, and any other
# scalar when the implementing function is called, which g++ does right to left.
opt_order <- c(8, 9, 7, 6, 5, 4, 3)

# One row per registered routine: its name, arity, the kind of each argument (which
# says how to generate it, and which arguments are matrices, vectors or strings),
# the order in which its arguments after the matrices are converted, the names of
# a successful result (NULL: not a list), an optional check of a successful
# result's contents, an optional test that the call's sizes are small enough for
# the default suite.
fuzz_routines <- list(
  list(name = "Q_score_cpu_rcpp", arity = 5, kinds = q_kinds, order = c(3, 4, 5),
       result = q_result, check = function(res, args) check_q_score(res, args[[1]])),
  list(name = "soft_opt_cpu_rcpp", arity = 9, kinds = opt_kinds, order = opt_order,
       result = opt_result, check = function(res, args) check_opt(res, args),
       sizes_ok = opt_sizes_ok),
  list(name = "soft_augment_cpu_rcpp", arity = 5, kinds = augment_kinds, order = c(5, 4, 3),
       result = augment_result, check = function(res, args) check_augment(res, args),
       sizes_ok = augment_sizes_ok),
  list(name = "soft_backend_capabilities_rcpp", arity = 1, kinds = "flag", order = 1,
       result = c("cpu", "metal", "cuda")),
  list(name = "soft_q_metal_rcpp", arity = 6, kinds = c(q_kinds, "metal_arg"),
       order = c(6, 5, 4, 3), result = q_result),
  list(name = "soft_q_cuda_rcpp", arity = 5, kinds = q_kinds, order = c(5, 4, 3),
       result = q_result),
  list(name = "soft_opt_metal_rcpp", arity = 10, kinds = c(opt_kinds, "metal_arg"),
       order = c(10, 9, 8, 7, 6, 5, 4, 3), result = opt_result),
  list(name = "soft_opt_cuda_rcpp", arity = 9, kinds = opt_kinds,
       order = c(9, 8, 7, 6, 5, 4, 3), result = opt_result),
  list(name = "soft_augment_metal_backend_rcpp", arity = 6,
       kinds = c(augment_kinds, "metal_arg"), order = c(6, 5, 4, 3), result = augment_result),
  list(name = "soft_augment_cuda_backend_rcpp", arity = 5, kinds = augment_kinds,
       order = c(5, 4, 3), result = augment_result),
  # The progress callback (position 6) is taken as it is: it never fails to convert.
  list(name = "augment_design_cpu_rcpp", arity = 6, kinds = c(augment_kinds, "progress"),
       order = c(5, 4, 3), result = c("design", "added", "log_values", "log_Q", "device"),
       check = function(res, args) check_augment_report(res, args),
       sizes_ok = augment_sizes_ok),
  list(name = "optimize_design_cpu_rcpp", arity = 9, kinds = opt_kinds, order = opt_order,
       result = c("design", "expanded", "log_Q", "exchanges", "device"),
       check = function(res, args) check_opt_report(res, args), sizes_ok = opt_sizes_ok),
  list(name = "design_exchange_cpu_rcpp", arity = 12,
       kinds = c("design", "qmc", "free_rows", "beta", "nugget", "candidates",
                 "tail_points", "min_gain", "flag", "seed", "threads", "seconds"),
       order = 3:12, result = c("design", "log_Q", "objective", "accepted", "trace",
                                "log_values", "out_of_time"),
       check = function(res, args) check_search(res, args, 3, 6, 6, "log_Q"),
       sizes_ok = search_sizes_ok(6)),
  list(name = "design_swap_log_values_cpu_rcpp", arity = 7,
       kinds = c("design", "qmc", "beta", "nugget", "column", "row", "row"),
       order = 3:7, result = NULL, check = function(res, args) check_swap_values(res, args)),
  list(name = "design_maximin_cpu_rcpp", arity = 5,
       kinds = c("design", "free_rows", "candidates", "power", "seed"),
       order = 2:5, result = c("design", "phi", "accepted", "trace"),
       check = function(res, args) check_search(res, args, 2, 3, 5, "phi"),
       sizes_ok = search_sizes_ok(3)),
  list(name = "design_move_search_cpu_rcpp", arity = 15,
       kinds = c("design", "qmc", "qmc", "free_rows", "beta", "nugget", "candidates",
                 "tail_points", "min_gain", "min_gain", "candidates", "seed", "seconds",
                 "threads", "flag"),
       order = 4:15,
       result = c("design", "objective", "log_Q", "fill", "min_distance", "accepted",
                  "passes", "out_of_time", "trace"),
       check = function(res, args) check_move_search(res, args),
       sizes_ok = function(args) search_sizes_ok(7)(args) && search_sizes_ok(11)(args)),
  list(name = "design_move_log_values_cpu_rcpp", arity = 6,
       kinds = c("design", "qmc", "beta", "nugget", "row", "point"),
       order = 3:5, result = NULL, check = function(res, args) check_swap_values(res, args)),
  list(name = "design_imse_cpu_rcpp", arity = 11,
       kinds = c("design", "free_rows", "widths", "nugget", "candidates", "quantile", "boost",
                 "seed", "threads", "seconds", "progress"),
       order = 2:10,
       result = c("design", "log_imse", "accepted", "spread_swaps", "out_of_time", "trace"),
       check = function(res, args) check_search(res, args, 2, 5, 5, "log_imse"),
       sizes_ok = search_sizes_ok(5)),
  list(name = "design_smooth_fill_cpu_rcpp", arity = 2,
       kinds = c("qmc", "fill_power"), order = 2, result = NULL,
       check = function(res, args) check_fills(res, ncol(args[[1]]))),
  list(name = "design_tried_fills_cpu_rcpp", arity = 4,
       kinds = c("qmc", "design", "others", "fill_power"), order = 3:4,
       result = NULL, check = function(res, args) check_fills(res, nrow(args[[2]]))),
  list(name = "design_move_model_cpu_rcpp", arity = 5,
       kinds = c("design", "qmc", "beta", "nugget", "threads"), order = 3:5, result = NULL,
       check = function(res, args) if (typeof(res) != "externalptr") "not a model"),
  list(name = "design_move_model_try_cpu_rcpp", arity = 4,
       kinds = c("move_model", "row", "point", "floor"), order = c(2, 4), result = NULL,
       check = function(res, args) if (!is_scalar_double(res)) "not one number"),
  list(name = "design_q_score_cpu_rcpp", arity = 5,
       kinds = c("qmc", "design", "beta", "nugget", "threads"), order = 3:5,
       result = c("log_values", "log_Q"),
       check = function(res, args) check_q_score(res, args[[1]]))
)

# A kept move model of the scenario's design and qmc points, made afresh for
# every call (a call may move its rows).
fuzz_move_model <- function(s) {
  vorka_call("design_move_model_cpu_rcpp", s$design, s$qmc, 0.05, 1e-8, 1L)
}

fuzz_registered <- function(name) {
  paste0("_VORKA_", name) %in% names(getDLLRegisteredRoutines("VORKA")$.Call)
}

# ---- Checks of successful results --------------------------------------------

is_scalar_double <- function(x) is.double(x) && length(x) == 1 && is.null(attributes(x))

# A Q score: an m x 1 matrix without NaN whose minimum is log Q.
check_q_score <- function(res, qmc) {
  lv <- res$log_values
  if (!is.double(lv) || !identical(dim(lv), c(nrow(qmc), 1L))) return("log_values shape")
  if (!all(vapply(res[-1], is_scalar_double, TRUE))) return("scalar results")
  if (anyNA(lv) || anyNA(unlist(res[-1]))) return("NaN in a successful Q score")
  if (!identical(res$log_Q, min(lv))) return("log_Q is not the minimum log value")
  NULL
}

# An optimised design: (n_shifts + 1) n rows of d columns, a log Q that is not
# NaN (a NaN score must not win the search), and +Inf only without qmc points.
check_opt <- function(res, args) {
  design <- args[[2]]
  # The strict chain always holds the design and its column-0 shift, so with
  # n_shifts 0 (possible when n_points exceeds the rows) it still has 2 n rows.
  blocks <- fuzz_as_native_int(args[[3]]) + 1
  if (identical(as.vector(args[[8]]), "strict")) blocks <- max(blocks, 2)
  rows <- blocks * nrow(design)
  expected_dim <- as.integer(c(rows, ncol(design)))
  if (!is.double(res$design) || !identical(dim(res$design), expected_dim)) {
    return("design shape")
  }
  if (!is_scalar_double(res$log_Q) || is.nan(res$log_Q)) return("log_Q is NaN")
  if (res$log_Q == Inf && nrow(args[[1]]) > 0) return("log_Q is +Inf with qmc points")
  if (!identical(res$device, "CPU")) return("device")
  NULL
}

# The optimisation's report: its expanded design as check_opt expects, the
# design itself of the starting shape, and a whole number of exchanges.
check_opt_report <- function(res, args) {
  problem <- check_opt(list(design = res$expanded, log_Q = res$log_Q,
                            device = res$device), args)
  if (!is.null(problem)) return(problem)
  if (!is.double(res$design) || !identical(dim(res$design), dim(args[[2]]))) {
    return("improved design shape")
  }
  if (!is_scalar_double(res$exchanges) || res$exchanges < 0 ||
      res$exchanges != round(res$exchanges)) {
    return("exchanges")
  }
  NULL
}

# The augmentation's report: the grown design as check_augment expects, whose
# added rows are the reported qmc rows, and one log value per qmc row.
check_augment_report <- function(res, args) {
  problem <- check_augment(res, args)
  if (!is.null(problem)) return(problem)
  qmc <- args[[2]]
  suppressWarnings(storage.mode(qmc) <- "double")
  n <- nrow(args[[1]])
  if (!is.integer(res$added) || !identical(
    res$design[n + seq_along(res$added), , drop = FALSE],
    unname(qmc[res$added, , drop = FALSE]))) {
    return("added rows are not the reported qmc rows")
  }
  if (!is.double(res$log_values) || !identical(dim(res$log_values), c(nrow(qmc), 1L))) {
    return("log_values shape")
  }
  if (!is_scalar_double(res$log_Q)) return("log_Q")
  NULL
}

# An exchange or maximin search: the design keeps its shape, its rows outside
# free_rows and every column's values (a swap exchanges two entries of one
# column); the trace has one row per candidate, naming a column and two free
# rows, with its acceptance flag in column `kept_column` summing to `accepted`.
# `rows_at` and `candidates_at` are the positions of those arguments, `score` the
# name of the scalar score.
check_search <- function(res, args, rows_at, candidates_at, kept_column, score) {
  design <- args[[1]]
  suppressWarnings(storage.mode(design) <- "double")
  design <- unname(design)
  out <- res$design
  if (!is.double(out) || !identical(dim(out), dim(design))) return("design shape")
  free <- fuzz_as_native_rows(args[[rows_at]])
  fixed <- setdiff(seq_len(nrow(design)), free)
  if (!identical(out[fixed, , drop = FALSE], design[fixed, , drop = FALSE])) {
    return("rows outside free_rows changed")
  }
  for (c in seq_len(ncol(design))) {
    if (!identical(sort(out[, c], na.last = TRUE), sort(design[, c], na.last = TRUE))) {
      return(sprintf("column %d lost or gained a value", c))
    }
  }
  trace <- res$trace
  candidates <- max(fuzz_as_native_int(args[[candidates_at]]), 0)
  # A search that ran out of time decided fewer candidates.
  rows_ok <- if (isTRUE(res$out_of_time)) nrow(trace) <= candidates else nrow(trace) == candidates
  if (!is.double(trace) || ncol(trace) != kept_column || !rows_ok) return("trace shape")
  if (!all(trace[, 1] %in% seq_len(ncol(design))) || !all(trace[, 2:3] %in% free)) {
    return("trace names a column or a row outside the design's free rows")
  }
  kept <- trace[, kept_column]
  if (!all(kept %in% c(0, 1)) || !identical(res$accepted, as.integer(sum(kept)))) {
    return("accepted swaps")
  }
  if (!is_scalar_double(res[[score]])) return(score)
  NULL
}

# A move search: the design keeps its shape and its rows outside free_rows, and
# every row it changed is an allowed row; the trace names free rows and allowed
# rows, its acceptance flags summing to `accepted`.
check_move_search <- function(res, args) {
  design <- args[[1]]
  allowed <- args[[2]]
  suppressWarnings(storage.mode(design) <- storage.mode(allowed) <- "double")
  design <- unname(design)
  out <- res$design
  if (!is.double(out) || !identical(dim(out), dim(design))) return("design shape")
  free <- fuzz_as_native_rows(args[[4]])
  fixed <- setdiff(seq_len(nrow(design)), free)
  if (!identical(out[fixed, , drop = FALSE], design[fixed, , drop = FALSE])) {
    return("rows outside free_rows changed")
  }
  key <- function(m) apply(m, 1, function(r) paste(sprintf("%a", r), collapse = ","))
  changed <- which(key(out) != key(design))
  if (!all(key(out[changed, , drop = FALSE]) %in% key(unname(allowed)))) {
    return("a moved row is not an allowed point")
  }
  trace <- res$trace
  if (!is.double(trace) || ncol(trace) != 5) return("trace shape")
  if (!all(trace[, 1] %in% free) || !all(trace[, 2] %in% seq_len(nrow(allowed)))) {
    return("trace names a row outside free_rows or a point outside allowed")
  }
  kept <- trace[, 5]
  if (!all(kept %in% c(0, 1)) || !identical(res$accepted, as.integer(sum(kept)))) {
    return("accepted moves")
  }
  if (!all(vapply(res[c("objective", "log_Q", "fill", "min_distance")], is_scalar_double,
                  TRUE))) {
    return("scalar results")
  }
  NULL
}

# Smoothed fills: `count` finite numbers of at least 0.
check_fills <- function(res, count) {
  if (!is.double(res) || length(res) != count) return("one fill per column or try")
  if (!all(is.finite(res) & res >= 0)) return("a fill that is not a finite distance")
  NULL
}

# The log values after a swap: one per qmc point, or NULL when the update's 2 x 2
# systems are not positive definite.
check_swap_values <- function(res, args) {
  if (is.null(res)) return(NULL)
  m <- fuzz_rows(args[[2]])
  if (!is.double(res) || !identical(dim(res), c(1L, m))) return("log values shape")
  NULL
}

# An augmented design: the starting rows bit for bit, then n_add rows of qmc.
check_augment <- function(res, args) {
  design <- args[[1]]
  qmc <- args[[2]]
  n <- nrow(design)
  n_add <- fuzz_as_native_int(args[[3]])
  out <- res$design
  if (!is.double(out) || !identical(dim(out), as.integer(c(n + n_add, ncol(design))))) {
    return("design shape")
  }
  suppressWarnings(storage.mode(design) <- storage.mode(qmc) <- "double")
  if (!identical(out[seq_len(n), , drop = FALSE], unname(design))) {
    return("starting rows changed")
  }
  # Every added row is a qmc row, and no qmc row is added twice (qmc may repeat rows).
  # Exact text of each row; the prefix keeps rows of zero columns from being "".
  key <- function(m) {
    row_key <- function(i) paste(c("row", sprintf("%a", m[i, ])), collapse = ",")
    vapply(seq_len(nrow(m)), row_key, "")
  }
  added <- table(key(out[n + seq_len(n_add), , drop = FALSE]))
  available <- table(key(qmc))[names(added)]
  if (anyNA(available) || any(added > available)) return("added rows are not qmc rows")
  if (!identical(res$device, "CPU")) return("device")
  NULL
}

# ---- Call generation -----------------------------------------------------------

fuzz_scenario <- function() {
  d <- sample(1:4, 1)
  n <- sample(1:8, 1)
  m <- sample(1:8, 1)
  list(d = d, n = n, m = m, design = fuzz_unit_matrix(n, d), qmc = fuzz_unit_matrix(m, d))
}

# A valid value of `kind` in scenario `s`, now and then of another type that
# converts to the same value.
fuzz_good_value <- function(kind, s) {
  value <- switch(kind,
    qmc = s$qmc,
    design = s$design,
    alpha = fuzz_pick(c(1, 1, 0.5, 2, 3.7)),
    beta = fuzz_pick(c(0.05, 0.2, 1, 1 / (2 * s$n)^2)),
    widths = fuzz_pick(list(rep(1.2, s$d), stats::runif(s$d, 0.05, 2))),
    quantile = fuzz_pick(c(0, 0.95, 0.5, 1)),
    boost = fuzz_pick(c(1, 1, 1.5, 4)),
    nugget = fuzz_pick(c(0, 0, 1e-10, 1e-6, 0.01)),
    shift = fuzz_pick(c(0.1, 0.25, 0, 0.5)),
    n_shifts = sample(0:s$d, 1),
    n_points = s$n,
    swap_width = fuzz_pick(c(-1L, seq_len(s$d + 1) - 1L)),
    swap_block = fuzz_pick(c(-1L, 0L, 0L, 1L)),
    n_add = sample(0:s$m, 1),
    mode = fuzz_pick(c("strict", "strict", "", "standard")),
    metal_arg = fuzz_pick(c("", "default", "gpu0")),
    flag = fuzz_chance(0.5),
    progress = fuzz_pick(list(NULL, fuzz_global_closure)),
    free_rows = if (s$n >= 2) sample(s$n, sample(2:s$n, 1)) else 1L,
    candidates = sample(0:24, 1),
    tail_points = sample(s$m + 1, 1),
    min_gain = fuzz_pick(c(0, 0, 1e-3, 0.05)),
    power = fuzz_pick(c(50, 50, 2, 15, 1)),
    seed = fuzz_pick(c(0, 1, floor(stats::runif(1) * 2^31), 2^31 - 1)),
    threads = fuzz_pick(c(1L, 1L, 2L, 3L, .Machine$integer.max)),
    seconds = fuzz_pick(c(Inf, Inf, 1e6, 0)),
    column = sample(s$d, 1),
    row = sample(s$n, 1),
    point = fuzz_unit_matrix(1, s$d),
    others = stats::runif(s$m, 0, 0.5),
    fill_power = fuzz_pick(c(64L, 64L, 2L, 8L)),
    move_model = fuzz_move_model(s),
    floor = fuzz_pick(c(-Inf, -Inf, -5, 0, Inf))
  )
  counts <- c("n_shifts", "n_points", "swap_width", "swap_block", "n_add", "candidates",
              "tail_points", "column", "row", "threads", "fill_power")
  if (kind == "free_rows" && fuzz_chance(0.2)) {
    value <- as.double(value)  # doubles convert to row numbers too
  } else if (kind %in% counts) {
    # Now and then a fractional double, which converts by truncation toward zero.
    value <- if (fuzz_chance(0.1)) value + 0.5 * sign(value) else as.integer(value)
  } else if (kind %in% c("alpha", "beta", "nugget", "shift", "min_gain", "power", "seed",
                         "quantile", "boost", "seconds", "floor") &&
             fuzz_chance(0.05) && is.finite(value) && value == round(value)) {
    value <- as.integer(value)
  }
  value
}

fuzz_bad_value <- function(kind, s) {
  switch(kind,
    qmc = fuzz_bad_matrix(s$m, s$d),
    point = fuzz_bad_matrix(1, s$d),
    design = fuzz_bad_matrix(s$n, s$d),
    alpha = , beta = , nugget = , shift = , min_gain = , power = , quantile = ,
    boost = , seconds = , floor = fuzz_bad_double(),
    # A pointer that holds nothing, a model saved and restored (its pointer is
    # then NULL), or any value.
    move_model = fuzz_pick(list(new("externalptr"),
                                unserialize(serialize(fuzz_move_model(s), NULL)),
                                fuzz_any_value())),
    widths = if (fuzz_chance(0.5)) fuzz_bad_double() else c(stats::runif(s$d), fuzz_bad_double()),
    n_shifts = , n_points = , swap_width = , swap_block = , n_add = , candidates = ,
    tail_points = , threads = fuzz_bad_int(s$n),
    fill_power = if (fuzz_chance(0.5)) fuzz_pick(c(0L, 1L, 3L, 48L, -64L)) else fuzz_bad_int(s$n),
    others = if (fuzz_chance(0.5)) c(stats::runif(s$m), fuzz_bad_double())
             else -stats::runif(s$m),
    column = fuzz_bad_index(s$d),
    row = fuzz_bad_index(s$n),
    free_rows = fuzz_bad_rows(s$n),
    seed = fuzz_bad_seed(),
    mode = , metal_arg = fuzz_bad_string(),
    flag = fuzz_bad_flag(),
    progress = fuzz_any_value()
  )
}

# The seed of call i of routine row r: a call can be regenerated on its own.
# Chained multiplicative (Lehmer) steps, exact in doubles, so that neighbouring
# seeds give unrelated calls rather than the same calls shifted by one.
fuzz_call_seed <- function(seed, r, i) {
  lehmer <- function(x) (x * 48271) %% 2147483647
  lehmer(lehmer(lehmer(seed %% 2147483647 + 1) + r) + i)
}

# The arguments of call i of routine row r under `seed`.
fuzz_generate <- function(row, r, i, seed) {
  set.seed(fuzz_call_seed(seed, r, i))
  s <- fuzz_scenario()
  if (fuzz_chance(0.1)) return(lapply(row$kinds, function(k) fuzz_any_value()))
  args <- lapply(row$kinds, fuzz_good_value, s = s)
  n_bad <- sample(0:2, 1, prob = c(0.15, 0.6, 0.25))
  for (p in sample(seq_along(row$kinds), min(n_bad, length(row$kinds)))) {
    bad <- fuzz_bad_value(row$kinds[[p]], s)
    args[p] <- list(bad)  # keeps a NULL as an element
  }
  args
}

# ---- Running and checking one call ---------------------------------------------

# Replays call i of routine `name`: regenerates its arguments, prints them and
# returns them (run the call with do.call(vorka_call, c(list(name), args))).
fuzz_replay <- function(name, i, seed = fuzz_seed()) {
  r <- which(vapply(fuzz_routines, `[[`, "", "name") == name)
  args <- fuzz_generate(fuzz_routines[[r]], r, i, seed)
  cat(fuzz_deparse(args), sep = "\n")
  invisible(args)
}

# Exact text of the arguments: doubles in hexadecimal, so a replay is bit for bit.
fuzz_deparse <- function(args) {
  suppressWarnings(deparse(args, control = c("all", "hexNumeric")))
}

# Runs one call and returns NULL when it behaved, else a sentence saying how it
# misbehaved. The very objects in `args` are passed (not copies), so a write
# through a matrix read in place shows in their serialization. `allowed` are the
# exception types an error may carry.
# An argument's serialization; a function (a progress callback) by its formals
# and body, since R compiles a closure to bytecode in place when it is called.
argument_snapshot <- function(arg) {
  serialize(if (is.function(arg)) list(formals(arg), body(arg)) else arg, NULL)
}

fuzz_check_call <- function(row, args, allowed = vorka_error_types) {
  before <- lapply(args, argument_snapshot)
  rng_before <- get0(".Random.seed", globalenv(), inherits = FALSE)
  outcome <- tryCatch(
    withCallingHandlers(
      list(value = do.call(vorka_call, c(list(row$name), args), quote = TRUE)),
      warning = function(w) invokeRestart("muffleWarning")  # R's coercion warnings
    ),
    error = function(e) list(error = e)
  )
  after <- lapply(args, argument_snapshot)
  changed <- which(!mapply(identical, before, after))
  if (length(changed) > 0) {
    return(sprintf("argument %s changed by the call", paste(changed, collapse = ", ")))
  }
  # No routine draws random numbers: the random-number scope must restore R's state.
  if (!identical(get0(".Random.seed", globalenv(), inherits = FALSE), rng_before)) {
    return("R's random-number state changed by the call")
  }
  if (!is.null(outcome$error)) return(fuzz_check_error(outcome$error, allowed))
  res <- outcome$value
  if (!is.null(row$result) && (!is.list(res) || !identical(names(res), row$result))) {
    return(sprintf("malformed result: %s", paste(deparse(names(res)), collapse = "")))
  }
  if (!is.null(row$check)) {
    problem <- row$check(res, args)
    if (!is.null(problem)) return(paste("bad result:", problem))
  }
  NULL
}

fuzz_check_error <- function(e, allowed = vorka_error_types) {
  cls <- class(e)
  msg <- conditionMessage(e)
  if (length(cls) != 4 || !(cls[1] %in% allowed) ||
      !identical(cls[-1], c("C++Error", "error", "condition"))) {
    return(sprintf("error of class %s: %s", paste(cls, collapse = "/"), msg))
  }
  if (!is.character(msg) || length(msg) != 1 || is.na(msg) || !nzchar(msg)) {
    return("error without a message")
  }
  NULL
}
