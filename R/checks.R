# Argument checks of the exported functions: cheap tests that R can make before
# calling a routine, each stopping with a message that names the argument. The
# error's call is the exported function's call, not the checker's.

arg_error <- function(message, call) {
  stop(simpleError(message, call))
}

# A design of create_design(), augment_design() or optimize_design() as its
# points, and a data frame of numbers (from expand.grid() or read.csv()) as its
# matrix; anything else as given, for the checks to judge.
design_classes <- c("vorka_design", "vorka_augmented", "vorka_optimized")
design_points <- function(x) {
  if (inherits(x, design_classes)) return(x$design)
  if (is.data.frame(x) && length(x) > 0 && all(vapply(x, is.numeric, TRUE))) {
    return(data.matrix(x))
  }
  x
}

check_design_matrix <- function(x, arg, call = sys.call(-1)) {
  other <- if (is.data.frame(x)) which(!vapply(x, is.numeric, TRUE))[1] else NA
  if (!is.na(other)) {
    arg_error(sprintf(paste("`%s` must be a numeric matrix or a data frame of numbers;",
                            "its column %s is %s."),
                      arg, if (is.null(names(x))) other else sprintf("\"%s\"", names(x)[other]),
                      describe_value(x[[other]])), call)
  }
  if (!is.matrix(x) || !is.numeric(x)) {
    arg_error(sprintf("`%s` must be a numeric matrix.", arg), call)
  }
  if (nrow(x) == 0 || ncol(x) == 0) {
    arg_error(sprintf("`%s` must have at least one row and one column.", arg), call)
  }
}

check_qmc_matrix <- function(qmc, design, call = sys.call(-1)) {
  # A data frame still here has a column that is not numbers; the message names it.
  if (is.data.frame(qmc)) check_design_matrix(qmc, "qmc", call)
  if (!is.matrix(qmc) || !is.numeric(qmc)) {
    arg_error("`qmc` must be a numeric matrix.", call)
  }
  if (ncol(qmc) != ncol(design)) {
    arg_error(sprintf("`qmc` must have as many columns as `design` (%d, not %d).",
                      ncol(design), ncol(qmc)), call)
  }
  check_column_order(qmc, "qmc", colnames(design), "`design`", call)
}

# Stops when `x` (the argument `arg`) names its columns as the design's are named
# (`design_names`, those of `named_by`) but in another order: columns are taken by
# position, so a value would go to the wrong input. Other names (such as
# expand.grid()'s Var1, Var2) are x's own and give way to the design's.
check_column_order <- function(x, arg, design_names, named_by, call) {
  given <- colnames(x)
  if (is.null(given) || is.null(design_names) || length(given) != length(design_names)) {
    return(invisible())
  }
  if (any(given %in% design_names & given != design_names)) {
    arg_error(sprintf(paste("The columns of `%s` (%s) are named as those of %s (%s)",
                            "in another order; give the columns of `%s` in that order."),
                      arg, paste(given, collapse = ", "), named_by,
                      paste(design_names, collapse = ", "), arg), call)
  }
}

# A score over no qmc points would be that of no place at all.
check_qmc_rows <- function(qmc, call = sys.call(-1)) {
  if (nrow(qmc) == 0) arg_error("`qmc` must have at least one row.", call)
}

is_single_number <- function(x) {
  is.numeric(x) && length(x) == 1 && !is.na(x) && is.finite(x)
}

check_positive <- function(x, arg, call = sys.call(-1)) {
  if (!is_single_number(x) || x <= 0) {
    arg_error(sprintf("`%s` must be a single positive finite number.", arg), call)
  }
}

check_nonnegative <- function(x, arg, call = sys.call(-1)) {
  if (!is_single_number(x) || x < 0) {
    arg_error(sprintf("`%s` must be a single non-negative finite number.", arg), call)
  }
}

# A whole number that fits R's integer type, at least `lowest`.
check_count <- function(x, arg, lowest = 0, call = sys.call(-1)) {
  if (!is_single_number(x) || x != round(x) || x < lowest) {
    arg_error(sprintf("`%s` must be a single whole number of at least %d.", arg, lowest),
              call)
  }
  # Counts travel to the routines as R integers.
  if (x > .Machine$integer.max) {
    arg_error(sprintf("`%s` must be at most %s.", arg, count_text(.Machine$integer.max)),
              call)
  }
}

check_flag <- function(x, arg, call = sys.call(-1)) {
  if (!is.logical(x) || length(x) != 1 || is.na(x)) {
    arg_error(sprintf("`%s` must be TRUE or FALSE.", arg), call)
  }
}

check_finite <- function(x, arg, call = sys.call(-1)) {
  if (!all(is.finite(x))) {
    arg_error(sprintf("`%s` must contain only finite values (no NA, NaN or Inf).", arg),
              call)
  }
}

# `x` (already a single number) at most `bound`, described as `bound_text`.
check_at_most <- function(x, bound, arg, bound_text, call = sys.call(-1)) {
  if (x > bound) {
    arg_error(sprintf("`%s` must be at most %s = %s, not %s.", arg, bound_text,
                      format(bound), format(x)), call)
  }
}

check_whole <- function(x, arg, call = sys.call(-1)) {
  if (!is_single_number(x) || x != round(x)) {
    arg_error(sprintf("`%s` must be a single whole number.", arg), call)
  }
  if (abs(x) > .Machine$integer.max) {
    arg_error(sprintf("`%s` must lie between -%s and %s.", arg,
                      count_text(.Machine$integer.max), count_text(.Machine$integer.max)),
              call)
  }
}

# The kernel scale that suits n points in the unit cube [0, 1]^d: the kernel's
# half-width sqrt(beta) is half the typical spacing n^(-1/d) of n points.
default_beta <- function(n, d) {
  (n^(-1 / d) / 2)^2
}

# The default scale is for points in the unit cube; q_score() and
# augment_design() warn when their points are not. Points in their own units (a
# design's `design` and qmc points drawn in its box) would be scored with a kernel
# far narrower than their spacing, or, in a narrow box, so wide that the column
# hardly counts: the qmc points span more than twice the cube in a column, or
# (enough of them to tell) under a twentieth of it. Design points and qmc points
# in different units (a design in its box on unit-cube points, or the other way
# round) give scores of nothing: in some column most design points lie farther
# outside the qmc points' range than its width. Non-finite values do not count.
warn_default_scale <- function(design, qmc, call) {
  if (nrow(qmc) == 0 || ncol(qmc) != ncol(design)) return(invisible())
  ranges <- apply(qmc, 2, function(v) {
    v <- v[is.finite(v)]
    if (length(v) == 0) c(NA_real_, NA_real_) else range(v)
  })
  spans <- ranges[2, ] - ranges[1, ]
  enough <- nrow(qmc) >= 16
  wide <- which(spans > 2)
  narrow <- which(spans > 0 & spans < 0.05 & enough)
  if (length(wide) > 0 || length(narrow) > 0) {
    column <- if (length(wide) > 0) wide[which.max(spans[wide])] else narrow[1]
    warning(simpleWarning(sprintf(paste(
      "The qmc points span %s%s in %s, and the default `beta` suits points in the",
      "unit cube: score points mapped to it (a design's `unit`), or give `beta` in these",
      "units (a unit-cube scale times each column's squared width, one per column)."),
      if (spans[column] > 2) "" else "only ", format(spans[column], digits = 3),
      column_label(qmc, column)), call))
  }
  if (nrow(design) < 2 || !enough || anyNA(spans)) return(invisible())
  away <- sweep(design, 2, ranges[1, ] - spans, "<") | sweep(design, 2, ranges[2, ] + spans, ">")
  column <- which(colMeans(away, na.rm = TRUE) > 0.5 & spans > 0)[1]
  if (is.na(column)) return(invisible())
  shown <- function(x) format(x, digits = 3)
  values <- design[is.finite(design[, column]), column]
  warning(simpleWarning(sprintf(paste(
    "Most design points lie outside the range of the qmc points in %s (%s to %s; the",
    "qmc points %s to %s): give both in the same units (a design's `unit` with",
    "qmc points in the unit cube)."), column_label(design, column), shown(min(values)),
    shown(max(values)), shown(ranges[1, column]), shown(ranges[2, column])), call))
}

# "column 3 (temp)", or "column 3" when the column has no name.
column_label <- function(x, column) {
  name <- colnames(x)[column]
  sprintf("column %d%s", column,
          if (is.null(name) || !nzchar(name)) "" else sprintf(" (%s)", name))
}

# As match.arg(): the default (every choice) selects the first, and a unique
# abbreviation its choice; the error names the argument and the exported call.
check_choice <- function(x, choices, arg, call = sys.call(-1)) {
  if (identical(x, choices)) return(choices[1])
  chosen <- if (is.character(x) && length(x) == 1) pmatch(x, choices) else NA
  if (is.na(chosen)) {
    arg_error(sprintf("`%s` must be %s.", arg,
                      paste0("\"", choices, "\"", collapse = " or ")), call)
  }
  choices[chosen]
}

# A kernel width: one positive finite number, or one per column of d.
check_widths <- function(beta, d, call = sys.call(-1)) {
  if (length(beta) == 1) return(check_positive(beta, "beta", call = call))
  if (!is.numeric(beta) || length(beta) != d || anyNA(beta) || any(!is.finite(beta)) ||
      any(beta <= 0)) {
    arg_error(sprintf(paste("`beta` must be a single positive finite number or %d of",
                            "them, one per column."), d), call)
  }
}
