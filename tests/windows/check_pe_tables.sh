#!/usr/bin/env bash
# check_pe_tables.sh OBJDUMP BINDIR RESOURCEDIR: reads the export, import and resource tables of the built
# Windows files in BINDIR and checks what a Windows host relies on:
#   - qelrender.dll exports exactly QelInitialize and QelDeinitialize, by name;
#   - it imports the twelve host services from varnel.dll by ordinal (10, 11, 15 to 24) and
#     nothing else from it, and otherwise only Windows system DLLs;
#   - varnel.dll exports those twelve ordinals, each leading to its own service;
#   - the six halftone screens are resources of type HALFTONES, language 1033, under their
#     upper-case names in double quotes, each as long as its file in RESOURCEDIR;
#   - no built program or library needs a MinGW runtime DLL.
set -uo pipefail
objdump=$1 bindir=$2 resourcedir=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The DLL names in the import table of a file, one a line.
ImportedDlls() { "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'; }
# The imports from one DLL: "ordinal N" or "name NAME" lines.
ImportsFrom() {
  "$objdump" -p "$1" | awk -v dll="$2" '
    /^[[:space:]]*DLL Name: / { inside = (tolower($3) == tolower(dll)); next }
    inside && /^[[:space:]]*$/ { inside = 0 }
    inside && /<none>/ { print "ordinal " $2; next }
    inside && NF >= 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ { print "name " $3 }' |
    while read -r kind value; do
      # objdump prints an ordinal import's number in hexadecimal.
      if [ "$kind" = ordinal ]; then echo "ordinal $((16#$value))"; else echo "$kind $value"; fi
    done
}
NamedExports() {
  "$objdump" -p "$1" | awk '/\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
                            on && /^[[:space:]]*$/ { on = 0 }
                            on { print $NF }' | sort -u
}
# Windows' own DLLs; anything else but the two project libraries is a runtime left dynamic.
IsSystemDll() {
  [[ "${1,,}" =~ ^(kernel32|advapi32|msvcrt|user32|gdi32|shell32|ole32|ws2_32|bcrypt|ntdll|ucrtbase|api-ms-win-.*)\.dll$ ]]
}

module=$bindir/qelrender.dll engine=$bindir/varnel.dll
services="10 11 15 16 17 18 19 20 21 22 23 24"

if [ ! -f "$module" ]; then
  fail "$module is missing"
else
  exports=$(NamedExports "$module" | tr '\n' ' ')
  [ "$exports" = "QelDeinitialize QelInitialize " ] ||
    fail "qelrender.dll exports by name: '$exports' instead of QelDeinitialize QelInitialize"

  fromEngine=$(ImportsFrom "$module" varnel.dll | sort -k2n | tr '\n' ' ')
  wanted=$(for o in $services; do printf 'ordinal %s ' "$o"; done)
  [ "$fromEngine" = "$wanted" ] ||
    fail "qelrender.dll imports from varnel.dll: '$fromEngine' instead of '$wanted'"

  while read -r dll; do
    [ -z "$dll" ] && continue
    [ "${dll,,}" = varnel.dll ] && continue
    IsSystemDll "$dll" || fail "qelrender.dll imports from $dll, which is no Windows system DLL"
  done < <(ImportedDlls "$module")

  resources=$("$objdump" -p "$module" | sed -n '/The .rsrc Resource Directory section/,/Resources start/p')
  grep -q 'name: \[[^]]*\]: HALFTONES,' <<<"$resources" ||
    fail "qelrender.dll has no resource type HALFTONES"
  for file in OFF.1200x600.hft OFF.600x600.hft PHOTO.1200x600.hft PHOTO.600x600.hft \
              TEXT.1200x600.hft TEXT.600x600.hft; do
    quoted="\"${file^^}\""
    # The name's entry, then its language table with the one entry below it, then the leaf.
    read -r language size < <(printf '%s\n' "$resources" | awk -v want="$quoted" '
      index($0, "]: " want ",") { found = 1; next }
      found && /Entry: ID:/ { language = $4; sub(/,$/, "", language) }
      found && /Leaf:/ { s = $0; sub(/.*Size: /, "", s); sub(/,.*/, "", s); print language, s; exit }')
    [ "${language:-}" = 0x000409 ] ||
      fail "resource $quoted: language '${language:-}' instead of 0x000409 (1033)"
    expected=$(stat -c %s "$resourcedir/$file" 2>/dev/null || echo missing)
    [ -n "${size:-}" ] && [ "$((16#${size#0x}))" = "$expected" ] ||
      fail "resource $quoted: ${size:-no} bytes, its file $expected"
  done
  count=$(printf '%s\n' "$resources" | grep -c 'Entry: name: .*\]: "[A-Z0-9.]*",' || true)
  [ "$count" = 6 ] || fail "qelrender.dll holds $count quoted resource names instead of 6"
fi

if [ ! -f "$engine" ]; then
  fail "$engine is missing"
else
  # Each ordinal must lead to its own service: the export's address against the symbol's.
  nm=${objdump%objdump}nm
  base=$("$objdump" -p "$engine" | awk '/^ImageBase/ { print $2; exit }')
  set -- HostWrite HostLog HostScreenCreate HostScreenDestroy HostScreenLoad HostScreenApply \
         HostScreenApplyTagged HostEncoderDestroy HostEncoderCreate HostEncoderWrite \
         HostEncoderSetSize HostEncoderFinish
  for o in $services; do
    service=$1
    shift
    rva=$("$objdump" -p "$engine" | awk -v o="$o" '
      /Export Address Table -- Ordinal Base/ { on = 1; next }
      on && /^[[:space:]]*$/ { exit }
      on && /\+base\[/ { s = $0; sub(/.*\+base\[ */, "", s); n = s; sub(/\].*/, "", n)
                         if (n + 0 == o + 0) { sub(/^[^]]*\] */, "", s); split(s, f, " "); print f[1]; exit } }')
    address=$("$nm" "$engine" | awk -v name="$service" '$3 == name { print $1; exit }')
    if [ -z "$rva" ]; then
      fail "varnel.dll does not export ordinal $o ($service)"
    elif [ -z "$address" ] || [ $((16#$address - 16#$base)) -ne $((16#$rva)) ]; then
      fail "varnel.dll ordinal $o does not lead to $service"
    fi
  done
fi

shopt -s nullglob
for file in "$bindir"/*.dll "$bindir"/*.exe; do
  while read -r dll; do
    [ -z "$dll" ] && continue
    case "${dll,,}" in
      varnel.dll | qelrender.dll) continue ;;
    esac
    IsSystemDll "$dll" || fail "$(basename "$file") needs $dll"
  done < <(ImportedDlls "$file")
done

[ "$failures" -eq 0 ] && echo "PE tables as expected"
exit $((failures > 0))
