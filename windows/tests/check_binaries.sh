#!/usr/bin/env bash
# check_binaries.sh BIN DEF - what the Windows binaries export and import,
# read with i686-w64-mingw32-objdump -p:
#  - quindel.dll exports exactly the names of DEF (the 22 QUINDEL_
#    functions), undecorated, and nothing else;
#  - it imports quindel_encoder.dll by the ordinals 1 to 5 and by no name,
#    and the other companions by name;
#  - quindel_encoder.dll exports ordinals 1 to 5 and no name;
#  - no DLL or program in BIN imports a MinGW runtime DLL (libgcc,
#    libstdc++, libwinpthread).
set -u
bin=${1:?bin folder}
def=${2:?quindel.def}
objdump=i686-w64-mingw32-objdump
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

exports() { # the exported names
  "$objdump" -p "$1" | awk '/^\[Ordinal\/Name Pointer\] Table/ {t = 1; next}
                            t && /^\t\[/ {print $NF; next} t {t = 0}'
}
imports_from() { # "ordinal N" or "name X" for each import from DLL $2
  "$objdump" -p "$1" | awk -v dll="$2" '
    /DLL Name:/ {on = (tolower($3) == tolower(dll)); next}
    on && /^\t[0-9a-f]+\t/ {if ($3 == "<none>") print "ordinal", $2; else print "name", $3}
    on && /^$/ {on = 0}'
}

want=$(grep -oE '^\s*QUINDEL_[A-Za-z]+=' "$def" | tr -d ' =\t' | sort)
have=$(exports "$bin/quindel.dll" | sort)
[ "$(echo "$want" | wc -l)" -eq 22 ] || fail "the module definition lists $(echo "$want" | wc -l) names"
[ "$want" = "$have" ] || fail "quindel.dll exports differ: $(diff <(echo "$want") <(echo "$have") | grep '^[<>]' | tr '\n' ' ')"

enc=$(imports_from "$bin/quindel.dll" quindel_encoder.dll | sort)
[ "$enc" = "$(printf 'ordinal %s\n' 1 2 3 4 5)" ] || fail "encoder imports: $(echo $enc)"
[ -z "$(exports "$bin/quindel_encoder.dll")" ] || fail "quindel_encoder.dll exports names"
"$objdump" -p "$bin/quindel_encoder.dll" | grep -qE 'Export Address Table -- Ordinal Base 1' ||
  fail "quindel_encoder.dll: no ordinal base 1"
[ "$("$objdump" -p "$bin/quindel_encoder.dll" | grep -cE '^\s+\[ *[0-9]+\] \+base\[ *[0-9]+\]')" -eq 5 ] ||
  fail "quindel_encoder.dll does not export five ordinals"
for lib in quindel_card.dll quindel_mux.dll quindel_playback.dll; do
  imp=$(imports_from "$bin/quindel.dll" $lib)
  [ -n "$imp" ] && ! echo "$imp" | grep -q '^ordinal' || fail "quindel.dll imports from $lib: $(echo $imp)"
done

for f in "$bin"/*.dll "$bin"/*.exe; do
  runtime=$("$objdump" -p "$f" | awk '/DLL Name:/ {print $3}' | grep -iE 'libgcc|libstdc|winpthread')
  [ -z "$runtime" ] || fail "$(basename "$f") imports $runtime"
done
[ $failed -eq 0 ] && echo "quindel.dll: the 22 exports; encoder by ordinal; no MinGW runtime DLL"
exit $failed
