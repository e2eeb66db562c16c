# Install rules: the programs, the menu entry and its icon, the set-up notes and an autostart
# entry to copy. `cmake --install <build folder> [--prefix <folder>]` installs them;
# scripts/package builds the Debian package from the same rules.
#
# An installed vornmeter keeps its settings in $XDG_CONFIG_HOME/vornmeter/vornmeter.ini and its
# logs in $XDG_DATA_HOME/vornmeter/ (src/data/ProgramPaths.h), so nothing is installed for them.
include(GNUInstallDirs)

set(vorn_programs vorn-sim vornmeter-ports)
if(TARGET vornmeter)
  list(PREPEND vorn_programs vornmeter)
endif()
install(TARGETS ${vorn_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The modules, loaded by vornmeter from its library folder (VORN_CHART_MODULE_DIR, src/CMakeLists.txt;
# found from the program's own folder, so the install may move): the windows at a start with a
# window or --chart, the chart on first use.
if(TARGET vornmeter-chart)
  install(TARGETS vornmeter-chart vornmeter-window LIBRARY DESTINATION ${VORN_CHART_MODULE_DIR})
endif()

# The menu entry and the icon it names (Icon=vornmeter), in the hicolor theme every desktop reads.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vornmeter.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The icon is drawn as src/resources/ProgramIcon.xpm; vornmeter.png is made from it by
# src/resources/xpm_to_png.py.
install(FILES ${PROJECT_SOURCE_DIR}/src/resources/vornmeter.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)

# The user unit that runs the logger without a window (README: "Running without a desktop"). It
# starts the installed program: /usr/bin/vornmeter in the package, another folder for another prefix.
file(READ ${PROJECT_SOURCE_DIR}/packaging/vornmeter.service vorn_unit)
string(REPLACE "ExecStart=/usr/bin/vornmeter " "ExecStart=${CMAKE_INSTALL_FULL_BINDIR}/vornmeter " vorn_unit "${vorn_unit}")
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/packaging/vornmeter.service CONTENT "${vorn_unit}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/vornmeter.service)
install(FILES ${PROJECT_BINARY_DIR}/packaging/vornmeter.service DESTINATION lib/systemd/user)

# How to point COM1..COM9 at serial devices and start the program at log-in, with an autostart
# entry to copy (the same entry `vornmeter-ports --autostart on` writes).
set(VORN_AUTOSTART_EXEC "${CMAKE_INSTALL_FULL_BINDIR}/vornmeter")
if(VORN_AUTOSTART_EXEC MATCHES "[ \t\"'\\\\<>~|&;$*?#()`%]")
  message(WARNING "The install folder ${CMAKE_INSTALL_FULL_BINDIR} holds characters that the example "
                  "autostart entry does not quote; use vornmeter-ports --autostart on instead")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/vornmeter-autostart.desktop.in
               ${PROJECT_BINARY_DIR}/packaging/vornmeter-autostart.desktop @ONLY)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux-setup.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README and the copyright file (Debian's machine-readable format) beside them.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The manual pages vornmeter(1), vornmeter-ports(1) and vorn-sim(1), written in man(7) macros in
# docs/<program>.1.in; the build puts the version in and gzips them as Debian wants them (-9, and -n:
# no name or time inside, so the same page always gives the same file). Built with the whole tree
# (ALL), not by scripts/run's targets.
find_program(VORN_GZIP gzip REQUIRED)
set(vorn_manual_pages)
foreach(program vornmeter vornmeter-ports vorn-sim)
  set(page ${PROJECT_BINARY_DIR}/docs/${program}.1)
  configure_file(${PROJECT_SOURCE_DIR}/docs/${program}.1.in ${page} @ONLY)
  add_custom_command(OUTPUT ${page}.gz
                     COMMAND ${VORN_GZIP} -9nkf ${program}.1
                     DEPENDS ${page}
                     WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/docs
                     COMMENT "Compressing the manual page ${program}(1)"
                     VERBATIM)
  list(APPEND vorn_manual_pages ${page}.gz)
  # Each page documents every option that the program's --help lists (cmake/CheckManualPage.cmake);
  # the test runs the built program, so not in a cross build.
  if(VORN_BUILD_TESTS AND TARGET ${program} AND NOT CMAKE_CROSSCOMPILING)
    add_test(NAME manual_page_${program}
             COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DPAGE=${page}
                     -P ${PROJECT_SOURCE_DIR}/cmake/CheckManualPage.cmake)
    set_tests_properties(manual_page_${program} PROPERTIES TIMEOUT 60 LABELS manual_page)
  endif()
endforeach()
add_custom_target(vornmeter-manual ALL DEPENDS ${vorn_manual_pages})
install(FILES ${vorn_manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
