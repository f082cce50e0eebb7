# Packages of the installed tree: a .deb on Linux, a .zip on Windows. Every
# deliverable installs itself (install() beside its target, the folders of
# LexivoInstall.cmake); this file adds the package's own documents and
# describes the packages. Build them with `cpack` in the build tree (or
# `cmake --build <dir> --target package`); scripts/package-test.sh builds and
# checks both kinds.
set(CPACK_PACKAGE_NAME "lexivo")
set(CPACK_PACKAGE_VENDOR "${LEXIVO_COMPANY_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "companion utilities for a two-panel file manager")
set(CPACK_PACKAGE_HOMEPAGE_URL "${LEXIVO_HOME_PAGE}")
set(CPACK_PACKAGE_CONTACT "lexivo@morvane.example")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
# Values reach CPack exactly as written here (the maintainer holds quotes).
set(CPACK_VERBATIM_VARIABLES ON)

set(LEXIVO_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

if(WIN32)
  # One folder lexivo-VERSION-win32\ (or -win64\): peeler.exe, Filters\, the
  # other programs, README.txt and LICENSE.txt, with Windows line ends.
  set(CPACK_GENERATOR "ZIP")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME "win32")
    set(LEXIVO_WINDOWS_BUILD_NOTE "This is the 32-bit build: it runs on 32-bit and 64-bit Windows.")
  else()
    set(CPACK_SYSTEM_NAME "win64")
    set(LEXIVO_WINDOWS_BUILD_NOTE "This is the 64-bit build, for 64-bit Windows.")
  endif()
  set(docs ${CMAKE_BINARY_DIR}/package-docs)
  configure_file(${LEXIVO_PACKAGING_DIR}/windows/README.txt ${docs}/README.txt @ONLY
                 NEWLINE_STYLE CRLF)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  file(CONFIGURE OUTPUT ${docs}/LICENSE.txt CONTENT "${license}" @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${docs}/README.txt ${docs}/LICENSE.txt DESTINATION ${LEXIVO_INSTALL_DOCDIR})
else()
  # /usr/share/doc/lexivo: the machine-readable copyright file and the
  # changelog of a native package (changelog.gz, compressed as Debian wants).
  set(debian ${LEXIVO_PACKAGING_DIR}/debian)
  file(STRINGS ${debian}/changelog changelog_head LIMIT_COUNT 1)
  if(NOT changelog_head MATCHES "^lexivo \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/debian/changelog: the first entry is not version ${PROJECT_VERSION}")
  endif()
  set(changelog ${CMAKE_BINARY_DIR}/package-docs/changelog)
  add_custom_command(OUTPUT ${changelog}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${debian}/changelog ${changelog}
    COMMAND ${LEXIVO_GZIP} -9nf ${changelog}
    DEPENDS ${debian}/changelog
    COMMENT "Compressing the changelog"
    VERBATIM)
  add_custom_target(package_changelog ALL DEPENDS ${changelog}.gz)
  install(FILES ${debian}/copyright ${changelog}.gz DESTINATION ${LEXIVO_INSTALL_DOCDIR})
  if(EXISTS ${debian}/lintian-overrides)
    install(FILES ${debian}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
            RENAME lexivo)
  endif()

  set(CPACK_GENERATOR "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
  # The name is quoted: it holds a comma.
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "\"${LEXIVO_COMPANY_NAME}\" <${CPACK_PACKAGE_CONTACT}>")
  # The summary above is the first line; this is the extended description.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[
Tools that turn kinds of files into something an orthodox two-panel file
manager can show or use:
 - peeler converts RTF, HTML and WordPerfect documents to plain text
   through plug-in text filters (bracesieve, tagsieve, codesieve), and
   copies other files unchanged; glyphsieve, a plug-in over libwpd, gives
   the viewer the Unicode text of WordPerfect 4.2, 5.x and 6 and later;
 - notedump and parceldump print FidoNet stored messages (*.MSG) and type 2
   mail packets (*.PKT) as text;
 - assocdump, a small Qt dialog program, exports the file associations
   registered in a Wine prefix into the file manager's extension file;
 - lexivo-view writes the text of those documents and FidoNet files as
   UTF-8 for Midnight Commander's viewer and for less, and sets up
   Midnight Commander to use it.
]=])
  # Depends from the libraries the programs link (dpkg-shlibdeps).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
