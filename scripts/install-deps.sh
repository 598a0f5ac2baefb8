#!/usr/bin/env bash
# Installs the Debian packages the build and the Linux tests need, when any is missing.
# As root it installs them; otherwise it names them and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config binutils libgtest-dev libbenchmark-dev libpng-dev zlib1g-dev
          cups cups-client cups-filters ghostscript libcups2-dev libcupsimage2-dev libtiff-dev libcli11-dev libpappl-dev libavahi-client-dev cups-ipp-utils libjpeg62-turbo-dev
          liblcms2-dev liblcms2-utils icc-profiles-free
          chromium chromium-driver python3-selenium)
ensure_packages bandjet "${packages[@]}"
