# cmake [-DEMULATOR="qemu-aarch64-static ..."] -DTOOL=path/to/program -DOUTPUT=program.1 -P write_man_page.cmake
separate_arguments(_emulator UNIX_COMMAND "${EMULATOR}")
execute_process(COMMAND ${_emulator} ${TOOL} --man-page OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${TOOL} --man-page failed: ${result}")
endif()
