// Shared between the viewer and the page drawing: the page geometry of the screen mode and
// the parts of the viewer state that drawing a page rebuilds.
#pragma once
#include <cstdint>

#include "help/help.h"

// The rows of a page: 8..26 with 16-pixel cells, 7..21 with 14-pixel cells.
struct HelpPage {
    int16_t top_row, last_row;
};

HelpPage help_page();         // for the current video mode
uint32_t& help_title_bands(); // bit r set: a title band is drawn on row r
HelpLinks& help_links();      // the links of the page on the screen
