# datalogger_add_test(NAME name LABEL unit|e2e|fuzz SOURCES ... LIBS ... [TIMEOUT s])
# Every test runs offscreen with its own HOME, so settings and the Documents
# folder of the user running the suite are never touched.
#
# `make test` runs the unit and end-to-end tests in the sanitizer build. A
# test whose sources check __SANITIZE_ADDRESS__ has checks that build cannot
# make (memory, CPU, address space), so it also gets the label `release` and
# runs in the Release build as well.
#
# datalogger-tests builds every test and what the tests start (the sanitizer
# build makes only these); datalogger-release builds every program and
# benchmark and the tests labelled `release` (see
# datalogger_add_release_target).
include(${CMAKE_CURRENT_LIST_DIR}/DataLoggerTestCosts.cmake)
if(NOT TARGET datalogger-tests)
  add_custom_target(datalogger-tests)
  add_custom_target(datalogger-release)
endif()

function(datalogger_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
  target_link_libraries(${T_NAME} PRIVATE Qt5::Test ${T_LIBS})
  target_compile_definitions(${T_NAME} PRIVATE
    DATALOGGER_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  set(home ${CMAKE_BINARY_DIR}/test-home/${T_NAME})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES
    LABELS ${T_LABEL}
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_DATA_HOME=${home}/.local/share;XDG_RUNTIME_DIR=${home}/runtime")
  file(MAKE_DIRECTORY ${home}/runtime)
  add_dependencies(datalogger-tests ${T_NAME})
  datalogger_test_cost(${T_NAME})
  foreach(source ${T_SOURCES})
    get_filename_component(path ${source} ABSOLUTE)
    if(EXISTS ${path})
      file(STRINGS ${path} sanitizer_checks REGEX "__SANITIZE_(ADDRESS|THREAD)__")
      if(sanitizer_checks)
        set_property(TEST ${T_NAME} APPEND PROPERTY LABELS release)
        break()
      endif()
    endif()
  endforeach()
  get_test_property(${T_NAME} LABELS labels)
  if(T_LABEL MATCHES "^(unit|e2e)$" AND NOT "release" IN_LIST labels)
    set_property(GLOBAL APPEND PROPERTY DATALOGGER_SANITIZER_ONLY_TESTS ${T_NAME})
  endif()
endfunction()

# Called once all targets exist: datalogger-release depends on every
# executable of the tree but the tests the Release run leaves out.
function(datalogger_add_release_target)
  get_property(left_out GLOBAL PROPERTY DATALOGGER_SANITIZER_ONLY_TESTS)
  _datalogger_targets_in(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" AND NOT target IN_LIST left_out)
      add_dependencies(datalogger-release ${target})
    endif()
  endforeach()
endfunction()

# datalogger_add_benchmark(NAME name SOURCES ... LIBS ...): built, never run by ctest.
function(datalogger_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  set_target_properties(${B_NAME} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS})
  if(TARGET benchmark::benchmark)
    target_link_libraries(${B_NAME} PRIVATE benchmark::benchmark)
  endif()
endfunction()
