# Makes the project's version (project() in the top-level CMakeLists.txt)
# available to C++ as vilm_version.h, through the interface target
# vilm_version. The product's name and vendor stand here too: the version
# resources, the installer and the packages all take them from here.
set(VILM_PRODUCT_NAME ${PROJECT_NAME})
set(VILM_VENDOR "The vilmpak authors")
set(VILM_VERSION_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vilm_version.h.in ${VILM_VERSION_DIR}/vilm_version.h @ONLY)
add_library(vilm_version INTERFACE)
target_include_directories(vilm_version INTERFACE ${VILM_VERSION_DIR})
