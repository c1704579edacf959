#!/bin/sh
# Compares the export table of a Windows DLL, as objdump -p shows it, with
# the expected list.
set -eu
dll=$1
expected=$2
objdump=${3:-x86_64-w64-mingw32-objdump}
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT
# The name table's rows: "[   0] NBFocuserClearStall".
"$objdump" -p "$dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]\{1,\}\([^[:space:]]\{1,\}\)$/\1/p' | LC_ALL=C sort -u > "$actual"
if ! diff -u "$expected" "$actual"; then
    echo "export table of $dll differs from $expected (- expected, + actual)" >&2
    exit 1
fi
echo "export table matches: $(wc -l < "$actual") symbols"
