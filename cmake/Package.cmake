# The Debian package kalvera-gateway_VERSION_ARCH.deb (cpack -G DEB in a native build): every
# program and module `cmake --install` lays out under /usr, and the gateway's service files
# (the install component "service": the unit, its user, /etc/kalvera/gateway.json, the
# copyright and changelog). Man pages and the changelog are compressed as Debian wants them
# just before the package is made.
if(WIN32 OR NOT TARGET kalvera-gateway)
  return()
endif()
set(_package ${PROJECT_SOURCE_DIR}/tools/gateway/package)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kalvera-gateway)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "KALVERA developers <kalvera@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "gateway for panel process controllers on serial lines")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "kalvera-gateway polls several serial lines (RS-485 adapters or\n"
    "serial-to-Ethernet converters) of panel process controllers through the\n"
    "KALVERA driver and its reference kernel, each line on its own, from one JSON\n"
    "configuration file. It runs as a systemd service with readiness, status and\n"
    "watchdog, and reloads its configuration without stopping the lines that did\n"
    "not change.\n"
    "The package also holds the bench host kalvera-bench, the simulator\n"
    "kalvera-sim and the wire pacer kalvera-wire.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The modules the programs load from their own directory are the package's own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/kalvera)
# systemd-sysusers makes the service's user; deb-systemd-helper and -invoke are essential.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "systemd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_package}/conffiles ${_package}/postinst ${_package}/prerm ${_package}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified service)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianCompress.cmake)
include(CPack)
