# Q score speed and memory against its exact BLAS/LAPACK floor: LAPACK dpotrf of
# the same correlation matrix and one in-place BLAS dtrsm against the same
# scaled cross kernel (no copies), measured in the same run. Runs under whichever
# BLAS R has loaded (bench/openblas.sh runs it under OpenBLAS). From the
# repository root after `make install`:
#   Rscript bench/qscore.R
source("bench/common.R")

sizes <- list(c(100, 10000, 4), c(400, 20000, 8), c(800, 40000, 12))
if (nzchar(Sys.getenv("VORKA_BENCH_SIZES"))) sizes <- sizes[as.integer(strsplit(Sys.getenv("VORKA_BENCH_SIZES"), ",")[[1]])]
beta <- 0.5
nugget <- 1e-6

setup_code <- function(n, m, d) c(
  sprintf("set.seed(1); n <- %d; m <- %d; d <- %d", n, m, d),
  "design <- matrix(runif(n * d), n, d); qmc <- matrix(runif(m * d), m, d)",
  sprintf("beta <- %g; nugget <- %g", beta, nugget))

rows <- list()
for (size in sizes) {
  n <- size[1]; m <- size[2]; d <- size[3]
  eval(parse(text = setup_code(n, m, d)))
  inputs <- floor_inputs(design, qmc, beta, nugget)
  reps <- if (n >= 800) 3 else 7
  t_vorka <- t_floor <- numeric(reps)
  for (r in seq_len(reps)) {  # interleaved, so that load changes hit both alike
    t_vorka[r] <- system.time(.Call("_VORKA_Q_score_cpu_rcpp", qmc, design, 1, beta,
                                    nugget, PACKAGE = "VORKA"))[["elapsed"]]
    t_floor[r] <- floor_seconds(inputs$R, inputs$K, 1L)
  }
  mem_vorka <- peak_memory_mib(setup_code(n, m, d),
    "r <- .Call('_VORKA_Q_score_cpu_rcpp', qmc, design, 1, beta, nugget, PACKAGE = 'VORKA')")
  rows[[length(rows) + 1]] <- data.frame(
    n = n, m = m, d = d, vorka_s = median(t_vorka), floor_s = median(t_floor),
    vorka_over_floor = median(t_vorka) / median(t_floor),
    vorka_peak_mib = mem_vorka, n_by_m_mib = n * m * 8 / 2^20)
  rm(inputs, design, qmc); invisible(gc())
}
results <- do.call(rbind, rows)
cat("Q score: median seconds, ratio to the floor (target <= 1.15 reference BLAS,",
    "<= 1.5 OpenBLAS at n = 400), peak memory added by one call\n")
print(format(results, digits = 3), row.names = FALSE)
