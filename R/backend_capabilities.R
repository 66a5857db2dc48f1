#' Compute backends of this build
#'
#' Reports which compute backends the package's native library offers. This
#' build computes on the CPU; its CUDA and Metal entry points exist but report
#' that their backend is unavailable.
#'
#' @return A list with elements `cpu`, `metal` and `cuda`, each a list with at
#'   least `compiled`, `available`, `device` and `reason` (why the backend cannot
#'   be used, `NULL` when it can). The `cuda` entry carries six further
#'   details of a CUDA build, all `NULL` here.
#' @examples
#' caps <- backend_capabilities()
#' caps$cpu$available
#' caps$cuda$reason
#' @export
backend_capabilities <- function() {
  soft_backend_capabilities_rcpp(TRUE)
}
