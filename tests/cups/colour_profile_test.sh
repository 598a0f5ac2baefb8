#!/usr/bin/env bash
# The PPD's cupsICCProfile through rastertobandjet: sRGB raster from Ghostscript goes through the
# printer's CMYK profile (named by the PPD for the marked colour model) with the job's
# print-rendering-intent, the stream still decodes to the planes handed over, and the inks
# differ from the built-in separation's. A profile for another colour model is not used; a
# missing one is a WARNING: line and the built-in separation's stream.
#
# Usage: colour_profile_test.sh FILTER STREAM_CHECK WRITE_TEST_PROFILES SOURCE_DIR
set -euo pipefail
filter=$1 check=$2 write_profiles=$3 source=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/bandjet-colour.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$write_profiles" "$work"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=cups -r75 -dcupsColorSpace=19 -dcupsBitsPerColor=8 \
  -sOutputFile="$work/srgb.ras" "$source/page.ps" 2>"$work/gs.log"
ppd=$source/../../cups/bandjet.ppd
with_profile() {  # NAME SELECTOR FILE: a PPD naming FILE for SELECTOR
  { cat "$ppd"; printf '*cupsICCProfile %s/Test: "%s"\n' "$2" "$3"; } >"$work/$1.ppd"
}
with_profile colour "CMYK.." "$work/printer.icc"
with_profile other "Gray.." "$work/printer.icc"
with_profile missing "CMYK.." "$work/missing.icc"

run() {  # NAME PPD OPTIONS
  BANDJET_HANDED_PLANES="$work/$1.planes" PPD="$2" "$filter" 1 user title 1 "$3" "$work/srgb.ras" \
    >"$work/$1.prn" 2>"$work/$1.log" || fail "$1: the filter failed"
  "$check" "$work/$1.prn" "$work/$1.planes" 2 >/dev/null || fail "$1: the stream does not decode to the planes"
}
run plain "$ppd" "ColorModel=CMYK"
run profiled "$work/colour.ppd" "ColorModel=CMYK"
run relative "$work/colour.ppd" "ColorModel=CMYK print-rendering-intent=relative"
run other "$work/other.ppd" "ColorModel=CMYK"
run missing "$work/missing.ppd" "ColorModel=CMYK"

grep -q "^INFO: Colour: output profile 'bandjet test printer', perceptual intent$" "$work/profiled.log" ||
  fail "profiled: no INFO: line naming the profile and intent"
grep -q "^INFO: Colour: output profile 'bandjet test printer', relative colorimetric intent$" "$work/relative.log" ||
  fail "relative: print-rendering-intent=relative not used"
! cmp -s "$work/plain.prn" "$work/profiled.prn" || fail "profiled: the same stream as the built-in separation"
cmp -s "$work/plain.prn" "$work/other.prn" || fail "other: a profile for another colour model was used"
! grep -q "^INFO: Colour" "$work/plain.log" || fail "plain: a profile was named without one in the PPD"
grep -q '^WARNING: The colour profile cannot be used' "$work/missing.log" || fail "missing: no WARNING: line"
grep -q "^DEBUG: $work/missing.icc: not a readable ICC profile" "$work/missing.log" || fail "missing: no reason"
cmp -s "$work/plain.prn" "$work/missing.prn" || fail "missing: not the built-in separation's stream"
if [ "$failures" -ne 0 ]; then
  echo "colour_profile_test: $failures failed" >&2
  exit 1
fi
echo "colour_profile_test: the PPD's profile and the job's intent used; other and missing profiles not"
