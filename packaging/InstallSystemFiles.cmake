# Runs at install time (see CMakeLists.txt): the files that do not live in the application folder.
# file(INSTALL) and file(CREATE_LINK) below see the prefix in use and honour DESTDIR like install().
if(CMAKE_INSTALL_PREFIX STREQUAL V58237_CONFIGURED_PREFIX)
    set(unit_dir "${V58237_SYSTEMD_UNIT_DIR}")
    set(doc_dir "${V58237_DOC_DIR}")
    set(system_layout ON)
else()
    set(unit_dir "${CMAKE_INSTALL_PREFIX}/systemd")
    set(doc_dir "${CMAKE_INSTALL_PREFIX}/doc")
    set(system_layout OFF)
endif()

set(V58237_APP_DIR "${CMAKE_INSTALL_PREFIX}")
# One file per destination: the package build and installs elsewhere may run at the same time.
string(MD5 destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(unit "${V58237_PACKAGING_BINARY}/installed/${destination}/v58237.service")
configure_file("${V58237_PACKAGING_SOURCE}/v58237.service.in" "${unit}" @ONLY)
file(INSTALL DESTINATION "${unit_dir}" TYPE FILE FILES "${unit}")
# Documentation only: a live v58237.xml in the application folder is never touched.
file(INSTALL DESTINATION "${doc_dir}/examples" TYPE FILE
    FILES "${V58237_PACKAGING_SOURCE}/examples/v58237.xml" "${V58237_PACKAGING_SOURCE}/examples/mariadb-v58237.cnf")
file(INSTALL DESTINATION "${doc_dir}" TYPE FILE
    FILES "${V58237_PACKAGING_SOURCE}/copyright" "${V58237_PACKAGING_BINARY}/changelog.gz")
# The README, which the help pages point to for what they leave out, with the picture it shows.
file(INSTALL DESTINATION "${doc_dir}" TYPE FILE FILES "${V58237_SOURCE}/README.md")
file(INSTALL DESTINATION "${doc_dir}/docs" TYPE FILE FILES "${V58237_SOURCE}/docs/main-window.png")

if(system_layout)
    file(INSTALL DESTINATION /usr/share/lintian/overrides TYPE FILE
        FILES "${V58237_PACKAGING_SOURCE}/lintian-overrides" RENAME v58237)
    # The commands the messages name, on PATH. The program still finds its folder: it follows the link.
    foreach(command v58237 v58237-pwd)
        set(link "$ENV{DESTDIR}${V58237_BIN_DIR}/${command}")
        message(STATUS "Installing: ${link}")
        file(MAKE_DIRECTORY "$ENV{DESTDIR}${V58237_BIN_DIR}")
        file(CREATE_LINK "${CMAKE_INSTALL_PREFIX}/${command}" "${link}" SYMBOLIC)
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link}")
    endforeach()
endif()
