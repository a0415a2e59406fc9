# What `make install` puts under the prefix besides the binary: the desktop entry, its icon
# and the manual page. The manual names the help file's installed place, so it is made from its
# template when it is installed, with the prefix it is installed under (the build itself
# knows no prefix).
install(FILES ${CMAKE_SOURCE_DIR}/doc/pelkora.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/doc/pelkora.svg DESTINATION share/icons/hicolor/scalable/apps)
install(CODE "
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    set(PELKORA_DATADIR \"\${CMAKE_INSTALL_PREFIX}/share/pelkora\")
    configure_file(\"${CMAKE_SOURCE_DIR}/doc/pelkora.1.in\" \"${CMAKE_BINARY_DIR}/doc/pelkora.1\" @ONLY)
    file(INSTALL \"${CMAKE_BINARY_DIR}/doc/pelkora.1\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/man/man1\")
")
