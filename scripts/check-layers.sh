#!/usr/bin/env bash
# Checks that every include of the module points down its layers:
#   interface -> commands, intake -> context -> modes, platform
# A folder may include its own headers, the public header and any folder of a lower layer;
# folders of one layer do not include each other. Outside src/, the tools reach the module only
# through the public header and the print library (tools/print), which alone may read the mode
# table's helpers; the tests other than the module's white-box suite, the fuzz targets and the
# benchmark may read those helpers too, and nothing else of src/.
# Inside tools/, the folders are layered the same way:
#   front ends (bandjet, cups, printer_app) -> report -> images, raster, render -> decode, print
# A front end may include any folder below it but not another front end; the print pipeline
# includes nothing of the decoder, the renderer or the image readers, and the raster page code
# shared by the filter and the printer application nothing of the image readers.
# Prints every include that breaks a rule and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A layer=([interface]=3 [commands]=2 [intake]=2 [context]=1 [modes]=0 [platform]=0)
mode_helpers='^modes/(mode_key|mode_table)\.h$'
broken=0
checked=0

refuse() {
  echo "check-layers: $1 includes \"$2\": $3" >&2
  broken=$((broken + 1))
}

# Prints "file included" for every quoted include of the files given.
includes_of() {
  grep -H -o '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"' "$@" 2>/dev/null |
    sed -E 's/^([^:]*):.*"([^"]*)"$/\1 \2/' || true
}

while read -r file included; do
  checked=$((checked + 1))
  own=${file#src/}
  own=${own%%/*}
  folder=${included%%/*}
  if [ "$folder" = "$own" ] || [ "$included" = "bandjet/output.h" ]; then
    continue
  fi
  if [ -z "${layer[$folder]+set}" ]; then
    refuse "$file" "$included" "not a folder of the module"
  elif [ -z "${layer[$own]+set}" ]; then
    refuse "$file" "$included" "$own is not a folder of the module's layers"
  elif [ "${layer[$folder]}" -ge "${layer[$own]}" ]; then
    refuse "$file" "$included" "$folder is not below $own"
  fi
done < <(includes_of $(find src -name '*.h' -o -name '*.cpp' | sort))

# Outside the module: nothing of src/ but the mode helpers, and those only where allowed.
outside=$(find tools tests/cli tests/print tests/images tests/support tests/decode tests/windows fuzz bench examples \
  \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) 2>/dev/null | sort || true)
while read -r file included; do
  [ -n "$file" ] || continue
  checked=$((checked + 1))
  folder=${included%%/*}
  [ -n "${layer[$folder]+set}" ] || continue
  case $file in
    tools/print/* | tests/cli/* | tests/print/* | tests/images/* | tests/decode/* | fuzz/* | bench/*)
      [[ $included =~ $mode_helpers ]] ||
        refuse "$file" "$included" "only the mode table's helpers are open outside the module" ;;
    *)
      refuse "$file" "$included" "reaches the module through the public header or the print library only" ;;
  esac
done < <(includes_of $outside)

# Inside tools/: every include of another tools folder points down its layers. "bandjet/output.h"
# is the public header, not the command's folder.
declare -A tool_layer=([bandjet]=3 [cups]=3 [printer_app]=3 [report]=2 [images]=1 [raster]=1
  [render]=1 [decode]=0 [print]=0)
for folder in tools/*/; do
  folder=${folder#tools/}
  folder=${folder%/}
  [ -n "${tool_layer[$folder]+set}" ] || refuse "tools/$folder" "-" "tools/$folder has no layer in this check"
done
[ ! -e tools/bandjet/output.h ] || refuse tools/bandjet/output.h "-" "shadows the public header's name"
while read -r file included; do
  [ -n "$file" ] || continue
  checked=$((checked + 1))
  own=${file#tools/}
  own=${own%%/*}
  folder=${included%%/*}
  if [ "$folder" = "$own" ] || [ "$included" = "bandjet/output.h" ] || [ -n "${layer[$folder]+set}" ]; then
    continue
  fi
  if [ -z "${tool_layer[$folder]+set}" ]; then
    refuse "$file" "$included" "not a folder of the tools"
  elif [ "${tool_layer[$folder]}" -ge "${tool_layer[$own]}" ]; then
    refuse "$file" "$included" "$folder is not below $own"
  fi
done < <(includes_of $(find tools -name '*.h' -o -name '*.cpp' -o -name '*.c' | sort))

if [ "$broken" -ne 0 ]; then
  echo "check-layers: FAILED: $broken of $checked includes break the layers" >&2
  exit 1
fi
echo "check-layers: all $checked includes point down the layers"
