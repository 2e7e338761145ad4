# Installation and packages. `cmake --install` rules for both platforms and,
# through CPack, the `package` target: the Windows setup program and the
# portable zip in a Windows build, the Debian package in a Linux build. The
# tests of all of them are registered here too.
#
# The deliverables are named by target in the two lists below, the one place
# to edit when a program is added. Each one whose target exists in this build
# is installed, packaged and checked; one that is not built (yet, or not on
# this platform) is left out without further ado. Everything happens at the
# end of the top-level directory, so every target is known by then wherever
# its folder is added.

set(VILM_PACKAGE_LIBRARIES vilmpak vilmpak1)
# The console program vilmpak is the target vilmpak_program (the library has
# the name vilmpak already).
set(VILM_PACKAGE_PROGRAMS kzpak kzunpak vilmpak_program kzpakgui kzpakenv kzviewenv)

set(VILM_PACKAGING_SOURCE ${PROJECT_SOURCE_DIR}/packaging)
set(VILM_PACKAGING_BINARY ${PROJECT_BINARY_DIR}/packaging)
# Lets CPack find the installer template packaging/NSIS.template.in.
list(APPEND CMAKE_MODULE_PATH ${VILM_PACKAGING_SOURCE})

include(GNUInstallDirs)

# install(TARGETS) and the file names the tests expect, for every deliverable
# built here. Sets `programs` and `man_pages` in the caller.
macro(vilm_install_deliverables)
  set(programs "")
  foreach(target IN LISTS VILM_PACKAGE_PROGRAMS)
    if(TARGET ${target})
      list(APPEND programs ${target})
    endif()
  endforeach()

  set(man_pages "")
  if(WIN32)
    # One flat folder: the setup programs look for kzpak.exe and the viewer
    # beside themselves. The DLLs' import libraries are left out.
    install(TARGETS ${VILM_PACKAGE_LIBRARIES} ${programs} RUNTIME DESTINATION .)
    install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . RENAME README.txt)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
  else()
    # The interface is fixed export by export, so the major version is the
    # ABI version: libvilmpak.so.1 -> libvilmpak.so.1.10.0.113.
    set_target_properties(${VILM_PACKAGE_LIBRARIES} PROPERTIES VERSION ${PROJECT_VERSION}
                                                               SOVERSION ${PROJECT_VERSION_MAJOR})
    install(TARGETS ${VILM_PACKAGE_LIBRARIES} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
    install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/lib/include/vilmpak.h
            DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

    # pkg-config: the prefix is found from the .pc file's own place, so the
    # same file serves /usr/local, the Debian package's /usr and a DESTDIR.
    file(RELATIVE_PATH VILM_PC_PREFIX_FROM_PCDIR
         /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
    string(REGEX REPLACE "/$" "" VILM_PC_PREFIX_FROM_PCDIR ${VILM_PC_PREFIX_FROM_PCDIR})
    configure_file(${VILM_PACKAGING_SOURCE}/vilmpak.pc.in ${VILM_PACKAGING_BINARY}/vilmpak.pc
                   @ONLY)
    install(FILES ${VILM_PACKAGING_BINARY}/vilmpak.pc
            DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

    # Manual pages of the programs, where they are written (docs/man/).
    foreach(target IN LISTS programs)
      get_target_property(name ${target} OUTPUT_NAME)
      if(NOT name)
        set(name ${target})
      endif()
      set(page ${PROJECT_SOURCE_DIR}/docs/man/${name}.1)
      if(EXISTS ${page})
        install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
        list(APPEND man_pages ${name}.1)
      endif()
    endforeach()

    install(FILES ${VILM_PACKAGING_SOURCE}/vilmpak-mime.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME vilmpak.xml)
    # Debian keeps the licence of a package as share/doc/<package>/copyright.
    install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
            RENAME copyright)
  endif()
endmacro()

# CPack's settings; the `package` target comes with include(CPack).
macro(vilm_configure_cpack)
  set(CPACK_PACKAGE_NAME ${VILM_PRODUCT_NAME})
  set(CPACK_PACKAGE_VENDOR ${VILM_VENDOR})
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PAK archive tools for Tamsel")
  string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "Packs directory trees into the single-file PAK archives of the game"
       "Tamsel (.pak, and its song-information files, .kzn) and takes them"
       "apart again: the console programs, and the archive library as"
       "libvilmpak (full) and libvilmpak1 (unpack only) with its C header and"
       "pkg-config file.")
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  if(WIN32)
    set(CPACK_GENERATOR NSIS ZIP)
    set(CPACK_PACKAGE_INSTALL_DIRECTORY ${VILM_PRODUCT_NAME})
    set(CPACK_NSIS_PACKAGE_NAME ${VILM_PRODUCT_NAME})
    set(CPACK_NSIS_DISPLAY_NAME "${VILM_PRODUCT_NAME} ${PROJECT_VERSION}")
    set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES")
    set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/resources/archive16.ico)
    set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/resources/archive16.ico)
    set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
    # What the template does not take from CPack: the deliverables present.
    set(CPACK_VILM_NSIS_INCLUDE ${VILM_PACKAGING_BINARY}/vilmpak.nsh)
  else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_STRIP_FILES ON)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VILM_VENDOR})
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    # Dependencies are what dpkg-shlibdeps finds the binaries linked to, and
    # the package declares its own two libraries for others' dependencies.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  endif()
  include(CPack)
endmacro()

# What the package tests check against: the deliverables of this build and
# the names the packages take.
function(vilm_write_package_manifest)
  set(entries "")
  foreach(target IN LISTS VILM_PACKAGE_LIBRARIES programs)
    list(APPEND entries "\"$<TARGET_FILE_NAME:${target}>\": \"$<TARGET_FILE:${target}>\"")
  endforeach()
  list(JOIN entries ",\n    " built)
  set(names "")
  foreach(target IN LISTS programs)
    list(APPEND names "\"$<TARGET_FILE_NAME:${target}>\"")
  endforeach()
  list(JOIN names ", " program_names)
  set(names "")
  foreach(page IN LISTS man_pages)
    list(APPEND names "\"${page}\"")
  endforeach()
  list(JOIN names ", " man_names)
  set(names "")
  foreach(target IN LISTS VILM_PACKAGE_LIBRARIES)
    list(APPEND names "\"$<TARGET_FILE_NAME:${target}>\"")
  endforeach()
  list(JOIN names ", " library_names)
  if(TARGET kzpakgui)
    set(viewer "\"$<TARGET_FILE_NAME:kzpakgui>\"")
  else()
    set(viewer null)
  endif()
  file(GENERATE OUTPUT ${VILM_PACKAGING_BINARY}/manifest.json CONTENT "{
  \"name\": \"${VILM_PRODUCT_NAME}\",
  \"version\": \"${PROJECT_VERSION}\",
  \"soversion\": \"${PROJECT_VERSION_MAJOR}\",
  \"vendor\": \"${VILM_VENDOR}\",
  \"source\": \"${PROJECT_SOURCE_DIR}\",
  \"build\": \"${PROJECT_BINARY_DIR}\",
  \"cmake\": \"${CMAKE_COMMAND}\",
  \"cpack\": \"${CMAKE_CPACK_COMMAND}\",
  \"libdir\": \"${CMAKE_INSTALL_LIBDIR}\",
  \"libraries\": [${library_names}],
  \"programs\": [${program_names}],
  \"man_pages\": [${man_names}],
  \"viewer\": ${viewer},
  \"built\": {
    ${built}
  }
}
")
endfunction()

# The generated part of the installer script: the names of the deliverables
# the setup program carries, so its pages and its uninstaller fit this build.
function(vilm_write_nsis_include)
  set(lines "")
  foreach(pair "VIEWER;kzpakgui" "PACK_SETUP;kzpakenv" "VIEW_SETUP;kzviewenv")
    list(GET pair 0 define)
    list(GET pair 1 target)
    if(TARGET ${target})
      string(APPEND lines "!define VILM_${define} \"$<TARGET_FILE_NAME:${target}>\"\n")
    endif()
  endforeach()
  file(GENERATE OUTPUT ${VILM_PACKAGING_BINARY}/vilmpak.nsh CONTENT
"; Generated by CMake (cmake/packaging.cmake) for this build; do not edit.
!define VILM_PRODUCT \"${VILM_PRODUCT_NAME}\"
!define VILM_VENDOR \"${VILM_VENDOR}\"
!define VILM_VERSION \"${PROJECT_VERSION}\"
!define VILM_ICON \"${PROJECT_SOURCE_DIR}/resources/archive16.ico\"
${lines}")
endfunction()

function(vilm_add_package_tests)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(tests ${PROJECT_SOURCE_DIR}/tests/packaging)
  set(manifest ${VILM_PACKAGING_BINARY}/manifest.json)
  if(WIN32)
    if(CMAKE_CROSSCOMPILING)
      add_test(NAME package_windows
               COMMAND ${Python3_EXECUTABLE} ${tests}/windows_package_test.py ${manifest}
                       --wine-run ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh)
      set_tests_properties(package_windows PROPERTIES TIMEOUT 900)
    endif()
  else()
    foreach(name install deb mime)
      add_test(NAME package_${name}
               COMMAND ${Python3_EXECUTABLE} ${tests}/${name}_test.py ${manifest})
      set_tests_properties(package_${name} PROPERTIES TIMEOUT 600)
    endforeach()
  endif()
endfunction()

function(vilm_packaging)
  vilm_install_deliverables()
  vilm_write_package_manifest()
  if(WIN32)
    vilm_write_nsis_include()
  endif()
  vilm_configure_cpack()
  # The sanitizer build is for the sanitizers: it makes no packages.
  if(VILM_TESTS AND NOT VILM_SANITIZE)
    vilm_add_package_tests()
  endif()
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL vilm_packaging)
