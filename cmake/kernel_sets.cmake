# The row kernels' instruction sets, from decode/kernels/sets.txt: each set of this
# processor's architecture has its files built with its flags, the files of other
# architectures' sets are left out of PNGF_SOURCES, and pngf_kernel_sets.h tells
# decode/kernels/cpu.h and cpu.cpp the sets, their probes and their fill functions.
set(_pngf_sets_file ${CMAKE_SOURCE_DIR}/decode/kernels/sets.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_pngf_sets_file})

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(PNGF_KERNEL_ARCH x86_64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(PNGF_KERNEL_ARCH aarch64)
else()
  set(PNGF_KERNEL_ARCH "${CMAKE_SYSTEM_PROCESSOR}")  # the scalar reference alone
endif()

set(_pngf_set_macro "")
set(_pngf_fill_macro "")
set(PNGF_KERNEL_SETS "")
file(STRINGS ${_pngf_sets_file} _pngf_lines)
foreach(_line IN LISTS _pngf_lines)
  string(STRIP "${_line}" _line)
  if(_line STREQUAL "" OR _line MATCHES "^#")
    continue()
  endif()
  string(REGEX REPLACE "[ \t]+" ";" _cols "${_line}")
  list(LENGTH _cols _n)
  if(NOT _n EQUAL 5)
    message(FATAL_ERROR "${_pngf_sets_file}: '${_line}' has ${_n} columns, not 5")
  endif()
  list(GET _cols 0 _set)
  list(GET _cols 1 _arch)
  list(GET _cols 2 _flags)
  list(GET _cols 3 _probe)
  list(GET _cols 4 _suffix)
  file(GLOB _files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/decode/kernels/*_${_suffix}.cpp)
  if(NOT (_arch STREQUAL "any" OR _arch STREQUAL PNGF_KERNEL_ARCH))
    if(_files)
      list(REMOVE_ITEM PNGF_SOURCES ${_files})
    endif()
    continue()
  endif()
  list(APPEND PNGF_KERNEL_SETS ${_set})

  if(_probe STREQUAL "-")
    set(_test "true")
  else()
    string(REPLACE "," ";" _features "${_probe}")
    set(_test "")
    foreach(_f IN LISTS _features)
      string(APPEND _test "${_test_and}PNGF_CPU_HAS(\"${_f}\")")
      set(_test_and " && ")
    endforeach()
    unset(_test_and)
  endif()
  string(APPEND _pngf_set_macro " \\\n    X(${_set}, ${_test})")

  foreach(_file IN LISTS _files)
    get_filename_component(_name ${_file} NAME_WE)
    string(REGEX REPLACE "_${_suffix}$" "" _family ${_name})
    # unfilter -> Unfilter; a family of several words: row_copy -> RowCopy.
    string(REPLACE "_" ";" _words ${_family})
    set(_family "")
    foreach(_w IN LISTS _words)
      string(SUBSTRING ${_w} 0 1 _first)
      string(SUBSTRING ${_w} 1 -1 _rest)
      string(TOUPPER ${_first} _first)
      string(APPEND _family "${_first}${_rest}")
    endforeach()
    string(APPEND _pngf_fill_macro " \\\n    X(${_family}, ${_set})")
    if(NOT _flags STREQUAL "-")
      string(REPLACE "," ";" _options "${_flags}")
      set_source_files_properties(${_file} PROPERTIES COMPILE_OPTIONS "${_options}")
    endif()
  endforeach()
endforeach()
message(STATUS "Row kernel sets for ${PNGF_KERNEL_ARCH}: ${PNGF_KERNEL_SETS}")

file(CONFIGURE OUTPUT ${PNGF_GENERATED_DIR}/pngf_kernel_sets.h CONTENT
"// Made by cmake/kernel_sets.cmake from decode/kernels/sets.txt for ${PNGF_KERNEL_ARCH}.
#pragma once
// X(set, probe): the sets built here, in the file's order; probe is what the processor
// must report, in terms of PNGF_CPU_HAS(feature), which decode/kernels/cpu.cpp defines.
#define PNGF_KERNEL_SETS(X)${_pngf_set_macro}
// X(Family, Set): the fill functions Fill<Family><Set> built here, in set order.
#define PNGF_KERNEL_FILLS(X)${_pngf_fill_macro}
")
