#!/bin/sh
# Runs the benchmarks under OpenBLAS on one thread without touching the system's
# BLAS: the Debian package is downloaded and unpacked into out/openblas (once),
# and its libblas.so.3 and liblapack.so.3 are preloaded into the benchmark's R
# process only. From the repository root after `make install`:
#   bench/openblas.sh [bench/qscore.R bench/augment.R bench/optimise.R]
set -e
root=$(pwd)
dir="$root/out/openblas"
libs="$dir/root/usr/lib/x86_64-linux-gnu/openblas-pthread"
if [ ! -f "$libs/libblas.so.3" ]; then
  mkdir -p "$dir"
  (cd "$dir" && apt-get download libopenblas0-pthread && dpkg -x libopenblas0-pthread_*.deb root)
fi
[ $# -gt 0 ] || set -- bench/qscore.R bench/augment.R bench/optimise.R
for script in "$@"; do
  echo "== $script under OpenBLAS"
  LD_PRELOAD="$libs/libblas.so.3 $libs/liblapack.so.3" OPENBLAS_NUM_THREADS=1 \
    Rscript "$script"
done
