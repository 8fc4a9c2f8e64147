# A Debian package of the installed files: `cpack -G DEB` in the build folder.
set(CPACK_PACKAGE_NAME qolm)
set(CPACK_PACKAGE_VENDOR "qolm maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small editor for plain-text documents")
set(CPACK_PACKAGE_DESCRIPTION
    "qolm edits plain-text documents, one per window, with File, Edit and
Search menus. A file opened and saved comes back as it was, in its own
encoding and with its own line ends; saving is atomic. Find and replace
ignore letter case in every script.")
set(CPACK_PACKAGE_CONTACT "qolm maintainers <maintainers@users.noreply.c-seed-ef709d71.example>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's SVG icon engine, a plug-in, draws the window icon; dpkg-shlibdeps sees only what qolm
# links.
set(CPACK_DEBIAN_PACKAGE_DEPENDS libqt6svg6)
# Qt picks its Wayland platform plugin from this package; without it qolm runs through
# XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The package's changelog, one entry per release of the AppStream metadata with the first
# paragraph of its notes. A version without a Debian revision makes a native package, whose
# changelog is changelog.gz.
file(READ ${PROJECT_SOURCE_DIR}/data/qolm.metainfo.xml qolm_metainfo)
string(REGEX MATCHALL "<release version=\"[^\"]*\" date=\"[^\"]*\">[ \n]*<description>[ \n]*<p>[^<]*</p>"
       qolm_releases "${qolm_metainfo}")
set(qolm_changelog "")
foreach(release IN LISTS qolm_releases)
  string(REGEX MATCH "version=\"([^\"]*)\" date=\"([^\"]*)\".*<p>([^<]*)</p>" _ "${release}")
  set(version ${CMAKE_MATCH_1})
  set(date ${CMAKE_MATCH_2})
  string(REGEX REPLACE "[ \n]+" " " notes "${CMAKE_MATCH_3}")
  string(STRIP "${notes}" notes)
  if(qolm_changelog STREQUAL "" AND NOT version STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "the newest release in data/qolm.metainfo.xml has no notes for the changelog")
  endif()
  execute_process(COMMAND date -u -R -d "${date} 00:00:00 UTC" OUTPUT_VARIABLE stamp
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(APPEND qolm_changelog "qolm (${version}) unstable; urgency=medium\n\n  * ${notes}\n\n"
         " -- ${CPACK_PACKAGE_CONTACT}  ${stamp}\n\n")
endforeach()
if(qolm_changelog STREQUAL "")
  message(FATAL_ERROR "data/qolm.metainfo.xml lists no release with notes for the changelog")
endif()
string(STRIP "${qolm_changelog}" qolm_changelog)
file(WRITE ${CMAKE_BINARY_DIR}/changelog "${qolm_changelog}\n")
execute_process(COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/changelog COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(CPack)
