# Regions are user code: a function that takes a numeric matrix of points (rows, in
# box coordinates) and returns TRUE for each row inside. Every call of one goes
# through inside_region(), so that whatever goes wrong in it stops the caller with
# a message that names `region`.

check_region_function <- function(region, call) {
  if (!is.null(region) && !is.function(region)) {
    arg_error("`region` must be a function of a matrix of points, or NULL.", call)
  }
}

# The logical vector region(points), one element per row of `points`. A single
# point is asked about twice: a function written for matrices, as
# `rowSums(x[, 2:3])`, would see its one-row matrix dropped to a vector. The
# function sees every matrix alike, whether drawn or the user's own: no row
# names, and the columns named `column_names` (the design's, or none).
inside_region <- function(region, points, call, column_names = NULL) {
  if (nrow(points) == 1) {
    return(inside_region(region, points[c(1, 1), , drop = FALSE], call, column_names)[1])
  }
  dimnames(points) <- if (!is.null(column_names)) list(NULL, column_names)
  # A region that draws random numbers, or sets a seed, leaves the build's stream
  # (and the caller's) as it was.
  inside <- withCallingHandlers(
    tryCatch(keeping_stream(region(points)), error = function(e) {
      # Named columns are the design's, which a region may not expect.
      columns <- if (is.null(column_names)) ""
                 else paste0(" (columns ", paste(column_names, collapse = ", "), ")")
      arg_error(sprintf("`region` failed on a matrix of %s points%s: %s",
                        count_text(nrow(points)), columns, conditionMessage(e)), call)
    }),
    # A warning of the region's own, under the caller's name; once_per_message()
    # keeps one of each.
    warning = function(w) {
      warning(warningCondition(sprintf("`region` warned: %s", conditionMessage(w)),
                               class = "vorka_region_warning", call = call))
      invokeRestart("muffleWarning")
    })
  check_region_result(inside, nrow(points), call)
}

# Evaluates `expr`, letting through only the first of the region's warnings with
# each message: a region is called hundreds of times in a build, and a warning
# in it would otherwise come back from every call. The warnings of builds in
# other processes are relayed here by future and pass the same way.
once_per_message <- function(expr) {
  seen <- character()
  withCallingHandlers(expr, vorka_region_warning = function(w) {
    if (conditionMessage(w) %in% seen) invokeRestart("muffleWarning")
    seen <<- c(seen, conditionMessage(w))
  })
}

# `inside` as a plain logical vector of length n, or an error that names `region`.
# A one-column logical matrix (as from `x %*% a <= b`) counts as a vector.
check_region_result <- function(inside, n, call) {
  if (!is.logical(inside) || length(inside) != n ||
      (!is.null(dim(inside)) && length(dim(inside)) == 2 && ncol(inside) != 1)) {
    arg_error(sprintf(paste("`region` must return one TRUE or FALSE per row of its",
                            "matrix (%s), not %s."),
                      count_text(n), describe_value(inside)), call)
  }
  if (anyNA(inside)) {
    missing <- which(is.na(inside))
    arg_error(sprintf("`region` returned NA for %s of %s points (the first is row %d).",
                      count_text(length(missing)), count_text(n), missing[1]), call)
  }
  as.vector(inside)
}

# "a double vector of length 3", "an integer vector of length 2", "a logical matrix
# 4 x 2", "a factor of length 5", "a data frame 4 x 1", "NULL" ...
describe_value <- function(x) {
  if (is.null(x)) return("NULL")
  if (is.data.frame(x)) {
    return(sprintf("a data frame %s x %s", count_text(nrow(x)), count_text(ncol(x))))
  }
  if (is.factor(x)) return(sprintf("a factor of length %s", count_text(length(x))))
  if (is.list(x)) return(sprintf("a list of length %s", count_text(length(x))))
  shape <- if (length(dim(x)) == 2) {
    sprintf("matrix %s x %s", count_text(nrow(x)), count_text(ncol(x)))
  } else {
    sprintf("vector of length %s", count_text(length(x)))
  }
  article <- if (typeof(x) %in% c("integer", "S4")) "an" else "a"
  sprintf("%s %s %s", article, typeof(x), shape)
}
