# Robustness of the exported functions: called with generated arguments (mostly
# valid, now and then wrong in type, shape, value or size), each returns its
# result class or stops with an error that names its own call and says what was
# wrong, never warns, and leaves its arguments unchanged. Generated sizes stay
# small; counts near the 32-bit limits are refused by the functions' own checks.

r_api_scenario <- function() {
  d <- sample(1:4, 1)
  n <- sample(1:7, 1)
  m <- sample(1:12, 1)
  list(d = d, n = n, m = m, design = fuzz_unit_matrix(n, d), qmc = fuzz_unit_matrix(m, d))
}

# For each exported function: its result class and, per argument, a valid value
# and a wrong one for a scenario.
r_api_functions <- list(
  q_score = list(class = "vorka_q_score", args = list(
    design = list(function(s) s$design, function(s) fuzz_bad_matrix(s$n, s$d)),
    qmc = list(function(s) s$qmc, function(s) fuzz_bad_matrix(s$m, s$d)),
    alpha = list(function(s) fuzz_pick(c(1, 0.5, 2)), function(s) fuzz_bad_double()),
    beta = list(function(s) fuzz_pick(c(0.05, 0.2, 1)), function(s) fuzz_bad_double()),
    nugget = list(function(s) fuzz_pick(c(0, 1e-8, 0.01)), function(s) fuzz_bad_double())
  )),
  augment_design = list(class = "vorka_augmented", args = list(
    design = list(function(s) s$design, function(s) fuzz_bad_matrix(s$n, s$d)),
    qmc = list(function(s) s$qmc, function(s) fuzz_bad_matrix(s$m, s$d)),
    n_add = list(function(s) sample(0:s$m, 1), function(s) fuzz_bad_int(s$n)),
    beta = list(function(s) fuzz_pick(c(0.05, 0.2, 1)), function(s) fuzz_bad_double()),
    nugget = list(function(s) fuzz_pick(c(0, 1e-8, 0.01)), function(s) fuzz_bad_double())
  )),
  optimize_design = list(class = "vorka_optimized", args = list(
    design = list(function(s) s$design, function(s) fuzz_bad_matrix(s$n, s$d)),
    qmc = list(function(s) s$qmc, function(s) fuzz_bad_matrix(s$m, s$d)),
    n_shifts = list(function(s) sample(0:s$d, 1), function(s) fuzz_bad_int(s$n)),
    shift = list(function(s) fuzz_pick(c(0.05, 0.1, 0.25)), function(s) fuzz_bad_double()),
    swap_width = list(function(s) fuzz_pick(list(NULL, -1, s$d)),
                      function(s) fuzz_bad_int(s$n)),
    swap_block = list(function(s) fuzz_pick(c(0, -1, 1)), function(s) fuzz_bad_int(s$n)),
    mode = list(function(s) fuzz_pick(c("standard", "strict")),
                function(s) fuzz_bad_string()),
    nugget = list(function(s) fuzz_pick(c(0, 1e-8, 0.01)), function(s) fuzz_bad_double()),
    passes = list(function(s) fuzz_pick(c(1, 2, Inf)),
                  function(s) fuzz_pick(list(0, -1, NA, 1.5, "2", c(1, 2), NULL)))
  ))
)

# NULL when the call behaved, else what went wrong.
r_api_check_call <- function(name, args, class) {
  before <- lapply(args, serialize, connection = NULL)
  warned <- NULL
  outcome <- tryCatch(
    withCallingHandlers(list(value = do.call(name, args, quote = TRUE)), warning = function(w) {
      warned <<- conditionMessage(w)
      invokeRestart("muffleWarning")
    }),
    error = function(e) list(error = e))
  if (!identical(before, lapply(args, serialize, connection = NULL))) {
    return("an argument was changed by the call")
  }
  if (!is.null(warned)) return(paste("warning:", warned))
  if (is.null(outcome$error)) {
    if (!inherits(outcome$value, class)) return("result of the wrong class")
    return(NULL)
  }
  e <- outcome$error
  call <- conditionCall(e)
  if (is.null(call) || !identical(call[[1]], as.name(name))) {
    return(sprintf("error without the function's call: %s", conditionMessage(e)))
  }
  msg <- conditionMessage(e)
  if (length(msg) != 1 || is.na(msg) || !nzchar(msg)) return("error without a message")
  NULL
}

test_that("the exported functions return their result or an error in their own name", {
  seed <- fuzz_seed()
  old_seed <- get0(".Random.seed", globalenv(), inherits = FALSE)
  on.exit(if (is.null(old_seed)) rm(".Random.seed", envir = globalenv())
          else assign(".Random.seed", old_seed, globalenv()), add = TRUE)
  n_calls <- max(20L, fuzz_n() %/% 4L)
  for (f in seq_along(r_api_functions)) {
    name <- names(r_api_functions)[f]
    entry <- r_api_functions[[f]]
    failures <- character()
    for (i in seq_len(n_calls)) {
      set.seed(fuzz_call_seed(seed, 100 + f, i))
      s <- r_api_scenario()
      # Mostly valid calls, with one or two wrong arguments in a third of them.
      wrong <- if (fuzz_chance(1 / 3)) sample(names(entry$args), sample(1:2, 1)) else NULL
      args <- lapply(names(entry$args), function(a) {
        entry$args[[a]][[if (a %in% wrong) 2 else 1]](s)
      })
      names(args) <- names(entry$args)
      args <- args[!vapply(args, is.null, TRUE)]  # NULL: the argument's default
      problem <- r_api_check_call(name, args, entry$class)
      if (!is.null(problem)) {
        failures <- c(failures, sprintf("%s call %d (VORKA_FUZZ_SEED=%d): %s\n  args: %s",
                                        name, i, seed, problem,
                                        paste(fuzz_deparse(args), collapse = "\n        ")))
      }
    }
    expect(length(failures) == 0,
           sprintf("%d of %d calls of %s misbehaved; the first:\n%s", length(failures),
                   n_calls, name, paste(head(failures, 3), collapse = "\n")))
  }
})
