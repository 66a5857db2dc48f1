#' Compute backends of this build
#'
#' Reports which compute backends the package's native library offers. This
#' build computes on the CPU; its CUDA and Metal entry points exist but report
#' that their backend is unavailable.
#'
#' @return An object of class `"vorka_backends"`: a list with elements `cpu`,
#'   `metal` and `cuda`, each a list with at least `compiled`, `available`,
#'   `device` and `reason` (why the backend cannot be used, `NULL` when it can).
#'   The `cuda` entry carries six further details of a CUDA build, all `NULL`
#'   here. It prints as a small table.
#' @examples
#' caps <- backend_capabilities()
#' caps
#' caps$cpu$available
#' caps$cuda$reason
#' @export
backend_capabilities <- function() {
  structure(with_routine(soft_backend_capabilities_rcpp(TRUE), sys.call()),
            class = "vorka_backends")
}

#' @export
print.vorka_backends <- function(x, ...) {
  field <- function(record, name) {
    value <- record[[name]]
    if (is.null(value)) "" else if (is.logical(value)) ifelse(value, "yes", "no")
    else as.character(value)
  }
  records <- unclass(x)
  columns <- list(backend = names(records))
  for (name in c("compiled", "available", "device", "reason")) {
    columns[[name]] <- vapply(records, field, "", name, USE.NAMES = FALSE)
  }
  # Left-aligned columns as wide as their longest entry; the reason is last.
  padded <- Map(function(col, name) formatC(c(name, col), width = -max(nchar(c(name, col)))),
                columns[-length(columns)], names(columns)[-length(columns)])
  lines <- do.call(paste, c(padded, list(c("reason", columns$reason))))
  cat(trimws(lines, which = "right"), sep = "\n")
  invisible(x)
}
