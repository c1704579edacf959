# What a Windows build (cmake/toolchain-mingw-w64.cmake) takes in place of
# the Linux one: hidapi's Windows backend, built beforehand outside the tree
# (scripts/windows builds it into its cache), and no front end that needs
# Linux.
set(NBFOCUSER_HIDAPI_WINDOWS_DIR "" CACHE PATH
    "hidapi's Windows backend: include/hidapi.h and lib/libhidapi.a, built without its export directives")
if(NOT EXISTS "${NBFOCUSER_HIDAPI_WINDOWS_DIR}/lib/libhidapi.a")
  message(FATAL_ERROR "NBFOCUSER_HIDAPI_WINDOWS_DIR must name hidapi's Windows build (see scripts/windows)")
endif()
set(HIDAPI_INCLUDE_DIR ${NBFOCUSER_HIDAPI_WINDOWS_DIR}/include)
# hid.c loads hid.dll and cfgmgr32.dll itself at run time: no import library.
set(NBFOCUSER_HIDAPI_LIBRARIES ${NBFOCUSER_HIDAPI_WINDOWS_DIR}/lib/libhidapi.a)

# The INDI driver is Linux-only; the Alpaca server waits for its HTTP layer.
foreach(_front_end INDI ALPACA)
  if(NBFOCUSER_BUILD_${_front_end})
    message(STATUS "NBFOCUSER_BUILD_${_front_end} is off on Windows")
    set(NBFOCUSER_BUILD_${_front_end} OFF CACHE BOOL "" FORCE)
  endif()
endforeach()

# No mingw runtime DLL beside the library or the programs: libgcc,
# libstdc++ and winpthread are linked in.
add_link_options(-static)
# The Windows headers as of Windows 7, without their min/max macros.
add_compile_definitions(_WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)

# nlohmann/json is header-only, the same on every system: the host's copy
# serves, but on its own, since /usr/include must not be searched.
set(_json_root ${CMAKE_BINARY_DIR}/host-json)
file(MAKE_DIRECTORY ${_json_root}/include)
file(CREATE_LINK /usr/include/nlohmann ${_json_root}/include/nlohmann SYMBOLIC)
file(WRITE ${_json_root}/nlohmann_jsonConfig.cmake
  "if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_json_root}/include)
endif()
")
file(WRITE ${_json_root}/nlohmann_jsonConfigVersion.cmake
  "set(PACKAGE_VERSION 3)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
set(nlohmann_json_DIR ${_json_root} CACHE PATH "" FORCE)

if(NBFOCUSER_BUILD_TESTS)
  # Debian's GoogleTest sources, built with the cross compiler.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endif()
