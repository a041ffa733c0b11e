# libvips is opened with dlopen by the board's picture reader, on the first picture that needs
# scaling, so only its headers are used at build time. Sets QUORVANE_SONAME_VIPS, the soname
# the reader loads it by, read off the library that pkg-config finds.
if(NOT VIPS_FOUND)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips)
endif()
find_library(QUORVANE_BIBLIOTECA_VIPS NAMES vips HINTS ${VIPS_LIBRARY_DIRS} REQUIRED)
execute_process(COMMAND readelf -d ${QUORVANE_BIBLIOTECA_VIPS} OUTPUT_VARIABLE _dinamica_vips
                RESULT_VARIABLE _readelf_vips)
string(REGEX MATCH "Library soname: \\[([^]]+)\\]" _ "${_dinamica_vips}")
if(NOT _readelf_vips EQUAL 0 OR NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "cannot read the soname of ${QUORVANE_BIBLIOTECA_VIPS}")
endif()
set(QUORVANE_SONAME_VIPS "${CMAKE_MATCH_1}" CACHE INTERNAL "soname the board loads libvips by")
find_package(PNG REQUIRED)
