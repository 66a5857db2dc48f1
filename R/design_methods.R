# The "vorka_design" class: construction, and the methods that show a design
# and its quality (coverage, separation, one-dimensional spacing).

new_vorka_design <- function(...) {
  x <- list(...)
  x$maximin <- smallest_distance(x$unit)
  structure(x, class = "vorka_design")
}

# One kernel width, or one per column (the first six), as printed.
show_widths <- function(beta, digits = 4) {
  shown <- paste(sprintf("%.*g", digits, first_n(beta, 6)), collapse = ", ")
  if (length(beta) > 6) paste0(shown, ", ...") else shown
}

smallest_distance <- function(x) {
  if (nrow(x) < 2) return(NA_real_)
  min(stats::dist(x))
}

# Smallest gap between two sorted values of any one column.
smallest_spacing <- function(x) {
  if (nrow(x) < 2) return(NA_real_)
  min(apply(x, 2, function(v) min(diff(sort(v)))))
}

#' @export
as.matrix.vorka_design <- function(x, ...) x$design

# The runs as a table, for write.csv() and the model-fitting functions.
#' @export
as.data.frame.vorka_design <- function(x, row.names = NULL, optional = FALSE, ...) {
  as.data.frame(x$design, row.names = row.names, optional = optional, ...)
}

# The results of augment_design() and optimize_design() are their points too.
#' @export
as.matrix.vorka_augmented <- as.matrix.vorka_design
#' @export
as.data.frame.vorka_augmented <- as.data.frame.vorka_design
#' @export
as.matrix.vorka_optimized <- as.matrix.vorka_design
#' @export
as.data.frame.vorka_optimized <- as.data.frame.vorka_design

#' @export
print.vorka_design <- function(x, ...) {
  cat(sprintf("VORKA design: %s in %s\n", counted(nrow(x$design), "point"),
              counted(ncol(x$design), "dimension")))
  # (A log Q that rounds to zero from below shows as 0.0000, not -0.0000.)
  cat(sprintf("  log Q %.4f (on %s, beta %s); maximin distance %.4f (unit cube)\n",
              round(x$log_Q, 4) + 0, x$qmc_label, show_widths(x$beta), x$maximin))
  kept <- if (x$n_start > 0) sprintf("keeping %s", counted(x$n_start, "given row")) else ""
  best_of <- if (x$restarts > 1) sprintf(", best of %d restarts", x$restarts) else ""
  lowered <- if (identical(x$criterion, "imse") && !is.na(x$log_imse)) {
    sprintf(" lowering log IMSE to %.4f", x$log_imse)
  } else {
    ""
  }
  if (x$n_start == nrow(x$design)) {
    cat("  every row given as `start`: nothing was built\n")
  } else if (isTRUE(x$region_build)) {
    cat(sprintf("  built from allowed points%s, %s in %s%s%s%s\n",
                if (nzchar(kept)) paste0(", ", kept) else "",
                kept_of_made(x$accepted, x$made, "move", " from all starts"),
                counted(x$passes, "pass", "passes"),
                lowered, polished_text(x$polished %||% 0L, "them"), best_of))
  } else if (identical(x$criterion, "imse")) {
    cat(sprintf("  built from %s by %s%s%s\n",
                if (nzchar(kept)) paste("greedy growth", kept) else "a random Latin hypercube",
                counted(x$accepted, "swap"), lowered, best_of))
  } else {
    cat(sprintf(paste0("  built by %sgreedy growth, Latin-hypercube levels, %s in %s",
                       " and %s%s\n"),
                if (nzchar(kept)) paste0(kept, ", ") else "",
                kept_of_made(x$accepted, x$made, "exchange"),
                counted(x$passes, "pass", "passes"),
                counted(x$maximin_rounds, "maximin round"), best_of))
  }
  print_time_limit(x)
  invisible(x)
}

# "1 point", "3 points"; `number` as the count is shown ("4,096" by default).
counted <- function(k, noun, plural = paste0(noun, "s"), number = count_text(k)) {
  sprintf("%s %s", number, if (k == 1) noun else plural)
}

# "65 exchanges", or "0 exchanges (of 312 made)" when the design kept leaves out
# some that the search made: the validation set kept an earlier design (or, in a
# region, the build from another start).
kept_of_made <- function(kept, made, noun, from = "") {
  shown <- counted(kept, noun)
  if (is.null(made) || made <= kept) return(shown)
  sprintf("%s (of %s made%s)", shown, count_text(made), from)
}

# ", 3 rows polished off `what`", or nothing when no row was.
polished_text <- function(polished, what) {
  if (polished == 0) return("")
  sprintf(", %s polished off %s", counted(polished, "row"), what)
}

print_time_limit <- function(x) {
  if (!is.null(x$time_limit)) {
    cat(sprintf("  stopped at the time limit of %g s: the best design found by then\n",
                x$time_limit))
  }
}

#' @export
summary.vorka_design <- function(object, ...) {
  unit <- object$unit
  box <- rbind(lower = object$lower, upper = object$upper)
  colnames(box) <- colnames(object$design)
  structure(list(
    n = nrow(unit), d = ncol(unit), log_Q = object$log_Q, qmc_label = object$qmc_label,
    validation_log_Q = object$validation_log_Q, beta = object$beta,
    maximin = object$maximin, spacing = smallest_spacing(unit),
    near_face = mean(pmin(unit, 1 - unit) < 0.05),
    box = box, time_limit = object$time_limit,
    n_start = object$n_start, restarts = object$restarts, passes = object$passes,
    accepted = object$accepted, made = object$made, maximin_rounds = object$maximin_rounds,
    region_build = isTRUE(object$region_build), polished = object$polished %||% 0L,
    seconds = object$seconds, criterion = object$criterion %||% "coverage",
    log_imse = object$log_imse %||% NA_real_
  ), class = "summary.vorka_design")
}

#' @export
print.summary.vorka_design <- function(x, ...) {
  cat(sprintf("VORKA design: %s in %s%s\n", counted(x$n, "point"),
              counted(x$d, "dimension"),
              if (x$n_start > 0) sprintf(" (%d given)", x$n_start) else ""))
  cat("Quality in the unit cube:\n")
  cat(sprintf("  log Q                 %9.4f  on %s, beta %s\n", round(x$log_Q, 4) + 0,
              x$qmc_label, show_widths(x$beta)))
  if (identical(x$criterion, "imse")) {
    cat(sprintf("  log IMSE              %9.4f  at beta %s%s\n", x$log_imse,
                show_widths(x$beta),
                if (x$region_build) ", on the build's validation set" else ""))
  } else {
    cat(sprintf("  log Q (validation)    %9.4f  on the build's validation set\n",
                x$validation_log_Q))
  }
  cat(sprintf("  maximin distance      %9.4f\n", x$maximin))
  # A Latin hypercube's 1/n spacing is a target only for box builds.
  cat(sprintf("  smallest 1-D spacing  %9.4f%s\n", x$spacing,
              if (x$region_build) "" else sprintf("  (1/n = %.4f)", 1 / x$n)))
  cat(sprintf("  within 0.05 of a face %8.1f%%  of coordinates\n", 100 * x$near_face))
  restarts <- counted(x$restarts, "restart")
  if (x$region_build) {
    cat(sprintf("Build: %s%s, %s, %s%s, %.2f s\n",
                if (identical(x$criterion, "imse")) "criterion \"imse\", " else "",
                restarts, counted(x$passes, "pass", "passes"),
                kept_of_made(x$accepted, x$made, "move", " from all starts"),
                polished_text(x$polished, "the allowed points"), x$seconds))
  } else if (identical(x$criterion, "imse")) {
    cat(sprintf("Build: criterion \"imse\", %s, %s kept, %.2f s\n",
                restarts, counted(x$accepted, "swap"), x$seconds))
  } else {
    cat(sprintf("Build: %s, %s, %s, %s, %.2f s\n", restarts,
                counted(x$passes, "pass", "passes"),
                kept_of_made(x$accepted, x$made, "exchange"),
                counted(x$maximin_rounds, "maximin round"), x$seconds))
  }
  print_time_limit(x)
  cat("Box:\n")
  print(x$box)
  invisible(x)
}

#' Plot a design's pairs of columns
#'
#' Draws every pair of columns of the design, each panel over the box (two
#' columns as one scatter plot), with the given rows (from `start`) filled,
#' and marks with a red cross the qmc point that the design explains worst at its
#' kernel scale `beta`, the place a further run would help most: among the 4096
#' shifted Sobol points of the box its log Q is reported on, or for a design in a
#' region or from candidates its
#' `next_run` (inside the region, or a candidate). The results of
#' [augment_design()] plot as their grown design (the rows given filled, the
#' added ones open, the cross at the qmc point worst explained after them), those
#' of [optimize_design()] as their points; they know no box, and the plot spans
#' their points.
#'
#' @param x A `"vorka_design"` from [create_design()], or a result of
#'   [augment_design()] or [optimize_design()].
#' @param y The columns, when given as the second argument without a name.
#' @param columns The columns to draw, by number or name: by default the first
#'   ten (pairs of many more columns leave each panel too small to read, and
#'   too small for the device's margins).
#' @param ... Graphics arguments (`col`, `pch`, `cex`, `main`, ...), passed to
#'   [graphics::pairs()] (to [graphics::plot()] for one or two columns); given,
#'   they replace the plot's own marks.
#' @return `x`, invisibly.
#' @examples
#' set.seed(1)
#' x <- create_design(10, 3)
#' plot(x)
#' # two given runs (filled) and eight new ones (open) in a box
#' more <- create_design(10, 2, start = cbind(c(1, 3), c(10, 30)), lower = c(0, 0),
#'                       upper = c(4, 40))
#' plot(more)
#' # three runs and the four a greedy augmentation adds
#' qmc <- qmc_points(256, 2)
#' plot(augment_design(qmc[c(10, 50, 90), ], qmc, n_add = 4))
#' @export
plot.vorka_design <- function(x, y, ..., columns = seq_len(min(ncol(x$design), 10))) {
  # `columns` comes after `...`, so that `col` is not taken for it; given by
  # position it arrives as `y`.
  if (!missing(y) && missing(columns)) columns <- y
  worst <- x$next_run
  if (is.null(worst)) {
    qmc <- qmc_points(design_qmc_size, ncol(x$unit), randomize = TRUE,
                      seed = design_report_seed)
    values <- widths_q_score(qmc, x$unit, x$beta)$log_values
    worst <- from_unit(qmc[which.min(values), , drop = FALSE], list(lower = x$lower,
                                                                    upper = x$upper))
  }
  draw_design(..., design = x$design, n_start = x$n_start, worst = worst,
              limits = cbind(x$lower, x$upper), columns = columns, call = sys.call())
  invisible(x)
}

#' @rdname plot.vorka_design
#' @export
plot.vorka_augmented <- function(x, y, ..., columns = seq_len(min(ncol(x$design), 10))) {
  if (!missing(y) && missing(columns)) columns <- y
  worst <- if (!anyNA(x$worst_point)) matrix(x$worst_point, 1)
  draw_design(..., design = x$design, n_start = x$n_start, worst = worst, limits = NULL,
              columns = columns, call = sys.call())
  invisible(x)
}

#' @rdname plot.vorka_design
#' @export
plot.vorka_optimized <- function(x, y, ..., columns = seq_len(min(ncol(x$design), 10))) {
  if (!missing(y) && missing(columns)) columns <- y
  draw_design(..., design = x$design, n_start = 0L, worst = NULL, limits = NULL,
              columns = columns, call = sys.call())
  invisible(x)
}

# The plot of `design` (its first `n_start` rows filled, the others open) and of
# `worst` (a one-row matrix, or NULL) as a red cross, in the `columns` asked for;
# `limits` holds each column's lower and upper end (NULL: the points' range).
# The caller's graphics arguments in `...` replace the plot's own marks (they come
# first, so that `col` is not taken for `columns`).
draw_design <- function(..., design, n_start, worst, limits, columns, call) {
  labels <- colnames(design) %||% paste0("x", seq_len(ncol(design)))
  columns <- plot_columns(columns, labels, call)
  points <- rbind(unname(design), unname(worst))[, columns, drop = FALSE]
  labels <- labels[columns]
  kind <- c(rep(1L, n_start), rep(2L, nrow(design) - n_start), rep(3L, NROW(worst)))
  # Marks shrink for many points, whose panels would otherwise be solid black.
  size <- max(0.3, min(1, sqrt(200 / nrow(design))))
  marks <- list(pch = c(19, 1, 4)[kind], col = c("black", "black", "red")[kind],
                cex = c(size, size, 1.6)[kind])
  if (length(columns) == 1) {
    marks$cex <- NULL
    span <- if (!is.null(limits)) list(xlim = limits[columns, ])
    args <- utils::modifyList(c(marks, list(yaxt = "n", ylab = "", xlab = labels), span),
                              list(...))
    do.call(graphics::plot, c(list(points[, 1], rep(0, nrow(points))), args))
  } else if (length(columns) == 2) {
    spans <- if (!is.null(limits)) {
      list(xlim = limits[columns[1], ], ylim = limits[columns[2], ])
    }
    args <- utils::modifyList(c(marks, list(xlab = labels[1], ylab = labels[2]), spans),
                              list(...))
    do.call(graphics::plot, c(list(points[, 1], points[, 2]), args))
  } else {
    args <- utils::modifyList(c(marks, list(labels = labels)), list(...))
    if (!is.null(limits)) {
      # pairs() spans each column's values: the box's two corners, drawn as
      # nothing, make every panel span the box.
      shown <- nrow(points)
      points <- rbind(points, t(limits[columns, , drop = FALSE]))
      for (mark in intersect(c("pch", "col", "bg", "cex"), names(args))) {
        args[[mark]] <- c(rep_len(args[[mark]], shown), NA, NA)
      }
      if (is.null(args$pch)) args$pch <- c(rep(graphics::par("pch"), shown), NA, NA)
    }
    do.call(graphics::pairs, c(list(points), args))
  }
}

# `columns` of plot() as column numbers: numbers or names of the design's columns.
plot_columns <- function(columns, labels, call) {
  if (is.character(columns) && length(columns) > 0) {
    unknown <- setdiff(columns, labels)
    if (length(unknown) > 0) {
      arg_error(sprintf("`columns` names no column of the design: %s.",
                        paste0("\"", unknown, "\"", collapse = ", ")), call)
    }
    return(match(columns, labels))
  }
  if (!is.numeric(columns) || length(columns) == 0 || anyNA(columns) ||
      any(columns != round(columns)) || any(columns < 1 | columns > length(labels))) {
    arg_error(sprintf("`columns` must be column numbers from 1 to %d, or column names.",
                      length(labels)), call)
  }
  as.integer(columns)
}
