# Libraries the program opens with dlopen on first use instead of linking them: libvips (the
# board's picture reader, for a picture that must be scaled) and HDF5 (the model file). Only
# their headers are used at build time. For each, the soname it is loaded by is read here off
# the library the build finds, and the Debian package that holds it is looked up for the
# .deb's dependencies, which dpkg-shlibdeps cannot see.
#
# quorvane_biblioteca_cargada(<prefix> <library file>) sets <prefix>_SONAME and
# <prefix>_PAQUETE (empty when dpkg does not know the file).
function(quorvane_biblioteca_cargada prefijo biblioteca)
  execute_process(COMMAND readelf -d ${biblioteca} OUTPUT_VARIABLE _dinamica RESULT_VARIABLE _estado)
  string(REGEX MATCH "Library soname: \\[([^]]+)\\]" _ "${_dinamica}")
  if(NOT _estado EQUAL 0 OR NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "cannot read the soname of ${biblioteca}")
  endif()
  set(${prefijo}_SONAME "${CMAKE_MATCH_1}" CACHE INTERNAL "soname ${biblioteca} is loaded by")
  get_filename_component(_real ${biblioteca} REALPATH)
  execute_process(COMMAND dpkg-query -S ${_real} OUTPUT_VARIABLE _duenos RESULT_VARIABLE _estado ERROR_QUIET)
  set(_paquete "")
  if(_estado EQUAL 0 AND _duenos MATCHES "^([^:,]+)")
    set(_paquete "${CMAKE_MATCH_1}")
  endif()
  set(${prefijo}_PAQUETE "${_paquete}" CACHE INTERNAL "Debian package holding ${biblioteca}")
endfunction()

if(NOT VIPS_FOUND)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips)
endif()
find_library(QUORVANE_BIBLIOTECA_VIPS NAMES vips HINTS ${VIPS_LIBRARY_DIRS} REQUIRED)
quorvane_biblioteca_cargada(QUORVANE_VIPS ${QUORVANE_BIBLIOTECA_VIPS})
find_package(PNG REQUIRED)

if(NOT HDF5_FOUND)
  find_package(HDF5 REQUIRED COMPONENTS C)
endif()
quorvane_biblioteca_cargada(QUORVANE_HDF5 ${HDF5_C_LIBRARY_hdf5})
