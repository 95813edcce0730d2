# ctest starts the tests of highest COST first, so that the long ones do not
# run alone at the end. Seconds each test took on two cores in the sanitizer
# build; a test not listed is taken to be short.
set(_datalogger_test_costs
  tst_linkconditions 57
  tst_soak 21
  tst_plotstore 20
  tst_canlive 10
  tst_devicefaults 8
  tst_import 7
  tst_loggingrun 6
  tst_killedrecording 6
  tst_eventtags 4
  tst_deviceconnection 4
  tst_configreadback 3
  protocol_comport 3
  tst_simulateddevice 2
  tst_plotnavigation 2
  tst_plotdrawing 2
  protocol_commandssender 2
  canbus_signaldefinitionfile 2
  smoke_window 4
)

# Tests that keep every core busy for long (a saturated link, a 1 kHz run)
# and check timings on the way; two of them at once would starve each other.
set(_datalogger_cpu_bound_tests tst_linkconditions tst_soak)

function(datalogger_test_cost name)
  if(name IN_LIST _datalogger_cpu_bound_tests)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK cpu_bound)
  endif()
  list(FIND _datalogger_test_costs ${name} index)
  if(index GREATER -1)
    math(EXPR index "${index} + 1")
    list(GET _datalogger_test_costs ${index} cost)
    set_tests_properties(${name} PROPERTIES COST ${cost})
  endif()
endfunction()
