# CP437 glyph tables, built from the system's console fonts by tools/fontgen.
# 8x16: console-data's VGA font (in CP437 order, with a Unicode table).
# 8x14 and 8x8: console-data's code page 865 fonts, which are the PC's own 14- and 8-line
# character sets and follow CP437 at every code but three (155, 157, 175); those three come
# from console-setup's Uni2 VGA fonts through their Unicode tables. (The Uni2 fonts alone lack
# the double box lines, and their 8x8 Greek and mathematical signs are wrong glyphs.)
set(PELKORA_CONSOLEFONTS /usr/share/consolefonts)
foreach(font default8x16 Uni2-VGA14 Uni2-VGA8 cp865-8x14 cp865-8x8)
    set(path ${PELKORA_CONSOLEFONTS}/${font}.psf.gz)
    if(NOT EXISTS ${path})
        message(FATAL_ERROR "Console font ${path} is missing: install console-data and "
                            "console-setup-linux (scripts/install-deps.sh)")
    endif()
    set(FONT_${font} ${path})
endforeach()

add_executable(fontgen tools/fontgen.cpp host/cp437.cpp)
target_include_directories(fontgen PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(fontgen PRIVATE ZLIB::ZLIB)

set(FONT_TABLES_H ${CMAKE_BINARY_DIR}/generated/font_tables.h)
set(FONT_TABLES_CPP ${CMAKE_BINARY_DIR}/generated/font_tables.cpp)
add_custom_command(
    OUTPUT ${FONT_TABLES_H} ${FONT_TABLES_CPP}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND fontgen ${FONT_TABLES_H} ${FONT_TABLES_CPP}
        --table 16 unicode:${FONT_default8x16} cp437:${FONT_default8x16}
        --table 14 cp865:${FONT_cp865-8x14} unicode:${FONT_Uni2-VGA14}
        --table 8 cp865:${FONT_cp865-8x8} unicode:${FONT_Uni2-VGA8}
    DEPENDS fontgen ${FONT_default8x16} ${FONT_Uni2-VGA14} ${FONT_Uni2-VGA8}
        ${FONT_cp865-8x14} ${FONT_cp865-8x8}
    COMMENT "Building the CP437 glyph tables"
    VERBATIM)
target_sources(pelkora_core PRIVATE ${FONT_TABLES_H} ${FONT_TABLES_CPP})
