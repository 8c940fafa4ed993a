# Installing and packaging: `cmake --install` puts the program in bin/, its Info dictionary in
# share/tallykeep/, the desktop file (which registers the link schemes), the icon and the AppStream
# description in their shared folders. `cpack -G DEB` makes the Debian package of the same files;
# dpkg-shlibdeps reads its dependencies off the program, so they are the Debian runtime packages
# of the libraries it links.
include(GNUInstallDirs)

if(NOT TALLYKEEP_CORE_ONLY)
  install(TARGETS tallykeep RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${TALLYKEEP_INFO_FILE} DESTINATION ${TALLYKEEP_INFO_INSTALL_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/tallykeep.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/tallykeep.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# AppStream names the file after the component's id.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/tallykeep.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo RENAME io.quorvane.authenticator.metainfo.xml)

set(TALLYKEEP_PACKAGE_MAINTAINER "Tallykeep maintainers <maintainers@tallykeep.invalid>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallykeep)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Two-factor authentication codes in encrypted vaults")
set(CPACK_PACKAGE_DESCRIPTION
  "Tallykeep keeps the secrets of time-based one-time-password accounts in encrypted vaults and shows the current code of every account, with the seconds left.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TALLYKEEP_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The keychain is the Secret Service; gnome-keyring is Debian's usual provider of it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring")
include(CPack)
