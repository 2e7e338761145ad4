# Fails unless the dynamic symbol table of LIB defines exactly the names
# listed as global in the linker version script MAP.
# Usage: cmake -DLIB=lib.so -DMAP=lib.map -P check_so_exports.cmake
cmake_minimum_required(VERSION 3.21)

file(READ ${MAP} map)
string(REGEX MATCH "global:([^}]*)local:" _ "${map}")
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" expected "${CMAKE_MATCH_1}")
list(SORT expected)

execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(actual "")
foreach(line IN LISTS lines)
  # Symbols of type A are the version-node markers, not code.
  if(line MATCHES "^[0-9a-fA-F]* +[TtWwDdBbRrVviI] +([^@ ]+)")
    list(APPEND actual ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT actual)

if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "exports of ${LIB}\n  expected: ${expected}\n  actual:   ${actual}")
endif()
message(STATUS "${LIB}: exactly ${expected}")
