# Packages of the installed tree: a .deb on Linux, a .zip on Windows. Every
# deliverable installs itself (install() beside its target); this file only
# describes the packages. Build them with `cpack` in the build tree (or
# `cmake --build <dir> --target package`).
set(CPACK_PACKAGE_NAME "lexivo")
set(CPACK_PACKAGE_VENDOR "${LEXIVO_COMPANY_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Companion utilities for a two-panel file manager: text filters, FidoNet converters, association exporter")
set(CPACK_PACKAGE_HOMEPAGE_URL "${LEXIVO_HOME_PAGE}")
set(CPACK_PACKAGE_CONTACT "lexivo@morvane.example")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # peeler.exe, Filters\, the FidoNet programs and assocdump.exe, laid out
  # as installed.
  set(CPACK_GENERATOR "ZIP")
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME "win32")
  else()
    set(CPACK_SYSTEM_NAME "win64")
  endif()
else()
  set(CPACK_GENERATOR "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LEXIVO_COMPANY_NAME} <${CPACK_PACKAGE_CONTACT}>")
  find_program(LEXIVO_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(LEXIVO_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    # The libraries the programs link: the C++ runtime and, for assocdump,
    # Qt 6 Widgets.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libqt6widgets6")
  endif()
endif()

include(CPack)
