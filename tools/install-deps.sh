#!/usr/bin/env bash
# Installs the R packages the build needs when they are missing: each one from
# Debian's prebuilt r-cran-* packages when apt is usable as root and Debian has
# it, and only the rest from CRAN (built from source).
# Usage: tools/install-deps.sh PKG [PKG ...]   (R package names)
set -euo pipefail

has_pkg() { Rscript -e "quit(status = !requireNamespace('$1', quietly = TRUE))" >/dev/null 2>&1; }

missing=()
for pkg in "$@"; do has_pkg "$pkg" || missing+=("$pkg"); done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing missing R packages: ${missing[*]}"

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
  apt-get update -qq >/dev/null 2>&1 || true
  # One request for every package Debian has: a name it lacks would fail the
  # whole request, so each name is looked up first.
  debs=()
  for pkg in "${missing[@]}"; do
    deb="r-cran-$(echo "$pkg" | tr '[:upper:]' '[:lower:]')"
    # (the policy is read whole first: grep -q on a pipe would end apt-cache early)
    policy=$(apt-cache policy "$deb" 2>/dev/null || true)
    if grep -q 'Candidate: [0-9]' <<<"$policy"; then debs+=("$deb"); fi
  done
  if [ ${#debs[@]} -gt 0 ]; then
    echo "  from Debian: ${debs[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${debs[@]}" \
      >/dev/null 2>&1 || echo "  apt-get could not install them; trying CRAN"
  fi
fi

# Whatever apt could not supply comes from CRAN into the user library.
still=()
for pkg in "${missing[@]}"; do has_pkg "$pkg" || still+=("$pkg"); done
[ ${#still[@]} -eq 0 ] && exit 0
echo "  from CRAN: ${still[*]}"
list=$(printf "'%s'," "${still[@]}"); list="c(${list%,})"
Rscript -e "lib <- Sys.getenv('R_LIBS_USER'); dir.create(lib, recursive = TRUE, showWarnings = FALSE); .libPaths(c(lib, .libPaths())); repos <- getOption('repos'); if (is.null(repos) || identical(unname(repos['CRAN']), '@CRAN@')) chooseCRANmirror(ind = 1); install.packages($list, lib = lib, Ncpus = 2L)"
