# The native routines are registered by R_init_VORKA; Rcpp must be loaded
# before the first .Call because the generated wrappers look up its C entry
# points on first use, hence the import.
#' @useDynLib VORKA, .registration = TRUE
#' @importFrom Rcpp evalCpp
NULL
