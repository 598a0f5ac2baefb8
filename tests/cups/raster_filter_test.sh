#!/usr/bin/env bash
# Ghostscript's cups device rasterises the project's own page in CMYK at 1, 2, 4, 8 and 16 bits
# and in black only, chunked and planar; each raster goes through rastertobandjet, and the stream
# must decode into the pages the raster has, equal to the planes the filter handed to the module.
# Then bad raster: a cut stream, refused header fields and random bytes give exit 1 and an
# ERROR: line, and standard output holds whole pages only.
#
# Usage: raster_filter_test.sh FILTER STREAM_CHECK SOURCE_DIR
set -euo pipefail
filter=$1 check=$2 source=$3
started=$(date +%s)
work=$(mktemp -d "${TMPDIR:-/tmp}/bandjet-raster.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

rasterise() {  # OUTPUT SPACE BITS ORDER INPUT
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=cups -r75 -dcupsColorSpace="$2" -dcupsBitsPerColor="$3" \
    -dcupsColorOrder="$4" -sOutputFile="$1" "$5" 2>"$1.log"
}

# A raster through the filter, checked against its handed planes. Extra arguments go to the
# check (the page count first).
through_filter() {  # NAME RASTER OPTIONS CHECK_ARGS...
  local name=$1 raster=$2 options=$3
  shift 3
  if ! BANDJET_HANDED_PLANES="$work/$name.planes" PPD="$source/../../cups/bandjet.ppd" \
      "$filter" 1 user title 1 "$options" "$raster" >"$work/$name.prn" 2>"$work/$name.log"; then
    fail "$name: the filter failed"; grep -E '^(ERROR|DEBUG)' "$work/$name.log" >&2 || true; return
  fi
  local result
  if ! result=$("$check" "$work/$name.prn" "$work/$name.planes" "$@"); then fail "$name: $result"; return; fi
  grep -q '^PAGE: 1 1$' "$work/$name.log" || fail "$name: no PAGE: line"
  echo "$name: $result ($(grep -m1 '^INFO: Printing in mode' "$work/$name.log" | sed 's/^INFO: Printing in //'))"
}

for case in "6 1 0 ColorModel=CMYK1" "6 2 0 ColorModel=CMYK2" "6 4 0 ColorModel=CMYK" \
            "6 8 0 ColorModel=CMYK" "6 16 0 ColorModel=CMYK2" "6 1 2 ColorModel=CMYK1" \
            "6 8 2 ColorModel=Colour8" "6 8 1 ColorModel=CMYK" "3 1 0 ColorModel=Gray1" \
            "3 8 0 ColorModel=Gray" "3 8 2 ColorModel=Gray2" "19 8 0 ColorModel=CMYK" \
            "18 8 0 ColorModel=Gray2" "6 8 0 BandjetMode=98"; do
  read -r space bits order options <<<"$case"
  name="space$space-bits$bits-order$order-${options#*=}"
  rasterise "$work/$name.ras" "$space" "$bits" "$order" "$source/page.ps"
  through_filter "$name" "$work/$name.ras" "$options" 2
done
# The stream, the exit status and the ERROR: line are the same on any number of threads (the
# job option threads=N; without it, the CPUs the filter may use). The 8-bit CMYK and RGB pages
# are halftoned by the filter, the 1-bit ones passed through, the cut one fails mid-page.
same_on_threads() {  # NAME RASTER OPTIONS
  local name=$1 raster=$2 options=$3 threads status want="" got
  for threads in 1 2 5 default; do
    local job_options="$options threads=$threads"; [ "$threads" = default ] && job_options=$options
    status=0
    PPD="$source/../../cups/bandjet.ppd" "$filter" 1 user title 1 "$job_options" "$raster" \
      >"$work/threads-$threads.prn" 2>"$work/threads-$threads.log" || status=$?
    got="$status $(grep -m1 '^ERROR: ' "$work/threads-$threads.log" || true)"
    if [ "$threads" = 1 ]; then
      want=$got
    elif [ "$got" != "$want" ] || ! cmp -s "$work/threads-1.prn" "$work/threads-$threads.prn"; then
      fail "$name: threads=$threads gives '$got' and $(stat -c %s "$work/threads-$threads.prn") bytes, threads=1 '$want' and $(stat -c %s "$work/threads-1.prn")"
      return
    fi
  done
  echo "$name: the same $(stat -c %s "$work/threads-1.prn") bytes on 1, 2, 5 and the default threads (exit ${want%% *})"
}
same_on_threads "threads, 8-bit CMYK" "$work/space6-bits8-order0-CMYK.ras" "ColorModel=CMYK"
same_on_threads "threads, 8 planes" "$work/space6-bits8-order2-Colour8.ras" "ColorModel=Colour8"
same_on_threads "threads, RGB" "$work/space19-bits8-order0-CMYK.ras" "ColorModel=CMYK"
same_on_threads "threads, 1-bit" "$work/space6-bits1-order0-CMYK1.ras" "ColorModel=CMYK1"
head -c $(($(stat -c %s "$work/space6-bits8-order0-CMYK.ras") * 3 / 4)) "$work/space6-bits8-order0-CMYK.ras" \
  >"$work/threads-cut.ras"
same_on_threads "threads, cut raster" "$work/threads-cut.ras" "ColorModel=CMYK"
status=0
"$filter" 1 user title 1 "threads=many" "$work/space6-bits1-order0-CMYK1.ras" >"$work/threads-bad.prn" \
  2>"$work/threads-bad.log" || status=$?
if [ "$status" -ne 0 ] || ! grep -q '^WARNING: threads=many is not a number from 1 to 64' "$work/threads-bad.log"; then
  fail "threads=many: exit status $status, no WARNING: line"
fi

rasterise "$work/blank.ras" 6 1 0 "$source/blank.ps"
through_filter blank "$work/blank.ras" "ColorModel=CMYK1" 1 --blank

# put32 OFFSET VALUE FILE writes a little-endian word into a page header.
put32() {
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($2 & 255)) $(($2 >> 8 & 255)) $(($2 >> 16 & 255)) $(($2 >> 24 & 255)))" |
    dd of="$3" bs=1 seek="$1" conv=notrunc status=none
}
# Copies: each page is printed the times its header's NumCopies says, whatever the job's count;
# the job's count stands in only for a header that says 0, and not where the PPD has the copies
# made before the raster (manual copies).
sed 's/^\*cupsManualCopies: False/*cupsManualCopies: True/' "$source/../../cups/bandjet.ppd" >"$work/manual.ppd"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=cups -r75 -dcupsColorSpace=6 -dcupsBitsPerColor=1 -dNumCopies=3 \
  -sOutputFile="$work/copies3.ras" "$source/page.ps" 2>"$work/copies3.ras.log"
copies1=$work/space6-bits1-order0-CMYK1.ras
cp "$copies1" "$work/copies0.ras"
second_header=$(( 4 + 1796 + $(od -A n -t u4 -j 396 -N 4 "$copies1") * $(od -A n -t u4 -j 380 -N 4 "$copies1") ))
put32 344 0 "$work/copies0.ras"; put32 $((second_header + 340)) 0 "$work/copies0.ras"
# RASTER PPD JOB_COPIES PAGES PAGE_LINE
for case in "copies3.ras bandjet.ppd 1 6 PAGE: 2 3" "copies3.ras manual.ppd 2 6 PAGE: 2 3" \
            "copies1.ras bandjet.ppd 3 2 PAGE: 2 1" "copies1.ras manual.ppd 3 2 PAGE: 2 1" \
            "copies0.ras bandjet.ppd 3 6 PAGE: 2 3" "copies0.ras manual.ppd 3 2 PAGE: 2 1"; do
  read -r raster ppd job_copies pages page_line <<<"$case"
  raster_path=$work/$raster; [ "$raster" = copies1.ras ] && raster_path=$copies1
  ppd_path=$work/manual.ppd; [ "$ppd" = bandjet.ppd ] && ppd_path=$source/../../cups/bandjet.ppd
  name="copies: ${raster%.ras} with $ppd, $job_copies asked"
  if ! BANDJET_HANDED_PLANES="$work/copies.planes" PPD="$ppd_path" "$filter" 1 user title "$job_copies" "" \
      "$raster_path" >"$work/copies.prn" 2>"$work/copies.log"; then
    fail "$name: the filter failed"; continue
  fi
  if ! "$check" "$work/copies.prn" "$work/copies.planes" "$pages" >/dev/null; then
    fail "$name: not $pages pages"
  elif ! grep -qx "$page_line" "$work/copies.log"; then
    fail "$name: no '$page_line' line"
  else
    echo "$name: $pages pages"
  fi
done

# A PPD whose mode index choice names an unsupported mode: refused, naming the nearest ones.
sed 's|^\*BandjetMode 0/|*BandjetMode 3/Mode 3: ""\n&|' "$source/../../cups/bandjet.ppd" >"$work/unsupported.ppd"
status=0
PPD="$work/unsupported.ppd" "$filter" 1 user title 1 "BandjetMode=3" "$work/blank.ras" >"$work/unsupported.prn" \
  2>"$work/unsupported.log" || status=$?
if [ "$status" -ne 1 ] || ! grep -q '^ERROR: ' "$work/unsupported.log" ||
   ! grep -q '^DEBUG: print mode 3 .*nearest supported' "$work/unsupported.log" || [ -s "$work/unsupported.prn" ]; then
  fail "unsupported mode: exit status $status"
else
  echo "unsupported mode: refused, $(grep -m1 '^DEBUG: print mode 3' "$work/unsupported.log" | cut -c8-)"
fi

# Bad raster.
good=$work/space6-bits8-order0-CMYK.ras
[ "$(head -c 4 "$good")" = "3SaR" ] || { echo "FAIL: Ghostscript wrote no little-endian version 3 raster" >&2; exit 1; }
size=$(stat -c %s "$good")
refused() {  # NAME RASTER PAGES: exit 1, an ERROR: line, and the stream holds PAGES whole pages
  local name=$1 raster=$2 pages=$3 status=0
  BANDJET_HANDED_PLANES="$work/$name.planes" "$filter" 1 user title 1 "" "$raster" >"$work/$name.prn" \
    2>"$work/$name.log" || status=$?
  [ "$status" -eq 1 ] || { fail "$name: exit status $status, not 1"; return; }
  grep -q '^ERROR: ' "$work/$name.log" || { fail "$name: no ERROR: line"; return; }
  if [ "$pages" -eq 0 ]; then
    [ ! -s "$work/$name.prn" ] || fail "$name: output without a page"
  elif ! "$check" "$work/$name.prn" "$work/$name.planes" "$pages" >/dev/null; then
    fail "$name: the stream does not hold $pages whole pages"
  fi
  echo "$name: refused, $(grep -m1 '^ERROR: ' "$work/$name.log")"
}
head -c $((size / 4)) "$good" >"$work/cut-first-page.ras"; refused cut-first-page "$work/cut-first-page.ras" 1
head -c $((size * 3 / 4)) "$good" >"$work/cut-second-page.ras"; refused cut-second-page "$work/cut-second-page.ras" 2
page_end=$(( 4 + 1796 + $(od -A n -t u4 -j 396 -N 4 "$good") * $(od -A n -t u4 -j 380 -N 4 "$good") ))
head -c $((page_end + 900)) "$good" >"$work/cut-header.ras"; refused cut-header "$work/cut-header.ras" 1
for field in "space 404 99" "bits3 388 3" "width 376 50000000" "height 380 0" "wide-line 396 7"; do
  read -r name offset value <<<"$field"
  cp "$good" "$work/$name.ras"; put32 "$offset" "$value" "$work/$name.ras"
  refused "$name" "$work/$name.ras" 0
done
head -c 20000 /dev/urandom >"$work/random.ras"; refused random "$work/random.ras" 0
# A raster without a page, the signature alone or nothing at all, is no printed job.
printf '3SaR' >"$work/signature-only.ras"
: >"$work/empty.ras"
for name in signature-only empty; do
  refused "$name" "$work/$name.ras" 0
  grep -qx 'ERROR: No pages found!' "$work/$name.log" || fail "$name: no 'ERROR: No pages found!' line"
done
{ printf '3SaR'; head -c 30000 /dev/urandom; } >"$work/random-after-signature.ras"
refused random-after-signature "$work/random-after-signature.ras" 0
# A cancel (SIGTERM) while the filter waits inside a page ends that page: exit 1, whole pages.
big=$work/space6-bits16-order0-CMYK2.ras
mkfifo "$work/slow.ras"
{ head -c 1000000 "$big"; sleep 5; cat "$big"; } >"$work/slow.ras" 2>/dev/null &
feeder_pid=$!
BANDJET_HANDED_PLANES="$work/cancel.planes" "$filter" 1 user title 1 "" "$work/slow.ras" >"$work/cancel.prn" \
  2>"$work/cancel.log" &
filter_pid=$!
for _ in $(seq 50); do grep -q '^INFO: Printing page 1' "$work/cancel.log" && break; sleep 0.1; done
sleep 0.2
kill -TERM "$filter_pid"
status=0; wait "$filter_pid" || status=$?
kill "$feeder_pid" 2>/dev/null || true
if [ "$status" -ne 1 ] || ! grep -q 'cancelled' "$work/cancel.log"; then
  fail "cancel: exit status $status"
elif ! "$check" "$work/cancel.prn" "$work/cancel.planes" 1 >/dev/null; then
  fail "cancel: the stream does not hold one whole page"
else
  echo "cancel: the open page ended, $(stat -c %s "$work/cancel.prn") bytes"
fi
# A cancel while the filter waits to write (a reader downstream that is slow) ends the open page
# too: the write goes on, and the stream holds whole pages only.
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=cups -r300 -dcupsColorSpace=6 -dcupsBitsPerColor=8 \
  -sOutputFile="$work/wide.ras" "$source/page.ps" 2>"$work/wide.ras.log"
mkfifo "$work/blocked.fifo"
BANDJET_HANDED_PLANES="$work/blocked.planes" "$filter" 1 user title 1 "" "$work/wide.ras" \
  >"$work/blocked.fifo" 2>"$work/blocked.log" &
filter_pid=$!
exec 7<"$work/blocked.fifo"
sleep 1  # a page's stream is several times the pipe's buffer: the filter now waits in a write
kill -TERM "$filter_pid"
cat <&7 >"$work/blocked.prn"
exec 7<&-
status=0; wait "$filter_pid" || status=$?
if [ "$status" -ne 1 ] || ! grep -q 'cancelled' "$work/blocked.log"; then
  fail "cancel while writing: exit status $status"; grep -E '^ERROR' "$work/blocked.log" >&2 || true
elif ! "$check" "$work/blocked.prn" "$work/blocked.planes" 1 >/dev/null; then
  fail "cancel while writing: the stream does not hold one whole page"
else
  echo "cancel while writing: the open page ended, $(stat -c %s "$work/blocked.prn") bytes"
fi
rm -f "$work/wide.ras"
# A reader that goes away is a write error: exit 1 with an ERROR: line.
status=$( { "$filter" 1 user title 1 "" "$big" 2>"$work/closed.log" || echo $? >"$work/closed.status"; } | head -c 10 >/dev/null
          cat "$work/closed.status" 2>/dev/null || echo 0)
if [ "$status" -ne 1 ] || ! grep -q '^ERROR: ' "$work/closed.log"; then
  fail "closed output: exit status $status"
else
  echo "closed output: refused, $(grep -m1 '^ERROR: ' "$work/closed.log")"
fi
"$filter" 1 user title 1 >/dev/null 2>"$work/usage.log" && fail "usage: exit 0 for four arguments"
grep -q '^Usage: rastertobandjet' "$work/usage.log" || fail "usage: no usage line"

echo "raster filter tests took $(( $(date +%s) - started )) s"
[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
