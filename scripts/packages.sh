#!/usr/bin/env bash
# The one check for Debian packages, sourced by install-deps.sh and windows-tests.sh.
#
# ensure_packages LABEL PACKAGE...
#   Returns 0 when every package is installed, installing the missing ones first when run as
#   root. Without root it names the missing packages and the command that installs them, and
#   returns 1. A failed installation fails too.

missing_packages() {
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      echo "$package"
  done
}

ensure_packages() {
  local label=$1
  shift
  local missing
  mapfile -t missing < <(missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "$label: missing Debian packages: ${missing[*]}" >&2
    echo "$label: install them with: sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
  echo "$label: installing ${missing[*]}"
  apt-get update -qq || return 1
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
    return 1
  # What apt-get reported as done must now be there.
  mapfile -t missing < <(missing_packages "$@")
  if [ ${#missing[@]} -ne 0 ]; then
    echo "$label: still missing after installing: ${missing[*]}" >&2
    return 1
  fi
}
