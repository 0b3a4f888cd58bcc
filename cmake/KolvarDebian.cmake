# The Debian package (-DKOLVAR_DEBIAN_PACKAGE=ON, then cpack -G DEB in the
# build folder): what the install rules install, plus the gateway's systemd
# unit, its user, the example configurations and Debian's copyright and
# changelog. Built with CMAKE_INSTALL_PREFIX=/usr; tests/packaging/
# debian_package.sh builds and checks it.
set(kolvar_debian ${PROJECT_SOURCE_DIR}/packaging/debian)
set(KOLVAR_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
configure_file(${kolvar_debian}/kolvar-gateway@.service.in
  ${PROJECT_BINARY_DIR}/packaging/kolvar-gateway@.service @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/kolvar-gateway@.service
        DESTINATION lib/systemd/system COMPONENT Kolvar_Service)
install(FILES ${kolvar_debian}/kolvar.sysusers RENAME kolvar.conf
        DESTINATION lib/sysusers.d COMPONENT Kolvar_Service)
install(FILES ${kolvar_debian}/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kolvar COMPONENT Kolvar_Service)
install(FILES ${PROJECT_SOURCE_DIR}/examples/gateway/site.toml
              ${PROJECT_SOURCE_DIR}/examples/gateway/simulated.toml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kolvar/examples COMPONENT Kolvar_Service)

set(CPACK_PACKAGE_NAME kolvar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# A Debian revision, as packaging/debian/changelog has it.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_CONTACT "Kolvar developers <developers@kolvar.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "scale-communications control: library, command and MQTT/HTTP gateway")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Kolvar talks to weighing scales that speak the TQS command and reply
 protocol over RS-232 or TCP. This package holds the library (headers,
 static libraries, CMake and pkg-config files), the kolvar command with its
 man page and bash completion, and the gateway that publishes many scales
 through MQTT and HTTP, with a live page, as the systemd service
 kolvar-gateway@NAME for /etc/kolvar/NAME.toml.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The C interface is a shared library: its shlibs file and the ldconfig
# trigger go with it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${kolvar_debian}/postinst
                                      ${kolvar_debian}/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
# Debian's manual pages and changelog are compressed, without time stamps.
set(KOLVAR_DEBIAN_CHANGELOG ${kolvar_debian}/changelog)
configure_file(${PROJECT_SOURCE_DIR}/cmake/KolvarDebianStage.cmake.in
  ${PROJECT_BINARY_DIR}/packaging/KolvarDebianStage.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/packaging/KolvarDebianStage.cmake)
include(CPack)
