# Type libraries of the Windows DLLs.
#
# vilm_typelib(<out_var> <build>)
#   build: vilmpak (full) or vilmpak1 (unpack-only).
#   Adds the command that writes ${CMAKE_CURRENT_BINARY_DIR}/<build>.tlb from
#   lib/exports/typelib/vilmpak.idl and sets <out_var> to that path. Whatever
#   embeds the file (the DLL's resource script) must depend on it.
#
# widl compiles the description; fix_typelib.py then writes the DLL entry
# names of the module's functions, which widl stores wrongly, and replaces
# widl's build time stamp (with SOURCE_DATE_EPOCH when set) so that builds
# are reproducible. The script checks its own result and fails the build if
# any function is not bound to its export by name.

set(VILM_TYPELIB_DIR ${CMAKE_CURRENT_LIST_DIR}/../lib/exports/typelib)
get_filename_component(VILM_TYPELIB_DIR ${VILM_TYPELIB_DIR} ABSOLUTE)

find_program(VILM_WIDL NAMES i686-w64-mingw32-widl widl
             DOC "widl, the IDL compiler of Wine and mingw-w64 (package mingw-w64-tools)")
find_package(Python3 COMPONENTS Interpreter)

function(vilm_typelib out_var build)
  if(build STREQUAL "vilmpak")
    set(defines)
  elseif(build STREQUAL "vilmpak1")
    set(defines -DVILMPAK1)
  else()
    message(FATAL_ERROR "vilm_typelib: unknown build '${build}' (vilmpak or vilmpak1)")
  endif()
  if(NOT VILM_WIDL)
    message(FATAL_ERROR "vilm_typelib: widl not found; install mingw-w64-tools")
  endif()
  if(NOT Python3_Interpreter_FOUND)
    message(FATAL_ERROR "vilm_typelib: a Python 3 interpreter is needed")
  endif()

  set(idl ${VILM_TYPELIB_DIR}/vilmpak.idl)
  set(script ${VILM_TYPELIB_DIR}/fix_typelib.py)
  set(raw ${CMAKE_CURRENT_BINARY_DIR}/${build}.widl.tlb)
  set(tlb ${CMAKE_CURRENT_BINARY_DIR}/${build}.tlb)
  add_custom_command(
    OUTPUT ${tlb}
    BYPRODUCTS ${raw}
    COMMAND ${VILM_WIDL} --win32 --nostdinc -t ${defines} -o ${raw} ${idl}
    COMMAND ${Python3_EXECUTABLE} ${script} --idl ${idl} ${raw} ${tlb}
    DEPENDS ${idl} ${script}
    COMMENT "Generating type library ${build}.tlb"
    VERBATIM)
  set(${out_var} ${tlb} PARENT_SCOPE)
endfunction()
