#!/usr/bin/env bash
# The limits of a fuzz run, sourced by fuzz-check.sh and fuzz.sh.
#
# The allocation limit of a fuzz target, in MB:
# 512 MB for every target but raster_read: libcups sizes its line buffer from a page header's
# bytes per line (up to 4 GB, allocated zeroed and never touched) while it reads the header,
# before the filter can check it; the filter then refuses the header. Nothing of the project's
# own may allocate that much, and the other checks stay as they are.
fuzz_malloc_limit_mb() {
  case $1 in
    raster_read) echo 4100 ;;
    *) echo 512 ;;
  esac
}

# The libFuzzer flags every run of a target takes: 10 s for one input, 2 GB of memory in all,
# and the target's allocation limit. Printed as words, for an unquoted expansion.
fuzz_limit_flags() {
  echo "-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=$(fuzz_malloc_limit_mb "$1")"
}
