# What `make install` puts under the prefix besides the binary: the desktop entry and the
# manual page. The manual names the help file's installed place, so it is made from a template
# with the same data directory the program was built with.
set(PELKORA_MAN_PAGE ${CMAKE_BINARY_DIR}/doc/pelkora.1)
set(PELKORA_DATADIR ${CMAKE_INSTALL_PREFIX}/share/pelkora)
configure_file(${CMAKE_SOURCE_DIR}/doc/pelkora.1.in ${PELKORA_MAN_PAGE} @ONLY)

install(FILES ${CMAKE_SOURCE_DIR}/doc/pelkora.desktop DESTINATION share/applications)
install(FILES ${PELKORA_MAN_PAGE} DESTINATION share/man/man1)
