#!/bin/sh
# Compares the dynamic export table of the shared library with the expected list.
set -eu
lib=$1
expected=$2
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT
nm -D --defined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' | LC_ALL=C sort -u > "$actual"
if ! diff -u "$expected" "$actual"; then
    echo "export table of $lib differs from $expected (- expected, + actual)" >&2
    exit 1
fi
echo "export table matches: $(wc -l < "$actual") symbols"
