#!/usr/bin/env bash
# The whole chain without a daemon: cupsfilter runs the PPD's filters (pdftopdf, Ghostscript's
# raster, rastertobandjet last) on a PostScript page, a PDF and a multi-page PDF, for several
# choices; each stream must be valid with the pages and plane sets its choices ask for. Then
# copies of a three-page PDF, each page told by its render.
#
# Usage: cupsfilter_test.sh FILTER BANDJET_CLI SOURCE_DIR PPD
set -euo pipefail
filter=$1 cli=$2 source=$3 ppd=$4
. "$source/chain_common.sh"
started=$(date +%s)
work=$(mktemp -d "${TMPDIR:-/tmp}/bandjet-cupsfilter.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

make_serverbin "$work/serverbin" "$filter"
export CUPS_SERVERBIN=$work/serverbin
if ! cupstestppd "$ppd" >"$work/cupstestppd.log" 2>&1; then
  fail "cupstestppd:"; cat "$work/cupstestppd.log" >&2
fi
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile="$work/page.pdf" "$source/page.ps" 2>/dev/null
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile="$work/many.pdf" "$source/many.ps" 2>/dev/null

# INPUT OPTIONS MODE PAGES PLANES; Ghostscript renders 8 bits per colour for every model, the
# 1-bit ones too, since its own 1-bit halftoning costs more than the filter's.
for case in "page.ps ColorModel=CMYK 74 2 CMYk" \
            "page.pdf ColorModel=Gray1,Resolution=600dpi 92 2 K" \
            "page.pdf ColorModel=CMYK1,cupsPrintQuality=Draft 0 2 CMYk" \
            "many.pdf ColorModel=Colour8 1947 5 CC'MM'YY'kk'" \
            "many.pdf BandjetMode=98,PageSize=Letter 98 5 CKMYk" \
            "page.ps ColorModel=Gray2,cupsPrintQuality=High 165 2 K" \
            "page.pdf print-color-mode=monochrome,print-quality=5 166 2 K"; do
  read -r input options mode pages planes <<<"$case"
  input_path=$work/$input
  [ -f "$input_path" ] || input_path=$source/$input
  args=()
  IFS=, read -ra chosen <<<"$options"
  for option in "${chosen[@]}"; do args+=(-o "$option"); done
  name="$input-${options//[,=]/-}"
  t0=$(date +%s%N)
  if ! cupsfilter -e -p "$ppd" -m printer/bandjet "${args[@]}" "$input_path" >"$work/$name.prn" 2>"$work/$name.log"; then
    fail "$name: cupsfilter failed"; grep -E 'ERROR|rastertobandjet' "$work/$name.log" >&2 || true; continue
  fi
  t1=$(date +%s%N)
  grep -q "^INFO: Printing in mode $mode " "$work/$name.log" || fail "$name: not printed in mode $mode"
  if grep '^DEBUG: page [0-9]*: ' "$work/$name.log" | grep -qv ', 8 bits per colour,'; then
    fail "$name: Ghostscript was asked for raster of other than 8 bits per colour"
  fi
  facts=$(stream_facts "$cli" "$work/$name.prn" "$mode") || { fail "$name: invalid stream"; continue; }
  [ "$facts" = "$pages $planes" ] || fail "$name: $facts, expected $pages pages with planes $planes"
  echo "$name: ${facts%% *} pages, planes ${facts#* }, $(stat -c %s "$work/$name.prn") bytes," \
    "$(( (t1 - t0) / 1000000 )) ms"
done
# Copies of a three-page PDF: each page is named by the page of the single copy it renders the
# same as. Uncollated copies come page by page, collated ones document by document.
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dLastPage=3 -sOutputFile="$work/three.pdf" "$source/many.ps" \
  2>/dev/null
# The single copy goes through a cups-files.conf naming the server-bin folder, as the README
# shows for a filter installed under another prefix.
echo "ServerBin $work/serverbin" >"$work/cups-files.conf"
env -u CUPS_SERVERBIN cupsfilter -c "$work/cups-files.conf" -e -p "$ppd" -m printer/bandjet "$work/three.pdf" \
  >"$work/three.prn" 2>"$work/three.log" || fail "three.pdf: cupsfilter -c cups-files.conf failed"
copies_mode=$(sed -n 's/^INFO: Printing in mode \([0-9]*\) .*/\1/p' "$work/three.log" | head -1)
# OPTIONS|PAGES
for case in "-n 2|1 1 2 2 3 3" "-n 2 -o collate=true|1 2 3 1 2 3" "-n 3 -o page-ranges=2|2 2 2" "-n 1|1 2 3"; do
  IFS='|' read -r options pages <<<"$case"
  read -ra args <<<"$options"
  name="three.pdf ${options}"
  if ! cupsfilter -e -p "$ppd" -m printer/bandjet "${args[@]}" "$work/three.pdf" >"$work/copies.prn" \
      2>"$work/copies.log"; then
    fail "$name: cupsfilter failed"; continue
  fi
  got=$(page_sequence "$cli" "$work/copies.prn" "$copies_mode" "$work/three.prn" "$work/renders") ||
    { fail "$name: the stream does not decode"; continue; }
  [ "$got" = "$pages" ] || { fail "$name: pages $got, expected $pages"; continue; }
  echo "$name: pages $got"
done
# The stream's own type is in no MIME types file: cupsfilter refuses it as a destination.
if cupsfilter -e -p "$ppd" -m application/vnd.bandjet "$source/page.ps" >/dev/null 2>"$work/refused.log"; then
  fail "-m application/vnd.bandjet was accepted"
fi
echo "cupsfilter tests took $(( $(date +%s) - started )) s"
[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
