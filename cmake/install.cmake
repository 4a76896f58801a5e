# `cmake --install`: the program, its web files and its user unit below the
# install prefix (CMAKE_INSTALL_PREFIX, or --prefix at install time) and
# DESTDIR. The unit names the program where it is installed, so it is written
# at install time, when the prefix is known.
include(GNUInstallDirs)
# The program's web files (its "/html/" folder): the program looks for them
# in "share/tarvocom/html" above its own folder, so this path is fixed.
set(TARVO_WEB_FILES_DIR share/tarvocom/html)
set(TARVO_USER_UNIT_DIR lib/systemd/user CACHE STRING "Where the systemd user unit goes, below the prefix")

install(TARGETS tarvocom RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${TARVO_WEB_ASSETS_OUT}/disk/ DESTINATION ${TARVO_WEB_FILES_DIR})
install(CODE "
  set(TARVO_INSTALLED_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tarvocom\")
  configure_file(\"${CMAKE_SOURCE_DIR}/packaging/tarvocom.service.in\"
                 \"${CMAKE_BINARY_DIR}/packaging/tarvocom.service\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${TARVO_USER_UNIT_DIR}\" TYPE FILE
       FILES \"${CMAKE_BINARY_DIR}/packaging/tarvocom.service\")
")
