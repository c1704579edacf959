# Read by ctest after the discovered tests' include files (tests/CMakeLists.txt).
foreach(test IN LISTS multiprocess_test_TESTS)
  set_tests_properties("${test}" PROPERTIES LABELS "process;tsan")
endforeach()
foreach(test IN LISTS stress_test_TESTS hidapi_scan_test_TESTS client_link_stress_test_TESTS)
  set_tests_properties("${test}" PROPERTIES LABELS "thread;tsan")
endforeach()
