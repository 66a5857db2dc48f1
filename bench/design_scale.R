# Designs at the sizes real studies use: time and quality of create_design()
# against lhs::maximinLHS and MaxPro::MaxProLHD at (200, 20), (500, 20) and
# (1000, 20), and the growth of create_design()'s time with n and with d.
#
# Every build runs in a fresh Rscript child, under a time limit when it has a
# budget, so that a builder over it is stopped and reported as "over budget"
# (with the budget in the column it counts), and so that its CPU seconds and
# peak resident memory are its own: peak_mib is the child's VmHWM minus its
# size before the build (base_mib, with R and the builder's packages loaded).
# Quality is measured in this process on points no build sees, 2^14 digitally
# shifted Sobol points (seed 99991): log Q at q_score()'s default beta for
# (n, d), maximin (smallest distance between two design points) and fill
# distance (largest distance from an evaluation point to its nearest design
# point). Speed is compared as ratios to a baseline builder measured in the
# same run (cpu_ratio, elapsed_ratio), since the machine may be shared; for a
# build over budget the ratio is a lower bound.
#
# From the repository root after `make install`:
#   Rscript bench/design_scale.R
# Options (environment variables):
#   VORKA_BENCH_PARTS     which parts: "sizes,growth" (default both)
#   VORKA_BENCH_SIZES     e.g. "200x20,500x20" (default 200x20,500x20,1000x20)
#   VORKA_BENCH_BUILDERS  a subset of the builder names, e.g. "maximinLHS,MaxProLHD"
#   VORKA_BENCH_SEEDS     number of seeds per size (default 1)
#   VORKA_BENCH_BUDGET    seconds per build of MaxProLHD (default 300)
#   VORKA_BENCH_VORKA_BUDGET  seconds per build of a VORKA builder (default none)
#   VORKA_BENCH_BUDGET_KIND   "elapsed" (default) or "cpu": what a budget counts
#                         (cpu on a shared machine, where the clock measures the others)
#   VORKA_BENCH_GROWTH_N  n at d = 10 (default 50,100,200,400)
#   VORKA_BENCH_GROWTH_D  d at n = 200 (default 5,10,20)
#   VORKA_BENCH_VORKA_LIBS  extra VORKA libraries to compare in the same run,
#                         "label=path,label=path": each gives a builder
#                         "create_design@label" that loads VORKA from that path
#                         (for example another worktree's out/lib)
#   VORKA_BENCH_BASELINE  the builder the ratios divide by (default create_design,
#                         or create_design@label when such a library is given first)
#   VORKA_BENCH_OUT       results directory (default bench/results)
# With today's code the full run takes hours ((1000, 20) alone over one); for
# example VORKA_BENCH_SIZES=200x20 VORKA_BENCH_PARTS=sizes runs in minutes.
#
# Other builders plug in from R: source the file (nothing runs), then
#   design_scale(list("mine" = builder(function(n, d, seed) ..., lib = "path/to/lib")))
# where the function returns an n x d matrix in the unit cube and uses only
# `pkg::` calls (it is serialised to the child), and `lib` (optional) is put
# first on the child's library path.

# The R packages the benchmark needs; installed when missing.
bench_packages <- c("lhs", "MaxPro", "qrng")

lib <- file.path(getwd(), "out", "lib")
if (dir.exists(lib)) .libPaths(c(lib, .libPaths()))

# A builder: `fun(n, d, seed)` returns the design; `lib` goes first on the
# child's library path; `budget` is the child's time limit in seconds.
builder <- function(fun, lib = NULL, budget = Inf) {
  list(fun = fun, lib = lib, budget = budget)
}

env_number <- function(name, default) {
  value <- Sys.getenv(name, "")
  if (nzchar(value)) as.numeric(value) else default
}
env_list <- function(name, default) {
  value <- Sys.getenv(name, "")
  trimws(strsplit(if (nzchar(value)) value else default, ",")[[1]])
}
parse_sizes <- function(text) {
  text <- trimws(unlist(strsplit(text, ",")))
  lapply(strsplit(text, "x"), function(s) setNames(as.integer(s), c("n", "d")))
}

# The default builders: today's create_design() from out/lib, the peers, and
# one create_design() per extra library named in VORKA_BENCH_VORKA_LIBS.
default_builders <- function() {
  vorka_budget <- env_number("VORKA_BENCH_VORKA_BUDGET", Inf)
  create <- function(n, d, seed) {
    set.seed(seed)
    VORKA::create_design(n, d, progress = FALSE)$unit
  }
  builders <- list(
    "create_design" = builder(create, lib = if (dir.exists(lib)) lib, budget = vorka_budget),
    "create_design coverage" = builder(function(n, d, seed) {
      set.seed(seed)
      VORKA::create_design(n, d, criterion = "coverage", progress = FALSE)$unit
    }, lib = if (dir.exists(lib)) lib, budget = vorka_budget),
    "maximinLHS" = builder(function(n, d, seed) {
      set.seed(seed)
      lhs::maximinLHS(n, d)
    }),
    "MaxProLHD" = builder(function(n, d, seed) {
      set.seed(seed)
      MaxPro::MaxProLHD(n, d)$Design
    }, budget = env_number("VORKA_BENCH_BUDGET", 300))
  )
  extra <- Sys.getenv("VORKA_BENCH_VORKA_LIBS", "")
  if (nzchar(extra)) {
    for (item in strsplit(extra, ",")[[1]]) {
      parts <- strsplit(item, "=", fixed = TRUE)[[1]]
      builders[[paste0("create_design@", parts[1])]] <-
        builder(create, lib = normalizePath(parts[2]), budget = vorka_budget)
    }
  }
  builders
}

# Runs one build in a fresh Rscript under `timeout`. Returns the design (NULL
# unless it finished), the status ("ok", "over budget" or the error), elapsed
# and CPU seconds of the build call alone, and the peak memory it added (MiB).
run_build <- function(b, n, d, seed) {
  dir <- tempfile("design_scale_")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  saveRDS(b$fun, file.path(dir, "fun.rds"))
  result <- file.path(dir, "result.rds")
  script <- file.path(dir, "build.R")
  writeLines(c(
    if (!is.null(b$lib)) sprintf(".libPaths(c(%s, .libPaths()))", deparse(b$lib)),
    "status <- function(key) { s <- readLines('/proc/self/status');",
    "  as.numeric(gsub('[^0-9]', '', grep(paste0('^', key, ':'), s, value = TRUE))) / 1024 }",
    sprintf("fun <- readRDS(%s)", deparse(file.path(dir, "fun.rds"))),
    # Load the builder's packages before the clock and the memory baseline start.
    "used_pkgs <- intersect(c('VORKA', 'lhs', 'MaxPro'), all.names(body(fun)))",
    "if ('VORKA' %in% used_pkgs) used_pkgs <- c(used_pkgs, 'future.apply', 'qrng', 'cli')",
    "for (p in used_pkgs) loadNamespace(p)",
    "invisible(gc()); try(writeLines('5', '/proc/self/clear_refs'), silent = TRUE)",
    "base <- status('VmRSS'); before <- proc.time()",
    sprintf("x <- fun(%dL, %dL, %dL)", n, d, seed),
    "used <- proc.time() - before",
    sprintf("saveRDS(list(design = unname(as.matrix(x)), elapsed = used[['elapsed']],
      cpu = sum(used[c('user.self', 'sys.self', 'user.child', 'sys.child')], na.rm = TRUE),
      base_mib = base, peak_mib = status('VmHWM') - base), %s)", deparse(result))), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  limit <- ceiling(b$budget)
  output <- suppressWarnings(if (!is.finite(b$budget)) {
    system2(rscript, script, stdout = TRUE, stderr = TRUE)
  } else if (budget_kind() == "cpu") {
    system2("sh", c("-c", shQuote(sprintf("ulimit -t %d; exec %s %s", limit, rscript, script))),
            stdout = TRUE, stderr = TRUE)
  } else {
    system2("timeout", c("--kill-after=10", limit, rscript, script), stdout = TRUE, stderr = TRUE)
  })
  code <- attr(output, "status") %||% 0L
  # timeout's own code, SIGKILL, SIGXCPU
  if (is.finite(b$budget) && code %in% c(124L, 137L, 152L)) {
    # At least the budget, in what the budget counts.
    cpu_kind <- budget_kind() == "cpu"
    return(list(design = NULL, status = sprintf("over budget (%d s %s)", limit, budget_kind()),
                elapsed = if (!cpu_kind) limit else NA, cpu = if (cpu_kind) limit else NA,
                base_mib = NA, peak_mib = NA))
  }
  if (code != 0L || !file.exists(result)) {
    message <- grep("^Error", output, value = TRUE)
    return(list(design = NULL, status = paste("error:", c(message, output)[1]), elapsed = NA,
                cpu = NA, base_mib = NA, peak_mib = NA))
  }
  c(readRDS(result), status = "ok")
}
`%||%` <- function(x, y) if (is.null(x)) y else x

# Budgets count elapsed seconds (`timeout`) or, on a shared machine where the
# clock says more about the others than about the build, CPU seconds (ulimit -t).
budget_kind <- function() match.arg(Sys.getenv("VORKA_BENCH_BUDGET_KIND", "elapsed"),
                                    c("elapsed", "cpu"))

# Largest distance from an evaluation point to its nearest design point.
fill_distance <- function(x, eval) {
  nearest <- rep(Inf, nrow(eval))
  te <- t(eval)
  for (i in seq_len(nrow(x))) nearest <- pmin(nearest, colSums((te - x[i, ])^2))
  sqrt(max(nearest))
}

# The evaluation set of (n, d): 2^14 shifted Sobol points with a fixed seed.
evaluation_points <- function(d) VORKA::qmc_points(2^14, d, randomize = TRUE, seed = 99991)

quality <- function(x, eval) {
  c(log_Q = VORKA::q_score(x, eval)$log_Q, maximin = min(stats::dist(x)),
    fill = fill_distance(x, eval))
}

# One row per build: builder, n, d, seed, status, seconds, CPU seconds, peak
# MiB and the three quality measures (NA unless the build finished).
time_and_quality <- function(builders, sizes, seeds, log = message) {
  rows <- list()
  for (size in sizes) {
    n <- size[["n"]]
    d <- size[["d"]]
    eval <- evaluation_points(d)
    for (name in names(builders)) {
      for (seed in seeds) {
        r <- run_build(builders[[name]], n, d, seed)
        q <- if (is.null(r$design)) c(log_Q = NA, maximin = NA, fill = NA) else quality(r$design, eval)
        if (!is.null(r$design) && !identical(dim(r$design), c(n, d))) r$status <- "wrong size"
        rows[[length(rows) + 1]] <- data.frame(
          builder = name, n = n, d = d, seed = seed, status = r$status, seconds = r$elapsed,
          cpu_seconds = r$cpu, base_mib = r$base_mib, peak_mib = r$peak_mib, log_Q = q[["log_Q"]],
          maximin = q[["maximin"]], fill = q[["fill"]], stringsAsFactors = FALSE)
        log(sprintf("(%d, %d) %-22s seed %d: %s, %.1f s (%.1f s CPU), log Q %.3f, maximin %.3f, fill %.3f",
                    n, d, name, seed, r$status, r$elapsed, r$cpu, q[["log_Q"]], q[["maximin"]],
                    q[["fill"]]))
      }
    }
  }
  do.call(rbind, rows)
}

# Seconds of the builders at each n (fixed d) and each d (fixed n), and the
# exponent of a least-squares fit of log seconds on log n (or log d).
growth <- function(builders, ns, n_d, ds, d_n, seed = 1L, log = message) {
  grid <- rbind(data.frame(axis = "n", n = ns, d = n_d), data.frame(axis = "d", n = d_n, d = ds))
  rows <- list()
  for (name in names(builders)) {
    for (k in seq_len(nrow(grid))) {
      r <- run_build(builders[[name]], grid$n[k], grid$d[k], seed)
      rows[[length(rows) + 1]] <- data.frame(builder = name, grid[k, ], status = r$status,
                                             seconds = r$elapsed, cpu_seconds = r$cpu,
                                             peak_mib = r$peak_mib)
      log(sprintf("growth %-22s (%d, %d): %s, %.1f s (%.1f s CPU)", name, grid$n[k], grid$d[k],
                  r$status, r$elapsed, r$cpu))
    }
  }
  do.call(rbind, rows)
}

growth_exponents <- function(table) {
  ok <- table[table$status == "ok", ]
  do.call(rbind, lapply(split(ok, list(ok$builder, ok$axis), drop = TRUE), function(t) {
    x <- log(if (t$axis[1] == "n") t$n else t$d)
    data.frame(builder = t$builder[1], axis = t$axis[1],
               exponent_elapsed = if (nrow(t) >= 2) unname(coef(lm(log(t$seconds) ~ x))[2]) else NA,
               exponent_cpu = if (nrow(t) >= 2) unname(coef(lm(log(t$cpu_seconds) ~ x))[2]) else NA)
  }))
}

# The whole benchmark; returns and saves its tables.
design_scale <- function(builders = default_builders(),
                         sizes = parse_sizes(env_list("VORKA_BENCH_SIZES",
                                                      "200x20,500x20,1000x20")),
                         seeds = seq_len(env_number("VORKA_BENCH_SEEDS", 1)),
                         parts = env_list("VORKA_BENCH_PARTS", "sizes,growth"),
                         growth_n = as.integer(env_list("VORKA_BENCH_GROWTH_N", "50,100,200,400")),
                         growth_d = as.integer(env_list("VORKA_BENCH_GROWTH_D", "5,10,20")),
                         growth_at_d = 10L, growth_at_n = 200L,
                         out = Sys.getenv("VORKA_BENCH_OUT", "bench/results")) {
  chosen <- Sys.getenv("VORKA_BENCH_BUILDERS", "")
  if (nzchar(chosen)) builders <- builders[intersect(names(builders), env_list("VORKA_BENCH_BUILDERS", ""))]
  dir.create(out, showWarnings = FALSE, recursive = TRUE)
  stamp <- format(Sys.time(), "%Y%m%d-%H%M%S")
  old <- options(width = max(getOption("width"), 160))
  on.exit(options(old))
  cat(sprintf("R %s, BLAS %s, %d cores, load %s\n", getRversion(), extSoftVersion()[["BLAS"]],
              parallel::detectCores(), paste(readLines("/proc/loadavg"), collapse = " ")))
  result <- list()
  if ("sizes" %in% parts) {
    t <- with_ratios(time_and_quality(builders, sizes, seeds), baseline_name(builders))
    result$sizes <- t
    utils::write.csv(t, file.path(out, sprintf("design_scale-sizes-%s.csv", stamp)),
                     row.names = FALSE)
    cat("\nTime (s), CPU (s), peak memory added (MiB) and quality on 2^14 shifted Sobol points\n")
    print(format_table(t), row.names = FALSE)
  }
  vorka <- builders[grepl("^create_design", names(builders))]
  if ("growth" %in% parts && length(vorka) > 0) {
    g <- growth(vorka, growth_n, growth_at_d, growth_d, growth_at_n)
    result$growth <- g
    result$exponents <- growth_exponents(g)
    utils::write.csv(g, file.path(out, sprintf("design_scale-growth-%s.csv", stamp)),
                     row.names = FALSE)
    cat(sprintf("\nGrowth of the build time with n (d = %d) and with d (n = %d)\n",
                growth_at_d, growth_at_n))
    print(g[, c("builder", "axis", "n", "d", "status", "seconds", "cpu_seconds")], row.names = FALSE)
    cat("\nFitted exponents (seconds ~ n^e or d^e)\n")
    print(result$exponents, row.names = FALSE, digits = 3)
  }
  saveRDS(result, file.path(out, sprintf("design_scale-%s.rds", stamp)))
  invisible(result)
}

baseline_name <- function(builders) {
  chosen <- Sys.getenv("VORKA_BENCH_BASELINE", "")
  if (nzchar(chosen)) return(chosen)
  vorka <- grep("^create_design", names(builders), value = TRUE)
  if ("create_design" %in% vorka) "create_design" else c(vorka, names(builders))[1]
}

# Elapsed and CPU seconds divided by the baseline's at the same size and seed.
with_ratios <- function(t, baseline) {
  key <- paste(t$n, t$d, t$seed)
  base <- t[t$builder == baseline, ]
  at <- match(key, paste(base$n, base$d, base$seed))
  t$elapsed_ratio <- t$seconds / base$seconds[at]
  t$cpu_ratio <- t$cpu_seconds / base$cpu_seconds[at]
  t
}

format_table <- function(t) {
  t$seconds <- round(t$seconds, 2)
  t$cpu_seconds <- round(t$cpu_seconds, 2)
  t$peak_mib <- round(t$peak_mib)
  t$base_mib <- round(t$base_mib)
  for (k in c("log_Q", "maximin", "fill")) t[[k]] <- round(t[[k]], 4)
  for (k in c("elapsed_ratio", "cpu_ratio")) t[[k]] <- signif(t[[k]], 3)
  t
}

if (sys.nframe() == 0L) {
  missing <- bench_packages[!vapply(bench_packages, requireNamespace, FALSE, quietly = TRUE)]
  if (length(missing) > 0) system2("tools/install-deps.sh", missing)
  suppressPackageStartupMessages(library(VORKA))
  design_scale()
}
