# The capability report and the CUDA and Metal routines of a CPU-only build.

cuda_reason <- "CUDA acceleration is supported only on Linux; Windows uses CPU."

test_that("the capability report describes a CPU-only build", {
  report <- vorka_call("soft_backend_capabilities_rcpp", TRUE)
  expect_identical(report, vorka_call("soft_backend_capabilities_rcpp", FALSE))
  expect_identical(report, vorka_call("soft_backend_capabilities_rcpp", TRUE))
  record_names <- c("compiled", "available", "device", "reason")
  expect_named(report, c("cpu", "metal", "cuda"))
  expect_identical(report$cpu,
                   setNames(list(TRUE, TRUE, "CPU", NULL), record_names))
  expect_identical(report$metal,
                   setNames(list(FALSE, FALSE, NULL, "Metal backend was not compiled."),
                            record_names))
  expect_identical(report$cuda, setNames(
    c(list(FALSE, FALSE, NULL, cuda_reason), rep(list(NULL), 6)),
    c(record_names, "helper_abi", "toolkit_version", "runtime_version", "driver_version",
      "compute_capability", "helper_path")))
  for (entry in report) expect_identical(names(attributes(entry)), "names")
})

test_that("CUDA and Metal routines refuse any arguments that convert", {
  empty <- matrix(0, 0, 0)
  odd <- matrix(NaN, 2, 3)
  calls <- list(
    cuda = list(
      function() vorka_call("soft_q_cuda_rcpp", empty, odd, -1, Inf, NaN),
      function() vorka_call("soft_opt_cuda_rcpp", odd, empty, -1L, NA, -Inf, 0L, -5L, "", NaN),
      function() vorka_call("soft_augment_cuda_backend_rcpp", odd, empty, -3L, 0, -1)),
    metal = list(
      function() vorka_call("soft_q_metal_rcpp", empty, odd, 0, 0, 0, ""),
      function() vorka_call("soft_opt_metal_rcpp", odd, odd, 0L, 0L, 0, 0L, 0L, "strict", 0, ""),
      function() vorka_call("soft_augment_metal_backend_rcpp", empty, empty, 0L, 0, 0, "x"))
  )
  # A CUDA routine refuses with the reason the capability report gives; a Metal
  # routine with a sentence of its own, not the report's.
  report <- vorka_call("soft_backend_capabilities_rcpp", TRUE)
  for (f in calls$cuda) expect_vorka_error(f(), report$cuda$reason)
  for (f in calls$metal) expect_vorka_error(f(), "Metal backend is unavailable.")
  expect_false(identical(report$metal$reason, "Metal backend is unavailable."))
})

test_that("a failing CUDA information call leaves a four-element fallback record", {
  # vorka_cuda_info cannot fail in this build, so the report is compiled here
  # around one that does. That needs the package sources and a compiler and
  # takes the better part of a minute: it runs with VORKA_EXTRA_TESTS=true
  # (make check-extra), and then fails when it cannot find the sources.
  skip_unless_extra_tests()
  src <- normalizePath(file.path(testthat::test_path(), "..", "..", "src"))
  files <- file.path(src, c("backends/cuda_backend.cpp", "glue_devices.cpp"))
  expect_true(all(file.exists(files)))
  # The sources include their headers by path from src/.
  old_flags <- Sys.getenv("PKG_CPPFLAGS", unset = NA)
  Sys.setenv(PKG_CPPFLAGS = paste0("-I", shQuote(src)))
  on.exit(if (is.na(old_flags)) Sys.unsetenv("PKG_CPPFLAGS") else
    Sys.setenv(PKG_CPPFLAGS = old_flags), add = TRUE)
  code <- c(
    sprintf('#include "%s"', files),
    "#include <stdexcept>",
    "// [[Rcpp::depends(RcppArmadillo)]]",
    "static int calls = 0;",
    "Rcpp::List failing_info(bool) { ++calls; throw std::runtime_error(\"no memory left\"); }",
    "// [[Rcpp::export]]",
    "Rcpp::List report_with_failing_cuda(bool flag) {",
    "  calls = 0;",
    "  Rcpp::List report = vorka::capability_report(flag, failing_info);",
    "  report.attr(\"calls\") = calls;",
    "  return report;",
    "}")
  env <- new.env()
  Rcpp::sourceCpp(code = paste(code, collapse = "\n"), env = env)
  report <- env$report_with_failing_cuda(TRUE)
  expect_identical(attr(report, "calls"), 1L)
  expect_identical(report$cuda, list(compiled = FALSE, available = FALSE, device = NULL,
                                     reason = "no memory left"))
  expect_identical(report$cpu, vorka_call("soft_backend_capabilities_rcpp", TRUE)$cpu)
})
