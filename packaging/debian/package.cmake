# The Debian package: `cpack -G DEB` in a build tree (scripts/package makes
# build-package/level-console_<version>_amd64.deb). What goes in is what
# `cmake --install` puts under /usr; the programs are stripped and their
# library dependencies come from dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME level-console)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "level-console maintainers <maintainers@users.noreply.c-seed-02aec406.example>"
    CACHE STRING "The .deb's Maintainer")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "commissioning console for liquid-level gauges on a serial line")
set(CPACK_PACKAGE_DESCRIPTION "\
level-console is the window in which an engineer commissions and tests a
liquid-level gauge (a level transmitter with a serial interface): pick a
port and baud rate, set the device ID, damping and upload interval, read
the level once or periodically, and see every reply decoded at once, on a
bar gauge and a history curve, with the raw traffic in a log. Each session
is written to a journal.

levelctl speaks the same protocol on the command line: it builds and
decodes frames, reads, sets, watches and scans gauges, and runs a simulated
gauge on a pseudo-terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What no program links but the console loads: the SVG icon plugins, the
# Chinese face of the window and of the report's embedded text. Qt's own
# dialogs in the user's language are welcome.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
