# NBFocuser.dll, as a Windows application links it: no "lib" prefix, the
# import library NBFocuser.lib beside it, and one export table, NBFocuser.def,
# written from the list the export test checks (tests/exports.expected).
# hidapi's object comes without its own export directives, so nothing else
# is exported.
set(NBFOCUSER_EXPORTS_LIST ${PROJECT_SOURCE_DIR}/tests/exports.expected)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${NBFOCUSER_EXPORTS_LIST})
file(STRINGS ${NBFOCUSER_EXPORTS_LIST} _exports)
list(JOIN _exports "\n  " _exports)
set(NBFOCUSER_DEF_FILE ${CMAKE_CURRENT_BINARY_DIR}/NBFocuser.def CACHE INTERNAL "")
file(CONFIGURE OUTPUT ${NBFOCUSER_DEF_FILE} CONTENT "LIBRARY NBFocuser.dll\nEXPORTS\n  ${_exports}\n" @ONLY)

add_library(NBFocuser SHARED $<TARGET_OBJECTS:nbfocuser_objects> platform/win32/dll_main.cpp ${NBFOCUSER_DEF_FILE})
add_library(NBFocuser::NBFocuser ALIAS NBFocuser)
target_include_directories(NBFocuser PUBLIC
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(NBFocuser PRIVATE ${NBFOCUSER_HIDAPI_LIBRARIES} Threads::Threads)
target_link_options(NBFocuser PRIVATE -Wl,--no-undefined)
set_target_properties(NBFocuser PROPERTIES
  PREFIX ""
  IMPORT_PREFIX ""
  IMPORT_SUFFIX ".lib")
