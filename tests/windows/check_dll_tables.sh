#!/usr/bin/env bash
# Reads the export and import tables of bandjet.dll and fails unless it exports exactly the
# fourteen calls by their plain names and imports from KERNEL32.dll and the C runtime only,
# taking its memory from GlobalAlloc and GlobalFree.
# Usage: check_dll_tables.sh OBJDUMP DLL
set -euo pipefail
objdump=$1
dll=$2

tables=$("$objdump" -p "$dll")

exports=$(printf '%s\n' "$tables" |
  awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && /^\t\[/ { print $NF; next } on { exit }' |
  sort)
expected=$(printf '%s\n' OutputOpen OutputInitTwo OutputInitPart OutputProduceThree OutputFlushThree \
  OutputFormFeedThree OutputCompleteThree OutputClose OutputInit OutputProduce OutputProduceTwo \
  OutputFlush OutputFormFeed OutputComplete | sort)

imports=$(printf '%s\n' "$tables" | awk '/^\tDLL Name: / { print $3 }')

# Imported functions per DLL, as "DLL function".
members=$(printf '%s\n' "$tables" | awk '
  /^\tDLL Name: / { dll = $3; next }
  /^\tvma: / { next }
  dll != "" && /^\t[0-9a-f]+\t *[0-9]+ +[A-Za-z_]/ { print dll, $3; next }
  /^$/ { dll = "" }')

status=0
echo "exports of $dll:"
printf '%s\n' "$tables" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p'
echo "imports of $dll:"
printf '%s\n' "$imports" | sed 's/^/  /'

if [ "$exports" != "$expected" ]; then
  echo "FAIL: exported names differ from the fourteen calls:"
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$exports") || true
  status=1
fi

while read -r name; do
  [ -n "$name" ] || continue
  lower=$(printf '%s' "$name" | tr 'A-Z' 'a-z')
  case "$lower" in
    kernel32.dll | msvcrt.dll | api-ms-win-crt-*.dll) ;;
    *) echo "FAIL: imports from $name"; status=1 ;;
  esac
done <<< "$imports"

if ! printf '%s\n' "$imports" | grep -qi '^kernel32\.dll$'; then
  echo "FAIL: no import from KERNEL32.dll"
  status=1
fi
for call in GlobalAlloc GlobalFree; do
  if ! printf '%s\n' "$members" | grep -qi "^kernel32\.dll $call\$"; then
    echo "FAIL: $call is not imported from KERNEL32.dll"
    status=1
  fi
done

[ $status -eq 0 ] && echo "OK: fourteen plain exports; imports from KERNEL32.dll and the C runtime only"
exit $status
