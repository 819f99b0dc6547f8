# What `cmake --install` puts on a Debian system, and the .deb that CPack makes of it
# (scripts/package). Everything here is built only with TARVEL_PACKAGE on.
include(GNUInstallDirs)

if(NOT TARVEL_WITH_SHELL OR NOT TARVEL_WITH_SERVICE OR NOT TARGET tarvel_assets)
  message(FATAL_ERROR "TARVEL_PACKAGE needs the shell with its packaged client and the service")
endif()
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GZIP gzip REQUIRED)

set(_pkg "${PROJECT_SOURCE_DIR}/packaging")
set(_out "${PROJECT_BINARY_DIR}/packaging")
set(_app_id "${TARVEL_APP_IDENTIFIER}")
# GTK names the window's class after the program: WM_CLASS is "tarvel-budget", "Tarvel-budget".
set(TARVEL_WM_CLASS "Tarvel-budget")

# The programs, and the client's files that the service serves by default.
install(TARGETS tarvel_budget tarvel-budget-service RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# What Debian's own stripping also drops: the compilers' version notes.
find_program(OBJCOPY NAMES "${CMAKE_OBJCOPY}" objcopy REQUIRED)
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program tarvel-budget tarvel-budget-service)
      execute_process(COMMAND \"${OBJCOPY}\" --remove-section=.comment --remove-section=.note
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")
cmake_path(ABSOLUTE_PATH TARVEL_CLIENT_DIST BASE_DIRECTORY "${PROJECT_SOURCE_DIR}" NORMALIZE
           OUTPUT_VARIABLE _client_dist)
install(DIRECTORY "${_client_dist}/" DESTINATION "${CMAKE_INSTALL_DATADIR}/tarvel-budget/client"
        PATTERN "OFL-*.txt" EXCLUDE)

# The desktop entry and its icon, both named after the application identifier.
configure_file("${_pkg}/tarvel-budget.desktop.in" "${_out}/${_app_id}.desktop" @ONLY)
install(FILES "${_out}/${_app_id}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")

set(_icon_svg "${PROJECT_SOURCE_DIR}/client/img/budget-icon.svg")
set(_icons)
foreach(_size 16 22 24 32 48 64 128 256 512)
  set(_png "${_out}/icons/${_size}/${_app_id}.png")
  add_custom_command(
    OUTPUT "${_png}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${_out}/icons/${_size}"
    COMMAND "${RSVG_CONVERT}" --width ${_size} --height ${_size} --output "${_png}" "${_icon_svg}"
    DEPENDS "${_icon_svg}"
    VERBATIM)
  list(APPEND _icons "${_png}")
  install(FILES "${_png}"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps")
endforeach()
install(FILES "${_icon_svg}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
        RENAME "${_app_id}.svg")

# Manual pages and the changelog, compressed as Debian wants them: gzip -9n (no name or time
# inside, so the same sources give the same package).
configure_file("${_pkg}/tarvel-budget.1.in" "${_out}/tarvel-budget.1" @ONLY)
set(_compressed)
foreach(_pair "${_out}/tarvel-budget.1|tarvel-budget.1.gz"
              "${_pkg}/tarvel-budget-service.1|tarvel-budget-service.1.gz"
              "${_pkg}/changelog|changelog.gz")
  string(REPLACE "|" ";" _pair "${_pair}")
  list(GET _pair 0 _from)
  list(GET _pair 1 _to)
  add_custom_command(
    OUTPUT "${_out}/${_to}"
    COMMAND sh -c "\"$1\" -9n -c \"$2\" > \"$3\"" gzip "${GZIP}" "${_from}" "${_out}/${_to}"
    DEPENDS "${_from}"
    VERBATIM)
  list(APPEND _compressed "${_out}/${_to}")
endforeach()
install(FILES "${_out}/tarvel-budget.1.gz" "${_out}/tarvel-budget-service.1.gz"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${_out}/changelog.gz" "${_pkg}/copyright"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/tarvel-budget")
# Examples for running the service on a household server: not enabled, only shown.
install(FILES "${_pkg}/tarvel-budget-service.service" "${_pkg}/nginx-tarvel-budget.conf"
              "${_pkg}/service.conf.example"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/tarvel-budget/examples")
install(FILES "${_pkg}/lintian-overrides" DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides"
        RENAME tarvel-budget)

add_custom_target(tarvel_package_files ALL DEPENDS ${_icons} ${_compressed})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvel-budget)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR Tarvel)
set(CPACK_PACKAGE_CONTACT "Tarvel <packages@tarvel.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "household budgeting app for the desktop")
# The long description after the synopsis; CPack indents it and marks the empty line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tarvel Budget for desktop plans a monthly budget by category, imports bank
statements (CSV, OFX, QIF and PDF) and lets the AI sort transactions, match
planned payments and re-plan overspending. Whatever the AI was not sure about
waits for review, anything it did can be undone, and a forecast shows where
the balance is heading.

The desktop app runs the local budget service, which keeps every budget in
one SQLite file in the user's data folder. The service can also serve the
same client to a browser.")
set(CPACK_DEBIAN_FILE_NAME "tarvel-budget_${PROJECT_VERSION}_amd64.deb")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TARVEL_WEBSITE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The README's backup of a running service uses its command-line tool.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "sqlite3")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
