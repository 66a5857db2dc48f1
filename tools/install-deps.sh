#!/usr/bin/env bash
# Installs what the build needs when it is missing.
# - R packages (plain names): each one from Debian's prebuilt r-cran-* packages
#   when apt is usable as root and Debian has it, and only the rest from CRAN
#   (built from source).
# - Programs, given as cmd:PROGRAM or cmd:PROGRAM=DEBIAN_PACKAGE (e.g. cmd:pandoc,
#   cmd:node=nodejs): from that Debian package (by default the program's name)
#   when apt is usable as root; otherwise the script names the Debian packages to
#   install and fails.
# Usage: tools/install-deps.sh [cmd:PROGRAM[=DEB] ...] [PKG ...]
set -euo pipefail

# The R packages among the arguments that cannot be loaded, one R start for all.
missing_pkgs() {
  [ $# -eq 0 ] || Rscript -e 'p <- commandArgs(TRUE); cat(p[!vapply(p, requireNamespace, TRUE, quietly = TRUE)])' "$@" 2>/dev/null
}
as_root_with_apt() { [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; }
apt_updated=false
apt_update() {
  $apt_updated || apt-get update -qq >/dev/null 2>&1 || true
  apt_updated=true
}

r_pkgs=(); cmd_missing=(); deb_missing=()
for arg in "$@"; do
  case "$arg" in
    cmd:*)
      entry=${arg#cmd:}; cmd=${entry%%=*}; deb=${entry#*=}
      command -v "$cmd" >/dev/null 2>&1 || { cmd_missing+=("$cmd"); deb_missing+=("$deb"); } ;;
    *) r_pkgs+=("$arg") ;;
  esac
done
read -r -a r_missing <<<"$(missing_pkgs "${r_pkgs[@]}")"

if [ ${#cmd_missing[@]} -gt 0 ]; then
  echo "Installing missing programs: ${cmd_missing[*]} (Debian: ${deb_missing[*]})"
  if as_root_with_apt; then
    apt_update
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      "${deb_missing[@]}" >/dev/null 2>&1 || true
  fi
  for cmd in "${cmd_missing[@]}"; do
    command -v "$cmd" >/dev/null 2>&1 || {
      echo "error: '$cmd' is missing; as root, install the Debian packages:" \
           "apt-get install ${deb_missing[*]}" >&2
      exit 1
    }
  done
fi

[ ${#r_missing[@]} -eq 0 ] && exit 0
echo "Installing missing R packages: ${r_missing[*]}"

if as_root_with_apt; then
  apt_update
  # One request for every package Debian has: a name it lacks would fail the
  # whole request, so each name is looked up first.
  debs=()
  for pkg in "${r_missing[@]}"; do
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
read -r -a still <<<"$(missing_pkgs "${r_missing[@]}")"
[ ${#still[@]} -eq 0 ] && exit 0
echo "  from CRAN: ${still[*]}"
list=$(printf "'%s'," "${still[@]}"); list="c(${list%,})"
Rscript -e "lib <- Sys.getenv('R_LIBS_USER'); dir.create(lib, recursive = TRUE, showWarnings = FALSE); .libPaths(c(lib, .libPaths())); repos <- getOption('repos'); if (is.null(repos) || identical(unname(repos['CRAN']), '@CRAN@')) chooseCRANmirror(ind = 1); install.packages($list, lib = lib, Ncpus = 2L)"
