# Where the installed tree puts each deliverable, and the helpers that
# install manual pages, desktop entries and the command link of peeler.
#
# Linux (GNUInstallDirs, as a Debian package lays it out under /usr):
#   bin/notedump, bin/parceldump, bin/assocdump      the commands
#   lib/lexivo/peeler, lib/lexivo/Filters/NAME.dll   peeler beside its plug-ins
#   bin/peeler -> ../lib/lexivo/peeler               a relative symbolic link
#   share/man/man1/NAME.1.gz, share/doc/lexivo/, share/applications/,
#   share/icons/hicolor/NxN/apps/
# peeler looks for Filters beside its own resolved path, so the link works.
# Windows (the folder of the zip): peeler.exe, Filters\NAME.dll, the other
# programs, README.txt and LICENSE.txt side by side.
if(WIN32)
  set(LEXIVO_INSTALL_BINDIR .)
  set(LEXIVO_INSTALL_PEELERDIR .)
  set(LEXIVO_INSTALL_DOCDIR .)
else()
  set(LEXIVO_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  # A package's private programs and plug-ins: /usr/lib/PACKAGE, not the
  # multiarch library folder (nothing there is a library others link).
  set(LEXIVO_INSTALL_PEELERDIR lib/lexivo CACHE STRING
      "Folder of peeler and its Filters, relative to the install prefix")
  set(LEXIVO_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
endif()
set(LEXIVO_INSTALL_FILTERDIR ${LEXIVO_INSTALL_PEELERDIR}/Filters)

# lexivo_install_command_link(TARGET)
# Installs a relative symbolic link bin/NAME to the target's installed file
# in LEXIVO_INSTALL_PEELERDIR. Nothing on Windows, where the program itself
# sits in the top folder, nor when both folders are one.
function(lexivo_install_command_link target)
  if(WIN32)
    return()
  endif()
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  cmake_path(ABSOLUTE_PATH LEXIVO_INSTALL_PEELERDIR BASE_DIRECTORY /prefix NORMALIZE OUTPUT_VARIABLE to)
  cmake_path(ABSOLUTE_PATH LEXIVO_INSTALL_BINDIR BASE_DIRECTORY /prefix NORMALIZE OUTPUT_VARIABLE from)
  if(to STREQUAL from)
    return()  # the program is there itself
  endif()
  file(RELATIVE_PATH link_target ${from} ${to}/${name})
  set(dir ${CMAKE_BINARY_DIR}/install-links)
  file(MAKE_DIRECTORY ${dir})
  file(CREATE_LINK ${link_target} ${dir}/${name} SYMBOLIC)
  # install(FILES) copies a symbolic link as a link.
  install(FILES ${dir}/${name} DESTINATION ${LEXIVO_INSTALL_BINDIR})
endfunction()

# lexivo_add_man_page(FILE)
# Installs the roff manual page FILE (relative to the calling folder, named
# NAME.SECTION, for example peeler.1) into share/man/manSECTION, compressed
# with gzip -9n as Debian wants it. Linux only; nothing on Windows.
if(NOT WIN32)
  find_program(LEXIVO_GZIP gzip REQUIRED)
endif()
function(lexivo_add_man_page file)
  if(WIN32)
    return()
  endif()
  cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE source)
  cmake_path(GET source FILENAME name)
  if(NOT name MATCHES "^[^.]+\\.([1-9])[a-z]*$")
    message(FATAL_ERROR "lexivo_add_man_page(${file}): the name must be NAME.SECTION")
  endif()
  set(section ${CMAKE_MATCH_1})
  set(copy ${CMAKE_BINARY_DIR}/man/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${LEXIVO_GZIP} -9nf ${copy}
    DEPENDS ${source}
    COMMENT "Compressing manual page ${name}"
    VERBATIM)
  add_custom_target(man_${name} ALL DEPENDS ${copy}.gz)
  install(FILES ${copy}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()

# lexivo_add_desktop_entry(DESKTOP_FILE ICON_SCRIPT)
# Installs the desktop entry DESKTOP_FILE (NAME.desktop, relative to the
# calling folder) into share/applications, and the icon NAME.png at the
# usual sizes of the hicolor theme, drawn at build time by ICON_SCRIPT
# (called as ICON_SCRIPT OUTDIR NAME SIZE...). Linux only.
set(LEXIVO_ICON_SIZES 16 22 24 32 48 64 128 256)
function(lexivo_add_desktop_entry desktop_file icon_script)
  if(WIN32)
    return()
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  cmake_path(ABSOLUTE_PATH desktop_file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
             OUTPUT_VARIABLE desktop)
  cmake_path(ABSOLUTE_PATH icon_script BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
             OUTPUT_VARIABLE script)
  cmake_path(GET desktop STEM name)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/icons)
  set(icons "")
  foreach(size IN LISTS LEXIVO_ICON_SIZES)
    list(APPEND icons ${dir}/${size}x${size}/apps/${name}.png)
  endforeach()
  # Every picture the script imports is part of the drawing.
  cmake_path(GET script PARENT_PATH script_dir)
  file(GLOB drawing CONFIGURE_DEPENDS ${script_dir}/*.py)
  add_custom_command(OUTPUT ${icons}
    COMMAND ${Python3_EXECUTABLE} ${script} ${dir} ${name} ${LEXIVO_ICON_SIZES}
    DEPENDS ${drawing}
    COMMENT "Drawing the ${name} icon"
    VERBATIM)
  add_custom_target(icons_${name} ALL DEPENDS ${icons})
  install(FILES ${desktop} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size IN LISTS LEXIVO_ICON_SIZES)
    install(FILES ${dir}/${size}x${size}/apps/${name}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endfunction()
