#!/usr/bin/env bash
# Installs the Debian packages the build and the Linux tests need, when any is missing.
# As root it installs them; otherwise it names them and stops.
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config binutils libgtest-dev libbenchmark-dev libpng-dev)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "bandjet needs these Debian packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing ${missing[*]}"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
