# Fails when the PE file FILE imports a DLL outside the Windows system set:
# the deliverables must run on a clean 32-bit Windows with nothing installed.
# Usage: cmake -DOBJDUMP=i686-w64-mingw32-objdump -DFILE=prog.exe -P check_pe_imports.cmake
cmake_minimum_required(VERSION 3.21)

set(system_dlls
    advapi32.dll comctl32.dll comdlg32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll
    oleaut32.dll shell32.dll shlwapi.dll user32.dll version.dll ntdll.dll)

execute_process(COMMAND ${OBJDUMP} -p ${FILE} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${FILE}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" names "${out}")
set(bad "")
set(seen "")
foreach(entry IN LISTS names)
  string(REPLACE "DLL Name: " "" dll "${entry}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" dll)
  list(APPEND seen ${dll})
  if(NOT dll IN_LIST system_dlls)
    list(APPEND bad ${dll})
  endif()
endforeach()
if(NOT seen)
  message(FATAL_ERROR "${FILE}: no import table found")
endif()
if(bad)
  message(FATAL_ERROR "${FILE} imports non-system DLLs: ${bad} (all imports: ${seen})")
endif()
message(STATUS "${FILE} imports only: ${seen}")
