# ctest starts the tests of highest COST first, so that the long ones do not
# run alone at the end. Seconds each test took on two cores in the sanitizer
# build; a test not listed is taken to be short.
set(_datalogger_test_costs
  PLACEHOLDER 0
)

function(datalogger_test_cost name)
  list(FIND _datalogger_test_costs ${name} index)
  if(index GREATER -1)
    math(EXPR index "${index} + 1")
    list(GET _datalogger_test_costs ${index} cost)
    set_tests_properties(${name} PROPERTIES COST ${cost})
  endif()
endfunction()
