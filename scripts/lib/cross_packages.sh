# shellcheck shell=sh
# The packages of a cross-build root for the Debian architecture $1: the
# native build tools, the cross toolchain, the emulator, and the :ARCH
# development packages of the project's build dependencies (libboost-dev and
# libjs-dygraphs for the Alpaca server); strace and mount for tests of the log
# channel and the maintainer scripts.
cross_packages() {
    echo "build-essential crossbuild-essential-$1 cmake make pkg-config pkgconf:$1 dpkg-dev debhelper fakeroot file
binutils strace mount qemu-user-static nlohmann-json3-dev libhidapi-dev:$1 libudev-dev:$1 libindi-dev:$1
libcpp-httplib-dev:$1 libboost-dev:$1 libjs-dygraphs libgtest-dev:$1 libgmock-dev:$1"
}
