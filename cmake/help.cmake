# The help file PLKRHELP. The program looks for it in the current directory, then beside the
# binary, then in the data directory share/pelkora beside the binary's bin directory: the build
# tree gets a copy beside build/pelkora, the installation one in PREFIX/share/pelkora.
configure_file(${CMAKE_SOURCE_DIR}/PLKRHELP ${CMAKE_BINARY_DIR}/PLKRHELP COPYONLY)
install(FILES ${CMAKE_SOURCE_DIR}/PLKRHELP DESTINATION share/pelkora)
