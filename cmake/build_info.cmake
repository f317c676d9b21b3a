# The build date and time VwGetInfo reports (ids 8 and 9), fixed at configure time so
# that two builds of one source are byte-identical: from SOURCE_DATE_EPOCH when it is
# set (reproducible-builds.org), else PNGF_RELEASE_DATE at 00:00:00. The shapes are
# those of __DATE__ and __TIME__: "Mmm dd yyyy" with the day right-aligned in two
# places, and "hh:mm:ss".
set(_pngf_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  # string(TIMESTAMP) takes its time from SOURCE_DATE_EPOCH when that is set.
  string(TIMESTAMP _pngf_ymd "%Y-%m-%d" UTC)
  string(TIMESTAMP PNGF_BUILD_TIME "%H:%M:%S" UTC)
  set(_pngf_date_source "SOURCE_DATE_EPOCH=$ENV{SOURCE_DATE_EPOCH}")
else()
  set(_pngf_ymd ${PNGF_RELEASE_DATE})
  set(PNGF_BUILD_TIME "00:00:00")
  set(_pngf_date_source "PNGF_RELEASE_DATE")
endif()
if(NOT _pngf_ymd MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
  message(FATAL_ERROR "build date '${_pngf_ymd}' is not YYYY-MM-DD")
endif()
set(_pngf_year ${CMAKE_MATCH_1})
math(EXPR _pngf_month "${CMAKE_MATCH_2} - 1")
math(EXPR _pngf_day "${CMAKE_MATCH_3} + 0")
list(GET _pngf_months ${_pngf_month} _pngf_month_name)
if(_pngf_day LESS 10)
  set(_pngf_day " ${_pngf_day}")
endif()
set(PNGF_BUILD_DATE "${_pngf_month_name} ${_pngf_day} ${_pngf_year}")
message(STATUS "pngfilter ${PROJECT_VERSION}, build date ${PNGF_BUILD_DATE} ${PNGF_BUILD_TIME} (${_pngf_date_source})")

set(PNGF_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${PNGF_GENERATED_DIR}/pngf_build_info.h CONTENT
"// Made by cmake/build_info.cmake at configure time.
#pragma once
#define PNGF_VERSION_STRING \"${PROJECT_VERSION}\"
#define PNGF_BUILD_DATE \"${PNGF_BUILD_DATE}\"
#define PNGF_BUILD_TIME \"${PNGF_BUILD_TIME}\"
")
