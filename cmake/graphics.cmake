# The LARGE font: an outline font read with FreeType at build time, its glyphs flattened into
# a generated table compiled into the program. Without the font file the table is empty and
# the font's registration fails at start-up.
set(PELKORA_LARGE_FONT_FILE /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
    CACHE FILEPATH "Outline font the LARGE font is made from")

add_executable(gen_large_font ${CMAKE_SOURCE_DIR}/tools/gen_large_font.cpp)
target_link_libraries(gen_large_font PRIVATE Freetype::Freetype)

set(large_font_table ${CMAKE_BINARY_DIR}/generated/graphics/large_font_data.cpp)
set(large_font_depends gen_large_font)
if(EXISTS ${PELKORA_LARGE_FONT_FILE})
    list(APPEND large_font_depends ${PELKORA_LARGE_FONT_FILE})
else()
    message(WARNING "LARGE font source ${PELKORA_LARGE_FONT_FILE} not found: the font will not register")
endif()
add_custom_command(
    OUTPUT ${large_font_table}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/graphics
    COMMAND gen_large_font ${PELKORA_LARGE_FONT_FILE} ${large_font_table}
    DEPENDS ${large_font_depends}
    COMMENT "Generating the LARGE font table"
    VERBATIM)
target_sources(pelkora_core PRIVATE ${large_font_table})
