#!/bin/sh
# Installs the build into a temporary prefix, builds examples/ against the
# installed files once with pkg-config and once with find_package, and runs
# both builds. Arguments: build directory, source directory, C compiler,
# and the build's USB vendor and product id.
set -eu
build=$1
source=$2
cc=$3
vid=$(printf '%04x' "$4")
pid=$(printf '%04x' "$5")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
for file in include/NBFocuser.h bin/nbfocuser lib/udev/rules.d/60-nbfocuser.rules share/man/man1/nbfocuser.1; do
    [ -e "$prefix/$file" ] || fail "$file was not installed"
done
rule=$prefix/lib/udev/rules.d/60-nbfocuser.rules
grep -q "^SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"$vid\", ATTRS{idProduct}==\"$pid\", GROUP=\"plugdev\", MODE=\"0660\", TAG+=\"uaccess\"$" "$rule" ||
    fail "the udev rule does not grant uaccess and plugdev to $vid:$pid: $(cat "$rule")"
library=$(find "$prefix" -name 'libNBFocuser.so.*.*.*' | head -n 1)
[ -n "$library" ] || fail "the library was not installed"
libdir=$(dirname "$library")
soname=$(readelf -d "$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = libNBFocuser.so.2 ] || fail "SONAME is '$soname'"
[ -L "$libdir/libNBFocuser.so.2" ] && [ -L "$libdir/libNBFocuser.so" ] || fail "library links missing"

check_run() {
    binary=$1
    readelf -d "$binary" | grep -q 'NEEDED.*libNBFocuser\.so\.2' || fail "$binary does not use the shared library"
    output=$(LD_LIBRARY_PATH=$libdir "$binary") || fail "$binary failed: $output"
    echo "$output" | grep -q '^NimboFocuser SDK 2\.0\.2: [0-9]* focusers* found$' || fail "$binary printed: $output"
}

# pkg-config, as the example's comment shows it.
PKG_CONFIG_PATH=$libdir/pkgconfig
export PKG_CONFIG_PATH
[ "$(pkg-config --variable=prefix nbfocuser)" = "$prefix" ] || fail "nbfocuser.pc has the wrong prefix"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Werror -o "$work/list_pkgconfig" "$source/examples/list_focusers.c" \
    $(pkg-config --cflags --libs nbfocuser)
check_run "$work/list_pkgconfig"

# find_package(NBFocuser), through examples/CMakeLists.txt.
cmake -S "$source/examples" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$work/cmake" >/dev/null
check_run "$work/cmake/list_focusers"
echo "installed and built the example with pkg-config and find_package"
