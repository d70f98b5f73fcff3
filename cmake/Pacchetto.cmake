# cmake --install and the Debian package (cpack -G DEB in the build folder).
#
# The programs keep their folder complete, as the desktop program expects: the programs, the
# run-time library, the language files and the default settings in one private folder
# (<prefix>/libexec/orvalis: outside the linker's folders, so the package needs no ldconfig), started through links in <prefix>/bin. The menu entry, the icon, the
# AppStream metadata and the manual page go where the desktop looks for them. An installation the
# user cannot write keeps the user's settings and logs in the user's own folders.
include(GNUInstallDirs)
set(ORVALIS_PKG_SUBDIR "libexec/orvalis")
set(dati "${CMAKE_SOURCE_DIR}/data")

install(TARGETS Orvalis orvalis-cli orvalis-entry RUNTIME DESTINATION "${ORVALIS_PKG_SUBDIR}")
install(TARGETS OrvalisRuntime LIBRARY DESTINATION "${ORVALIS_PKG_SUBDIR}" NAMELINK_SKIP)
file(GLOB pkg_lingue CONFIGURE_DEPENDS "${dati}/Lang_*.dat")
install(FILES ${pkg_lingue} "${dati}/GlobalSetting.dat" DESTINATION "${ORVALIS_PKG_SUBDIR}")
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK \"../${ORVALIS_PKG_SUBDIR}/Orvalis\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/orvalis\" SYMBOLIC)
  file(CREATE_LINK \"../${ORVALIS_PKG_SUBDIR}/orvalis-cli\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/orvalis-cli\" SYMBOLIC)")
install(FILES "${dati}/linux/orvalis.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${dati}/icone/orvalis.png" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps")
install(FILES "${dati}/icone/orvalis.svg" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
configure_file("${dati}/linux/org.orvalis.Orvalis.metainfo.xml" "${CMAKE_BINARY_DIR}/pacchetto/org.orvalis.Orvalis.metainfo.xml" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/pacchetto/org.orvalis.Orvalis.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# The manual page and the changelog compressed as Debian wants them (gzip -n: no name, no date).
set(man_gz "${CMAKE_BINARY_DIR}/pacchetto/orvalis-cli.1.gz")
configure_file("${dati}/linux/changelog.in" "${CMAKE_BINARY_DIR}/pacchetto/changelog.Debian" @ONLY)
set(changelog_gz "${CMAKE_BINARY_DIR}/pacchetto/changelog.gz")
set(man_orvalis_gz "${CMAKE_BINARY_DIR}/pacchetto/orvalis.1.gz")
add_custom_command(OUTPUT "${man_gz}" "${man_orvalis_gz}" "${changelog_gz}"
  COMMAND gzip -9n -c "${ORVALIS_CLI_MAN}" > "${man_gz}"
  COMMAND gzip -9n -c "${dati}/linux/orvalis.1" > "${man_orvalis_gz}"
  COMMAND gzip -9n -c "${CMAKE_BINARY_DIR}/pacchetto/changelog.Debian" > "${changelog_gz}"
  DEPENDS "${ORVALIS_CLI_MAN}" "${dati}/linux/orvalis.1" "${CMAKE_BINARY_DIR}/pacchetto/changelog.Debian"
  COMMENT "Compressing the manual page and the changelog" VERBATIM)
add_custom_target(orvalis_pacchetto_file ALL DEPENDS "${man_gz}" "${man_orvalis_gz}" "${changelog_gz}" orvalis_cli_man)
install(FILES "${man_gz}" "${man_orvalis_gz}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${dati}/linux/copyright" "${changelog_gz}" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/orvalis")

# The Debian package: orvalis_VERSION_amd64.deb.
set(ORVALIS_PKG_DIR "/usr/${ORVALIS_PKG_SUBDIR}")
foreach(script postinst prerm)
  configure_file("${dati}/linux/${script}.in" "${CMAKE_BINARY_DIR}/pacchetto/${script}" @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "orvalis")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "amd64")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Orvalis developers <orvalis@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION "mail")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "verifier of e-mail addresses")
set(CPACK_PACKAGE_DESCRIPTION "Orvalis tells which e-mail addresses of a list really exist: it
checks each address's syntax, finds the mail exchangers of its domain and
asks the mail server whether it accepts mail for the address, without
sending any message. It reads lists from database tables, sheets, HTML
tables and text files, saves reports and resumable runs, and keeps a
cleaned copy of a list. orvalis-cli is the same verifier for scripts.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_BINARY_DIR}/pacchetto/postinst;${CMAKE_BINARY_DIR}/pacchetto/prerm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "orvalis@example.org")
include(CPack)
