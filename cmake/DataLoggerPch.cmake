# Precompiled headers, built once per configuration and shared.
#
# Qt's, protobuf's and QCustomPlot's headers are most of what every source
# file compiles (qcustomplot.h alone pulls in the whole of QtWidgets and
# QtPrintSupport). Two holder targets precompile them, and every other
# target reuses the richer holder whose libraries it links:
#   datalogger_pch_core  QtCore, protobuf
#   datalogger_pch_plot  the same, QtWidgets, QCustomPlot, the device's messages
# A precompiled header is only used where it was built with the same
# macros, and the Qt modules a target links define those macros
# (QT_WIDGETS_LIB, ...), hence one holder per set of modules; a target may
# define more, as long as the precompiled headers never look at them. QtTest
# is left out: what it declares depends on the modules of each test.
#
# datalogger_use_shared_pch() at the end of the top-level CMakeLists.txt
# assigns the holders; targets with compile options of their own (the fuzz
# targets) keep compiling without one.

option(DATALOGGER_PCH "Precompile the Qt and QCustomPlot headers once and share them" ON)

set(_datalogger_pch_common_headers <algorithm> <functional> <memory> <string> <vector> <QtCore/QtCore>
  <google/protobuf/generated_message_reflection.h> <google/protobuf/message.h> <google/protobuf/repeated_field.h>
  <google/protobuf/extension_set.h> <google/protobuf/unknown_field_set.h>)

function(_datalogger_add_pch_holder name)
  cmake_parse_arguments(H "" "" "LIBS;HEADERS" ${ARGN})
  set(source ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// holds the precompiled header of ${name}\n")
  endif()
  add_library(${name} OBJECT ${source})
  target_link_libraries(${name} PRIVATE ${H_LIBS})
  target_precompile_headers(${name} PRIVATE ${_datalogger_pch_common_headers} ${H_HEADERS})
endfunction()

if(DATALOGGER_PCH)
  # ccache caches sources that use a precompiled header only when told the
  # header's macros and time stamps may be trusted.
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
  _datalogger_add_pch_holder(datalogger_pch_core LIBS Qt5::Core)
  _datalogger_add_pch_holder(datalogger_pch_plot LIBS Qt5::Widgets Qt5::PrintSupport QCustomPlot::QCustomPlot schema
    HEADERS <QtWidgets/QtWidgets> <qcustomplot.h> <device.pb.h>)
endif()

# Every target the given one links, directly or through others.
function(_datalogger_link_closure target out)
  set(seen "")
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      list(APPEND pending ${aliased})
    endif()
    get_target_property(type ${current} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link ${links})
      # $<LINK_ONLY:x> and similar wrappers of imported targets
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(TARGET ${link})
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(_datalogger_targets_in dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    _datalogger_targets_in(${child} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(datalogger_use_shared_pch)
  if(NOT DATALOGGER_PCH)
    return()
  endif()
  get_directory_property(tree_options DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_OPTIONS)
  _datalogger_targets_in(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    if(target MATCHES "^datalogger_pch_")
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    # Options of the whole tree (the sanitizers) are the holders' as well.
    get_target_property(options ${target} COMPILE_OPTIONS)
    get_target_property(own_pch ${target} PRECOMPILE_HEADERS)
    get_target_property(own_reuse ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(NOT options)
      set(options "")
    endif()
    if(NOT options STREQUAL tree_options OR own_pch OR own_reuse)
      continue()
    endif()
    _datalogger_link_closure(${target} linked)
    if("QCustomPlot::QCustomPlot" IN_LIST linked AND "Qt5::PrintSupport" IN_LIST linked AND "schema" IN_LIST linked)
      set(holder datalogger_pch_plot)
    elseif("Qt5::Core" IN_LIST linked)
      set(holder datalogger_pch_core)
    else()
      continue()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${holder})
  endforeach()
endfunction()
