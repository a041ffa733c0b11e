# Installation layout and the Debian package (cpack -G DEB in the build folder).
include(GNUInstallDirs)

install(TARGETS quorvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The evaluator of the program's calls ships beside it; building the program builds it too,
# so the package's build of the program (tools/test.sh, tests/packaging) has it to install.
# A sanitizer build is never packed: there the program alone does not bring the evaluator
# and its library in (the TSan step builds the program for its end-to-end tests only).
install(TARGETS quorvane-evaluar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT QUORVANE_SANITIZE)
  add_dependencies(quorvane quorvane-evaluar)
endif()

# The resource directory's shipped content: pictures, the outcome log and the model file. An
# installed program copies them into the user's data folder at start (see
# program_control/recursos.h) and never writes here.
file(GLOB _quorvane_datos CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/assets/*.png
  ${PROJECT_SOURCE_DIR}/assets/*.PNG
  ${PROJECT_SOURCE_DIR}/assets/GENdataset.csv
  ${PROJECT_SOURCE_DIR}/assets/baccarat_predictor_lstm_model.h5)
install(FILES ${_quorvane_datos} DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvane)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/packaging/quorvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/assets/icon/quorvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# What Debian policy asks of every binary package: a copyright file and a compressed changelog.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(_changelog_gz ${PROJECT_BINARY_DIR}/changelog.gz)
set(_manual_gz ${PROJECT_BINARY_DIR}/quorvane.1.gz)
add_custom_command(OUTPUT ${_changelog_gz}
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/cmake/packaging/changelog > ${_changelog_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/packaging/changelog VERBATIM)
add_custom_command(OUTPUT ${_manual_gz}
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/cmake/packaging/quorvane.1 > ${_manual_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/packaging/quorvane.1 VERBATIM)
set(_manual_evaluar_gz ${PROJECT_BINARY_DIR}/quorvane-evaluar.1.gz)
add_custom_command(OUTPUT ${_manual_evaluar_gz}
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/cmake/packaging/quorvane-evaluar.1 > ${_manual_evaluar_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/packaging/quorvane-evaluar.1 VERBATIM)
add_custom_target(changelog_debian ALL DEPENDS ${_changelog_gz} ${_manual_gz} ${_manual_evaluar_gz})
install(FILES ${_changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${_manual_gz} ${_manual_evaluar_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "Quorvane developers")
set(CPACK_PACKAGE_CONTACT "Quorvane developers <maintainers@quorvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Baccarat table companion with a learning next-hand call")
# One string: set() with several arguments would make a list, and its ";" separators would
# land at the start of the description's lines in the control file.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Quorvane counts the hands of a baccarat table and marks each one as a hit or\n"
  "a miss of the call that was on show. It keeps an outcome log and retrains a\n"
  "small recurrent network in the background to call the next hand. A\n"
  "Monte-Carlo evaluator dealing from an eight-deck shoe may raise a tie signal.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Not a game itself (Debian's games section means binaries in /usr/games): an X11 tool.
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvane.invalid")
# Library dependencies come from dpkg-shlibdeps; the fonts are looked up at run time, and
# libvips and HDF5 are opened with dlopen on first use, so dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(NOT QUORVANE_VIPS_PAQUETE OR NOT QUORVANE_HDF5_PAQUETE)
  message(FATAL_ERROR "dpkg does not know which packages hold libvips and HDF5; the package needs them")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, ${QUORVANE_VIPS_PAQUETE}, ${QUORVANE_HDF5_PAQUETE}")
set(CPACK_STRIP_FILES ON)
include(CPack)
