#!/bin/sh
# The front ends reach the library through include/, client/ and the one
# simulation entry point only: no header of the library's own folders.
#   front_end_includes.sh SOURCE_DIR
set -eu
cd "$1"
internals=$(ls -d src/*/ | sed 's|src/||; s|/$||' | paste -sd '|')
found=$(grep -rnE "#include \"($internals)/" indi tools alpaca || true)
if [ -n "$found" ]; then
    echo "front ends that include the library's internal headers:"
    echo "$found"
    exit 1
fi
