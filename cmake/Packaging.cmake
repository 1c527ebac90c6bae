# The Debian package of the installed program (CPack's DEB generator):
#   scripts/package.sh [preset]   (README, "Installing as a Debian package")
# What goes in is what the install() rules install: Application/CMakeLists.txt
# (the program) and packaging/CMakeLists.txt (everything beside it).
# Installing (and so packaging) builds only what it installs, not the tests:
# scripts/package.sh builds the program first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "pelmorix-panel")
set(CPACK_PACKAGE_VENDOR "Pelmorix Panel developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Pelmorix Panel developers <maintainers@pelmorix-panel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "settings and service tool for infrared touch frames")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# Debian wants the installed programs stripped (lintian: unstripped-binary-or-object).
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME "pelmorix-panel")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The extended description, under the summary line: lines under 80 characters.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Pelmorix Panel finds infrared multi-touch frames on USB, reads and writes
their configuration, calibrates them against the screens, records diagnosis
files, shows a live sensor view with a pass/fail verdict, and updates their
firmware and scan patterns.
.
A udev rule lets the user logged in at the machine open the frames' hidraw
nodes: the program opens them without administrator rights.")
# The libraries the program links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# udev reads the new rule and replays the hidraw nodes on install and removal.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/packaging/debian/postinst;${PROJECT_SOURCE_DIR}/packaging/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
