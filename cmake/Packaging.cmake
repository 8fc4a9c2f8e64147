# A Debian package of the installed files: `cpack -G DEB` in the build folder.
set(CPACK_PACKAGE_NAME qolm)
set(CPACK_PACKAGE_VENDOR "qolm maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small editor for plain-text documents")
set(CPACK_PACKAGE_DESCRIPTION
    "qolm edits plain-text documents, one per window, with File, Edit and Search menus.
A file opened and saved comes back as it was, in its own encoding and with its own
line ends; saving is atomic. Find and replace ignore letter case in every script.")
set(CPACK_PACKAGE_CONTACT "qolm maintainers <maintainers@users.noreply.c-seed-ef709d71.example>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt picks its Wayland platform plugin from this package; without it qolm runs through
# XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
