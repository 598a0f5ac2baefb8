#!/usr/bin/env bash
# A real scheduler: a cupsd of the test's own in a temporary folder, listening only on a Unix
# socket there, with a file: queue made from the PPD. A PDF and a PostScript file are printed
# with lp; each output file must be the stream cupsfilter gives for the same file. Then copies:
# lp -n, collated and with a page range, each page told by its render. Filters run
# as the user lp, so everything the daemon hands them lies in the temporary folder, readable by lp.
#
# Usage: cupsd_test.sh FILTER BANDJET_CLI SOURCE_DIR PPD
set -euo pipefail
filter=$1 cli=$2 source=$3 ppd=$4
. "$source/chain_common.sh"
started=$(date +%s)
if [ "$(id -u)" -ne 0 ]; then
  echo "cupsd test: SKIPPED: the scheduler runs its filters as lp only when started as root"
  exit 0
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/bandjet-cupsd.XXXXXX")
daemon_pid=
cleanup() {
  if [ -n "$daemon_pid" ]; then
    kill "$daemon_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$daemon_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$daemon_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND exited with $?" >&2' ERR
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

chmod 0755 "$work"
mkdir -p "$work/conf/ppd" "$work/cache" "$work/state" "$work/spool/tmp" "$work/logs" "$work/out" "$work/documents"
make_serverbin "$work/serverbin" "$filter"
for dir in "$system_serverbin"/*/; do
  name=$(basename "$dir")
  [ "$name" = filter ] || ln -s "$dir" "$work/serverbin/$name"
done
chown lp "$work/out"
cp "$ppd" "$work/documents/bandjet.ppd"
cp "$source/page.ps" "$work/documents/page.ps"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile="$work/documents/many.pdf" "$source/many.ps" \
  2>"$work/logs/gs.log" || { echo "FAIL: Ghostscript could not make the PDF:" >&2; cat "$work/logs/gs.log" >&2; exit 1; }
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dLastPage=3 -sOutputFile="$work/documents/three.pdf" \
  "$source/many.ps" 2>>"$work/logs/gs.log" || { echo "FAIL: Ghostscript could not make the PDF" >&2; exit 1; }
chmod -R a+rX "$work/documents"

start_private_cupsd "$work" "$work/serverbin" || { echo "FAIL: the scheduler did not start" >&2; exit 1; }
# A scheduler that has just started may still refuse the queue for a moment: a few bounded tries,
# and the reason shown when none succeeds.
for try in 1 2 3 4 5; do
  lpadmin -p bandjet -E -v "file://$work/out/job.prn" -P "$work/documents/bandjet.ppd" \
    2>"$work/logs/lpadmin.log" && break
  if [ "$try" -eq 5 ]; then
    echo "FAIL: lpadmin could not add the queue:" >&2; cat "$work/logs/lpadmin.log" "$work/logs/error_log" >&2 || true
    exit 1
  fi
  sleep 0.5
done
export CUPS_SERVERBIN=$work/serverbin

# run_job LP_ARGUMENTS...: prints with lp into a fresh out/job.prn and waits (bounded) until the
# job leaves the list of jobs not yet completed; sets job and job_number, fails when it did not
# complete.
run_job() {
  rm -f "$work/out/job.prn"
  job=$(lp -d bandjet "$@" | sed -n 's/^request id is \([^ ]*\).*/\1/p')
  for _ in $(seq 600); do [ -z "$(lpstat -o bandjet 2>/dev/null)" ] && break; sleep 0.1; done
  job_number=${job##*-}
  lpstat -W completed -o bandjet | grep -q "^$job " && return 0
  grep -E 'E \[|rastertobandjet' "$work/logs/error_log" | tail -20 >&2
  return 1
}

# INPUT OPTIONS MODE PAGES; "-" prints with the queue's defaults.
for case in "many.pdf - 74 5" "page.ps ColorModel=Gray1 92 2" "page.ps print-color-mode=monochrome 94 2"; do
  read -r input options mode pages <<<"$case"
  chosen=()
  [ "$options" = - ] || chosen=(-o "$options")
  t0=$(date +%s%N)
  run_job "${chosen[@]}" "$work/documents/$input" || { fail "$input: job $job did not complete"; continue; }
  t1=$(date +%s%N)
  cupsfilter -e -p "$work/documents/bandjet.ppd" -m printer/bandjet "${chosen[@]}" "$work/documents/$input" \
    >"$work/$input.reference" 2>"$work/$input.cupsfilter.log" || fail "$input: cupsfilter failed"
  grep -q "\[Job $job_number\] Printing in mode $mode " "$work/logs/error_log" || fail "$input: not printed in mode $mode"
  facts=$(stream_facts "$cli" "$work/out/job.prn" "$mode") || { fail "$input: invalid stream"; continue; }
  [ "${facts%% *}" = "$pages" ] || fail "$input: ${facts%% *} pages, not $pages"
  cmp -s "$work/out/job.prn" "$work/$input.reference" || fail "$input: the queue's stream differs from cupsfilter's"
  echo "$input through the queue: ${facts%% *} pages, planes ${facts#* }, $(stat -c %s "$work/out/job.prn") bytes," \
    "$(( (t1 - t0) / 1000000 )) ms, the same stream as cupsfilter's"
done
# Copies through the queue, each page named by the page of the single copy it renders the same as.
run_job "$work/documents/three.pdf" && cp "$work/out/job.prn" "$work/three.prn" || fail "three.pdf: job $job did not complete"
# OPTIONS|PAGES
for case in "-n 2|1 1 2 2 3 3" "-n 2 -o collate=true|1 2 3 1 2 3" "-n 3 -o page-ranges=2|2 2 2"; do
  IFS='|' read -r options pages <<<"$case"
  read -ra args <<<"$options"
  run_job "${args[@]}" "$work/documents/three.pdf" || { fail "three.pdf $options: job $job did not complete"; continue; }
  got=$(page_sequence "$cli" "$work/out/job.prn" 74 "$work/three.prn" "$work/renders") ||
    { fail "three.pdf $options: the stream does not decode"; continue; }
  [ "$got" = "$pages" ] || { fail "three.pdf $options: pages $got through the queue, expected $pages"; continue; }
  echo "three.pdf $options through the queue: pages $got"
done
echo "cupsd test took $(( $(date +%s) - started )) s"
[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
