// Input fields of the dialogs: the one-line text field edited in place on the character
// layer with a blinking caret and a filter of accepted characters, and the option item, a
// round mark with a label switched by Space or a click on the mark.
//
// Sections: text field · option item
#pragma once
#include <cstdint>

// ---- text field ---------------------------------------------------------------------------

constexpr int FIELD_GENERAL = 0; // character set: printable ASCII but " ' / ;
constexpr int FIELD_NUMERIC = 1; // character set: 0123456789.Ee-+
constexpr int FIELD_MAX_WIDTH = 79;

constexpr int FIELD_DRAW = 10; // mode: draw and register with the focus machine
constexpr int FIELD_EDIT = -2; // mode: edit until a key or a press the field does not handle

// Owned by the dialog, usually on its stack.
struct TextField {
    int16_t charset;    // FIELD_GENERAL, FIELD_NUMERIC; any other value accepts nothing
    int16_t col, row;   // the field's first cell
    int16_t width;      // cells, at most 79
    const char* label;  // up to 19 characters, drawn one row above the field (may be "")
    char value[80];     // on entry the text shown; on return the cells, blanks included
    int16_t value_attr; // attribute of the field's cells
    int16_t label_attr; // attribute of the label
    int16_t caret;      // caret offset 0..width-1, kept between calls
};

// Mode 10 draws and registers (-1); mode -2 edits and returns the key that ended the
// editing, or -1 for a press outside the field.
int field_edit(TextField& field, int mode);
int field_char_allowed(int key, int set); // 1 when the key code is a character of the set

// ---- option item --------------------------------------------------------------------------

constexpr int OPTION_DRAW = 10;     // option_poll mode: draw and register
constexpr int OPTION_POLL = -2;     // option_poll mode: one turn of the focused item
constexpr int OPTION_BLINK = 128;   // option_draw: advance the ring's blink
constexpr int OPTION_BLINK_END = 3; // option_draw: ring back to its normal colour

struct OptionItem {
    int16_t col, row;     // the mark's first cell, relative to the window (or the screen)
    const char* label;    // up to 53 characters, drawn four cells right of the mark
    int16_t mark_colours; // bits 0-3 ring and dot when on, bits 4-7 dot when off
    int16_t label_attr;
    int16_t on; // 1 switched on
};

// Window -1 is the screen; otherwise the window's origin cell is added to the item's.
int option_poll(OptionItem& item, int mode, int window);
void option_draw(const OptionItem& item, int window, int what); // 0 off, 1 on, 128, 3
