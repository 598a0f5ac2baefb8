#!/usr/bin/env bash
# The packaging part of the test run: builds the Debian packages from a copy of the tree
# (dpkg-buildpackage -us -uc -b), runs lintian on them (no error allowed), installs them with
# apt-get, checks them as a user would (the commands, the manual page, the development files with
# the example driver, the PPD listed by a cupsd of the test's own and a PDF printed through a
# queue made from it, the printer application and its disabled service), then purges them and
# checks that nothing of theirs is left.
#
# Installing packages needs root. BANDJET_SKIP_PACKAGES=1 skips this part with a note, for a
# machine that may not install packages. BANDJET_JOBS sets the number of parallel build jobs
# (default: the number of processors).
set -euo pipefail

if [ "${BANDJET_SKIP_PACKAGES:-0}" = 1 ]; then
  echo "packages-test: SKIPPED the package tests, as BANDJET_SKIP_PACKAGES=1 asks"
  exit 0
fi

started=$(date +%s)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${BANDJET_JOBS:-$(nproc)}
packages=(libbandjet1 libbandjet-dev bandjet printer-driver-bandjet bandjet-printer-app)
source "$root/scripts/packages.sh"

if [ "$(id -u)" -ne 0 ]; then
  echo "packages-test: FAILED: installing the packages needs root" \
    "(set BANDJET_SKIP_PACKAGES=1 to skip the package tests)" >&2
  exit 1
fi
tools=(dpkg-dev debhelper fakeroot lintian man-db git cups cups-client cups-filters ghostscript)
if ! ensure_packages packages-test "${tools[@]}"; then
  echo "packages-test: FAILED: the package tests need these packages" \
    "(set BANDJET_SKIP_PACKAGES=1 to skip them)" >&2
  exit 1
fi

# Packages of bandjet that are already installed are the machine owner's: leave them alone.
present=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -Eq 'installed|config-files|half' &&
    present+=("$package")
done
if [ ${#present[@]} -ne 0 ]; then
  echo "packages-test: FAILED: already installed here: ${present[*]}; purge them first" \
    "(or set BANDJET_SKIP_PACKAGES=1)" >&2
  exit 1
fi

# The filters run as lp and read what lies in the scratch folder, so it is readable by all.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/bandjet-packages.XXXXXX")
chmod 0755 "$scratch"
daemon_pid=
installed=0
stop_daemon() {
  [ -n "$daemon_pid" ] || return 0
  kill "$daemon_pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$daemon_pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$daemon_pid" 2>/dev/null || true
  wait "$daemon_pid" 2>/dev/null || true
  daemon_pid=
}
purge_packages() {
  DEBIAN_FRONTEND=noninteractive timeout 300 apt-get purge -y -qq "${packages[@]}" \
    >"$scratch/purge.log" 2>&1 || { cat "$scratch/purge.log" >&2; return 1; }
  installed=0
}
cleanup() {
  stop_daemon
  [ "$installed" = 0 ] || purge_packages || true
  rm -rf "$scratch"
}
trap cleanup EXIT
# An interrupted run still stops the scheduler and purges what it installed.
trap 'exit 130' INT
trap 'exit 143' TERM
failures=0
fail() { echo "packages-test: FAIL: $*" >&2; failures=$((failures + 1)); }
trap 'echo "packages-test: FAIL: line $LINENO: $BASH_COMMAND exited with $?" >&2' ERR

# The tree as it is (tracked files and new ones not ignored), so the worktree stays clean and no
# build folder goes into the package build.
mkdir "$scratch/src"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
    tar --null -T - -cf -) | tar -xf - -C "$scratch/src"
else
  (cd "$root" && tar --exclude='./build*' -cf - .) | tar -xf - -C "$scratch/src"
fi

# The build dependencies named in debian/control, installed when missing.
if ! (cd "$scratch/src" && dpkg-checkbuilddeps) 2>/dev/null; then
  echo "packages-test: installing the build dependencies of debian/control"
  { timeout 300 apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive timeout 900 apt-get build-dep -y -qq "$scratch/src"; } >"$scratch/build-dep.log" 2>&1 || {
    cat "$scratch/build-dep.log" >&2; echo "packages-test: FAILED: the build dependencies could not be installed" >&2
    exit 1
  }
fi

t0=$(date +%s)
if ! (cd "$scratch/src" && DEB_BUILD_OPTIONS="parallel=$jobs nocheck noautodbgsym" \
      timeout --kill-after=10 1200 dpkg-buildpackage -us -uc -b) >"$scratch/build.log" 2>&1; then
  tail -40 "$scratch/build.log" >&2
  echo "packages-test: FAILED: dpkg-buildpackage" >&2
  exit 1
fi
debs=()
for package in "${packages[@]}"; do
  deb=$(ls "$scratch/${package}_"*.deb 2>/dev/null || true)
  [ -n "$deb" ] || { echo "packages-test: FAILED: no package $package was built" >&2; exit 1; }
  debs+=("$deb")
done
version=$(dpkg-deb -f "${debs[0]}" Version)
echo "packages-test: built ${#debs[@]} packages of version $version in $(( $(date +%s) - t0 )) s:"
for deb in "${debs[@]}"; do
  echo "  $(basename "$deb"): $(stat -c %s "$deb") bytes, $(dpkg-deb -f "$deb" Installed-Size) KiB installed"
done

# lintian: errors fail the run, warnings and notes are shown.
if ! timeout 300 lintian --fail-on error --display-info --tag-display-limit 0 "${debs[@]}" \
    >"$scratch/lintian.log" 2>&1; then
  fail "lintian reports errors"
fi
grep -v 'running with root privileges' "$scratch/lintian.log" | sed 's/^/  lintian: /' || true

# What the packages hold, and which of their folders the machine has before they are installed:
# after the purge, none of their files and none of those folders may be left.
for deb in "${debs[@]}"; do dpkg-deb --fsys-tarfile "$deb" | tar -t; done |
  sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^\.\?$' | sort -u >"$scratch/paths"
while read -r path; do [ -e "$path" ] || [ -L "$path" ] || echo "$path"; done <"$scratch/paths" >"$scratch/new-paths"
grep -qx /usr/bin/bandjet "$scratch/new-paths" || fail "the list of the packages' paths is wrong: no /usr/bin/bandjet"

installed=1
if ! (cd "$scratch" && DEBIAN_FRONTEND=noninteractive timeout 600 \
      apt-get install -y -qq --no-install-recommends "${debs[@]/#$scratch/.}") >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log" >&2
  echo "packages-test: FAILED: apt-get install of the packages" >&2
  exit 1
fi

# As a user runs them: the installed programs from the system's path, not from a build.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
[ "$(bandjet --version)" = "bandjet $version" ] || fail "bandjet --version says '$(bandjet --version)'"
[ "$(bandjet-printer-app --version)" = "$version" ] ||
  fail "bandjet-printer-app --version says '$(bandjet-printer-app --version 2>&1)'"
for page in bandjet bandjet-printer-app; do
  where=$(man -w "$page" 2>&1) || true
  [ "$where" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page gives '$where'$(
    grep -rqs '^path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d && echo ' (dpkg here leaves manual pages out)')"
done
[ -f /usr/share/bash-completion/completions/bandjet ] || fail "no bash completion for bandjet"

# The development files: pkg-config, and the example driver built with the CMake package; its
# stream must pass the installed bandjet inspect.
[ "$(pkg-config --modversion bandjet 2>&1)" = "$version" ] || fail "pkg-config --modversion bandjet is not $version"
example=/usr/share/doc/libbandjet-dev/examples
if timeout 120 cmake -S "$example" -B "$scratch/example" >"$scratch/example.log" 2>&1 &&
   timeout 120 cmake --build "$scratch/example" >>"$scratch/example.log" 2>&1 &&
   (cd "$scratch" && timeout 30 example/print_two_pages pages.prn) >>"$scratch/example.log" 2>&1; then
  bandjet inspect --mode 2 -q "$scratch/pages.prn" || fail "the example driver's stream is invalid"
else
  cat "$scratch/example.log" >&2; fail "the example driver does not build or run against the installed package"
fi

# The service: installed, naming the installed program, and off until an administrator enables it.
unit=/lib/systemd/system/bandjet-printer-app.service
if [ -f "$unit" ]; then
  grep -qx 'ExecStart=/usr/bin/bandjet-printer-app server' "$unit" || fail "$unit does not run /usr/bin/bandjet-printer-app server"
  grep -qx 'Restart=on-failure' "$unit" || fail "$unit does not restart on failure"
  enabled=$(find /etc/systemd/system -name bandjet-printer-app.service 2>/dev/null)
  [ -z "$enabled" ] || fail "the service is enabled on installation: $enabled"
  if command -v systemd-analyze >/dev/null; then
    timeout 30 systemd-analyze verify "$unit" >"$scratch/verify.log" 2>&1 ||
      { cat "$scratch/verify.log" >&2; fail "systemd-analyze verify $unit"; }
  fi
else
  fail "$unit is not installed"
fi

# A scheduler of the test's own, on a Unix socket in the scratch folder, with the system's
# server-bin folder (its default): the PPD must be listed and the installed filter must print.
# CUPS names the PPDs of /usr/share/ppd lsb/usr/...
work=$scratch/cups
mkdir -p "$work/conf/ppd" "$work/cache" "$work/state" "$work/spool/tmp" "$work/logs" "$work/out" "$work/documents"
chown lp "$work/out"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile="$work/documents/page.pdf" \
  "$scratch/src/tests/cups/page.ps" 2>"$work/logs/gs.log" || { cat "$work/logs/gs.log" >&2; fail "Ghostscript could not make the PDF"; }
chmod -R a+rX "$work"
. "$scratch/src/tests/cups/chain_common.sh"
start_private_cupsd "$work" || { echo "packages-test: FAILED: the scheduler did not start" >&2; exit 1; }
listed=$(timeout 60 lpinfo -m 2>"$work/logs/lpinfo.log" | grep bandjet || true)
ppd_name=${listed%% *}
echo "packages-test: lpinfo -m lists: $listed"
[ "$ppd_name" = lsb/usr/bandjet/bandjet.ppd ] || fail "lpinfo -m lists '$listed', not lsb/usr/bandjet/bandjet.ppd"
if [ -n "$ppd_name" ]; then
  # A scheduler that has just started may still refuse the queue for a moment.
  for try in 1 2 3 4 5; do
    timeout 30 lpadmin -p bandjet -E -v "file://$work/out/job.prn" -m "$ppd_name" 2>"$work/logs/lpadmin.log" && break
    [ "$try" -lt 5 ] || { cat "$work/logs/lpadmin.log" >&2; fail "lpadmin -m $ppd_name could not add the queue"; }
    sleep 0.5
  done
  job=$(timeout 30 lp -d bandjet "$work/documents/page.pdf" | sed -n 's/^request id is \([^ ]*\).*/\1/p')
  for _ in $(seq 600); do [ -z "$(timeout 10 lpstat -o bandjet 2>/dev/null)" ] && break; sleep 0.1; done
  if ! timeout 10 lpstat -W completed -o bandjet | grep -q "^$job "; then
    grep -E 'E \[|rastertobandjet' "$work/logs/error_log" | tail -20 >&2 || true
    fail "the PDF job $job did not complete"
  else
    grep -q 'rastertobandjet' "$work/logs/error_log" || fail "the installed filter did not run"
    # The PPD's defaults print in mode 74 (colour at 4 bits, normal quality); the page is two pages.
    report=$(bandjet inspect --mode 74 --json "$work/out/job.prn") || fail "the printed stream is invalid"
    pages=$(grep -c '{"offset":' <<<"$report" || true)
    [ "$pages" = 2 ] || fail "the printed stream has $pages pages, not 2"
    echo "packages-test: the PDF through lp: $pages pages, $(stat -c %s "$work/out/job.prn") bytes, a valid stream"
  fi
fi
stop_daemon
unset CUPS_SERVER

# The suite's scheduler tests put the built filter beside the system's filters: with the package
# installed, its filter must stay as the package put it, and so must every file of the packages.
printf '#!/bin/sh\nexit 1\n' >"$scratch/built-filter"
(. "$scratch/src/tests/cups/chain_common.sh" && make_serverbin "$scratch/serverbin" "$scratch/built-filter") ||
  fail "the test suite's server-bin folder could not be made"
verified=$(dpkg --verify "${packages[@]}" 2>&1) || true
[ -z "$verified" ] || fail "installed files changed: $verified"

# Purged, nothing of theirs may be left: no package state, no file, no folder they brought.
purge_packages || fail "apt-get purge of the packages"
for package in "${packages[@]}"; do
  state=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  case $state in ''|'unknown ok not-installed'|'purge ok not-installed') ;; *) fail "$package is still '$state'" ;; esac
  ls /var/lib/dpkg/info/"$package".* /var/lib/dpkg/info/"$package":*.* >/dev/null 2>&1 &&
    fail "dpkg still keeps files of $package"
done
while read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then fail "left after the purge: $path"; fi
done <"$scratch/new-paths"
left=$(find /etc/systemd /var/lib/systemd -name '*bandjet*' 2>/dev/null || true)
[ -z "$left" ] || fail "left after the purge: $left"

echo "packages-test took $(( $(date +%s) - started )) s"
if [ "$failures" -ne 0 ]; then
  echo "packages-test: $failures failures" >&2
  exit 1
fi
echo "packages-test: passed"
