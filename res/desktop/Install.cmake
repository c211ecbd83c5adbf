# Installation as a desktop application (the program, its desktop entry, icons, help page and
# AppStream data): the component "window", the Debian package sitequill (res/package/).
# The layout under the prefix is fixed: the program finds its help page at ../share/sitequill
# and the desktop launcher finds the program and the samples from libexec/sitequill.

set(SITEQUILL_APPSTREAM_ID "org.example.sitequill")
set(desktop_dir ${CMAKE_CURRENT_LIST_DIR})

sitequill_install_programs(window sitequill)
install(PROGRAMS ${desktop_dir}/sitequill-desktop DESTINATION libexec/sitequill COMPONENT window)
install(FILES ${PROJECT_SOURCE_DIR}/res/help/index.html DESTINATION share/sitequill/help COMPONENT window)
foreach(size 16 32 48 128)
  install(FILES ${PROJECT_SOURCE_DIR}/res/icons/sitequill-${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME sitequill.png COMPONENT window)
endforeach()
# The web site's address, when the product has one.
if(SITEQUILL_WEB_SITE)
  set(SITEQUILL_APPSTREAM_URL "<url type=\"homepage\">https://${SITEQUILL_WEB_SITE}/</url>")
else()
  set(SITEQUILL_APPSTREAM_URL "")
endif()
configure_file(${desktop_dir}/org.example.sitequill.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/${SITEQUILL_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${SITEQUILL_APPSTREAM_ID}.metainfo.xml DESTINATION share/metainfo
        COMPONENT window)

# The desktop entry names its launcher by absolute path, so it is written when the prefix is
# known: at install time (`cmake --install --prefix`, or CPack's /usr).
install(CODE [[
  get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
  set(SITEQUILL_DESKTOP_EXEC "${prefix}/libexec/sitequill/sitequill-desktop")
  if(SITEQUILL_DESKTOP_EXEC MATCHES "[\"`$\\]")
    message(FATAL_ERROR "The desktop entry cannot name a launcher at ${SITEQUILL_DESKTOP_EXEC}")
  elseif(NOT SITEQUILL_DESKTOP_EXEC MATCHES "^[A-Za-z0-9/._+-]+$")
    set(SITEQUILL_DESKTOP_EXEC "\"${SITEQUILL_DESKTOP_EXEC}\"")
  endif()
]] COMPONENT window)
# Written straight to its place, not through the build tree: an install run as root (sudo cmake
# --install) must leave no file of root's in a build tree that belongs to a user.
install(CODE "
  set(dest \"\$ENV{DESTDIR}\${prefix}/share/applications\")
  message(STATUS \"Installing: \${dest}/sitequill.desktop\")
  file(MAKE_DIRECTORY \"\${dest}\")
  configure_file(\"${desktop_dir}/sitequill.desktop.in\" \"\${dest}/sitequill.desktop\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${dest}/sitequill.desktop\")
" COMPONENT window)
# CMake writes its list of installed files into the build tree when the install ends; run as
# root on a user's tree, the file is made here first as the tree owner's, so the user's next
# install (scripts/run) can still write it.
install(CODE "
  if(CMAKE_INSTALL_COMPONENT)
    set(manifest \"${PROJECT_BINARY_DIR}/install_manifest_\${CMAKE_INSTALL_COMPONENT}.txt\")
  else()
    set(manifest \"${PROJECT_BINARY_DIR}/install_manifest.txt\")
  endif()
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(uid STREQUAL \"0\")
    file(TOUCH \"\${manifest}\")
    execute_process(COMMAND chown --reference=${PROJECT_BINARY_DIR} \"\${manifest}\")
  endif()
")
