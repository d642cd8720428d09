# The one way a Python test module becomes a CTest test, for every build
# (Linux, Windows, DOS): run by tests/lib/run_module.py in its own folder,
# with tests/lib on PYTHONPATH and the source tree named, and a module whose
# every case skipped reported as skipped, not as passed.
#
#   voskel_add_python_test(NAME e2e.test_run MODULE test_run
#     DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} [TIMEOUT 900]
#     [LABELS label...] [ENVIRONMENT NAME=value...])
include_guard(GLOBAL)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(voskel_add_python_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;MODULE;DIRECTORY;TIMEOUT" "LABELS;ENVIRONMENT")
  if(NOT arg_NAME OR NOT arg_MODULE OR NOT arg_DIRECTORY)
    message(FATAL_ERROR "voskel_add_python_test needs NAME, MODULE and DIRECTORY")
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  list(APPEND arg_ENVIRONMENT VOSKEL_SOURCE_DIR=${CMAKE_SOURCE_DIR} PYTHONPATH=${CMAKE_SOURCE_DIR}/tests/lib
    PYTHONDONTWRITEBYTECODE=1)
  add_test(NAME ${arg_NAME}
    COMMAND ${Python3_EXECUTABLE} -m run_module ${arg_MODULE}
    WORKING_DIRECTORY ${arg_DIRECTORY})
  set_tests_properties(${arg_NAME} PROPERTIES
    ENVIRONMENT "${arg_ENVIRONMENT}"
    SKIP_RETURN_CODE 77
    TIMEOUT ${arg_TIMEOUT})
  if(arg_LABELS)
    set_tests_properties(${arg_NAME} PROPERTIES LABELS "${arg_LABELS}")
  endif()
endfunction()
