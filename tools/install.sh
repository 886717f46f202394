#!/usr/bin/env bash
# Installs the system packages that the build needs (Debian) and builds and
# installs veldtscope into R's default library.
set -euo pipefail
cd "$(dirname "$0")/.."
sudo_cmd=""
[ "$(id -u)" = 0 ] || sudo_cmd="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo_cmd apt-get update -qq
$sudo_cmd apt-get install -y -qq r-base-dev r-cran-rstan r-cran-stanheaders \
  r-cran-rcppeigen r-cran-bh r-cran-testthat > /dev/null
# Each model source takes about a minute and up to 3 GB to compile: one
# job per core, but no more than 3 GB of free memory each.
jobs=$(( $(awk '/MemAvailable/ {print int($2 / 3000000)}' /proc/meminfo) ))
[ "$jobs" -gt "$(nproc)" ] && jobs=$(nproc)
[ "$jobs" -lt 1 ] && jobs=1
$sudo_cmd env MAKEFLAGS="-j$jobs" R CMD INSTALL --no-test-load .
