#!/usr/bin/env bash
# Installs the R packages the build needs when they are missing: Debian's
# prebuilt r-cran-* packages when apt is usable as root, else CRAN.
# Usage: tools/install-deps.sh PKG [PKG ...]   (R package names)
set -euo pipefail

missing=()
for pkg in "$@"; do
  if ! Rscript -e "quit(status = !requireNamespace('$pkg', quietly = TRUE))" >/dev/null 2>&1; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing missing R packages: ${missing[*]}"

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
  debs=()
  for pkg in "${missing[@]}"; do debs+=("r-cran-$(echo "$pkg" | tr '[:upper:]' '[:lower:]')"); done
  apt-get update -qq >/dev/null 2>&1 || true
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${debs[@]}" >/dev/null 2>&1 || true
fi

# Whatever apt could not supply comes from CRAN into the user library.
still=()
for pkg in "${missing[@]}"; do
  if ! Rscript -e "quit(status = !requireNamespace('$pkg', quietly = TRUE))" >/dev/null 2>&1; then
    still+=("$pkg")
  fi
done
[ ${#still[@]} -eq 0 ] && exit 0
list=$(printf "'%s'," "${still[@]}"); list="c(${list%,})"
Rscript -e "lib <- Sys.getenv('R_LIBS_USER'); dir.create(lib, recursive = TRUE, showWarnings = FALSE); .libPaths(c(lib, .libPaths())); repos <- getOption('repos'); if (is.null(repos) || identical(unname(repos['CRAN']), '@CRAN@')) chooseCRANmirror(ind = 1); install.packages($list, lib = lib)"
