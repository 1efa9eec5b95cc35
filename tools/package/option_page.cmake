cmake_minimum_required(VERSION 3.16)
# Run by the build: asks a built program for its option table in one of
# the formats of --print-options (tools/frontend/option_pages.h) and writes
# it, into a template at @OPTIONS@ (@PROJECT_VERSION@ filled in too) or as
# it is:
#   cmake -DPROGRAM=... -DFORMAT=man|xscreensaver|bash [-DTEMPLATE=...]
#         [-DPROJECT_VERSION=...] -DOUTPUT=... -P option_page.cmake
execute_process(COMMAND "${PROGRAM}" "--print-options=${FORMAT}"
    OUTPUT_VARIABLE OPTIONS RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR OPTIONS STREQUAL "")
    message(FATAL_ERROR "${PROGRAM} --print-options=${FORMAT}: status ${status}\n${errors}")
endif()
if(DEFINED TEMPLATE)
    string(REGEX REPLACE "\n$" "" OPTIONS "${OPTIONS}")
    file(READ "${TEMPLATE}" text)
    string(FIND "${text}" "@OPTIONS@" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${TEMPLATE} has no @OPTIONS@")
    endif()
    # Replaced as plain text: the options hold backslashes, which
    # string(CONFIGURE) would read as escapes.
    string(REPLACE "@OPTIONS@" "${OPTIONS}" text "${text}")
    string(REPLACE "@PROJECT_VERSION@" "${PROJECT_VERSION}" text "${text}")
    file(WRITE "${OUTPUT}" "${text}")
else()
    file(WRITE "${OUTPUT}" "${OPTIONS}")
endif()
