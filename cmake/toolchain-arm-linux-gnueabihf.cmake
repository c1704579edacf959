# Cross-build for arm-linux-gnueabihf with Debian's cross toolchain and the multiarch
# :ARCH development packages of a Debian root. Test programs, and the tool
# that writes its own manual page, run under qemu's user-mode emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(PKG_CONFIG_EXECUTABLE /usr/bin/arm-linux-gnueabihf-pkg-config CACHE FILEPATH "pkg-config for arm-linux-gnueabihf")
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-arm-static)
