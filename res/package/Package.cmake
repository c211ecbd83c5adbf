# The Debian packages CPack builds from one install: each install() rule names its component.
#   cli    -> sitequill-cli: sitequill-check, sitequill-tests, their manual pages, sq.dat(5), the
#             examples and the sample fragments. Its dependencies are the libraries the two
#             commands link (dpkg-shlibdeps), so a server or a container needs no desktop.
#   window -> sitequill: the window, its launcher, desktop entry, icons, AppStream data, help page
#             and manual page; it depends on sitequill-cli of the same version.
# Each package has its own /usr/share/doc/<package>/ with the copyright and a Debian changelog.

set(SITEQUILL_MAINTAINER "" CACHE STRING
    "Maintainer of the Debian packages, as \"Name <address>\" (empty: the maintainers, at the web site or the project's address)")
# Debian's policy wants a name and an address; the project's address until there is a real one.
if(SITEQUILL_MAINTAINER)
  set(CPACK_PACKAGE_CONTACT "${SITEQUILL_MAINTAINER}")
elseif(SITEQUILL_WEB_SITE)
  set(CPACK_PACKAGE_CONTACT "Sitequill maintainers <maintainers@${SITEQUILL_WEB_SITE}>")
else()
  set(CPACK_PACKAGE_CONTACT "Sitequill maintainers <maintainers@sitequill.example.org>")
endif()

# The changelog's newest entry must be this version's: a new version needs its entry first.
set(changelog_source ${CMAKE_CURRENT_LIST_DIR}/changelog.in)
file(STRINGS ${changelog_source} changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^sitequill \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "res/package/changelog.in: the newest entry is not version ${PROJECT_VERSION}: ${changelog_head}")
endif()
set(SITEQUILL_PACKAGE_CONTACT "${CPACK_PACKAGE_CONTACT}")
configure_file(${changelog_source} ${PROJECT_BINARY_DIR}/package/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/package/changelog.gz
                   COMMAND gzip -9n -c ${PROJECT_BINARY_DIR}/package/changelog > ${PROJECT_BINARY_DIR}/package/changelog.gz
                   DEPENDS ${PROJECT_BINARY_DIR}/package/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/package/changelog.gz)

set(package_components cli)
if(SITEQUILL_GUI)
  list(APPEND package_components window)
endif()
foreach(component ${package_components})
  if(component STREQUAL cli)
    set(doc share/doc/sitequill-cli)
  else()
    set(doc share/doc/sitequill)
  endif()
  # A native package (the packaging lives with the program): its Debian changelog is changelog.gz.
  install(FILES ${PROJECT_BINARY_DIR}/package/changelog.gz DESTINATION ${doc} COMPONENT ${component})
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${doc} RENAME copyright COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${package_components})
set(CPACK_PACKAGE_NAME sitequill)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Sitequill developers")
if(SITEQUILL_WEB_SITE)
  set(CPACK_PACKAGE_HOMEPAGE_URL "https://${SITEQUILL_WEB_SITE}/")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Each description below begins with its package's own synopsis (see Options.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/Options.cmake)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Stripped by CMake's install; the .comment and .note sections go too (sitequill_install_programs).
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies (libcurl, libxml2, the C++ runtime; wxWidgets and GTK for the window) come
# from dpkg-shlibdeps, run on each package's own programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME sitequill-cli)
set(CPACK_DEBIAN_CLI_DESCRIPTION "Checks web pages against expected content, from the shell
sitequill-check runs a catalogue of page tests without a window: each test
names a web page by its URL and lists texts that must appear on it and texts
that must not. It writes time-stamped results to a log and an HTML report,
and JUnit, JSON, Nagios and Prometheus results for CI and monitoring.
sitequill-tests makes and edits the catalogue from the shell.
.
This package has no window and needs no desktop: for servers, CI runners and
containers. The window is in the package sitequill.")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME sitequill)
set(CPACK_COMPONENT_WINDOW_DEPENDS cli)
# xdg-open opens the report and the help page.
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "xdg-utils")
set(CPACK_DEBIAN_WINDOW_DESCRIPTION "${PROJECT_DESCRIPTION}
Sitequill keeps a catalogue of page tests. Each names a web page by its URL
and lists texts that must appear on the page and texts that must not. It
checks one test or all of them and writes time-stamped results to a log and
an HTML report.
.
This package is the desktop window; the commands sitequill-check and
sitequill-tests are in the package sitequill-cli.")
include(CPack)

# Installs the programs of a package's component to bin/, stripped as Debian strips them: CMake's
# strip keeps the compiler's .comment and the .note section, which lintian reports.
function(sitequill_install_programs component)
  install(TARGETS ${ARGN} RUNTIME DESTINATION bin COMPONENT ${component})
  foreach(target ${ARGN})
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/$<TARGET_FILE_NAME:${target}>\"
                        COMMAND_ERROR_IS_FATAL ANY)
      endif()" COMPONENT ${component})
  endforeach()
endfunction()
