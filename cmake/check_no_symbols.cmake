# Fails when the binary FILE defines a symbol matching the regular
# expression PATTERN: the unpack-only library must not contain the encoder
# or the archive writer at all, not merely hide them.
# Usage: cmake -DNM=nm -DFILE=x.dll -DPATTERN=regex -P check_no_symbols.cmake
cmake_minimum_required(VERSION 3.21)
execute_process(COMMAND ${NM} --defined-only ${FILE} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${FILE}")
endif()
string(REGEX MATCHALL "[^\n]*(${PATTERN})[^\n]*" hits "${out}")
if(hits)
  message(FATAL_ERROR "${FILE} contains code it must not have:\n${hits}")
endif()
message(STATUS "${FILE}: nothing matches ${PATTERN}")
