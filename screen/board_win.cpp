// Cell writing relative to a text window of the window manager.
#include "menu/input.h"
#include "screen/board.h"
#include "window/win.h"

void win_cell_put(int16_t col, int16_t row, uint8_t ch, uint8_t attr, int16_t win) {
    if (col < 0 || col >= win_width(win) || row < 0 || row >= win_height(win)) return;
    cell_put(static_cast<int16_t>(col + win_column(win)), static_cast<int16_t>(row + win_row(win)),
             ch, attr);
}

// With win -1 the string goes to absolute cells, as text_put writes it.
void win_text_put(int16_t col, int16_t row, const char* str, uint8_t attr, int16_t win) {
    const bool was_visible = pointer_visible != 0;
    if (was_visible) mouse_hide();
    for (int i = 0; str[i] != 0; ++i) {
        const auto c = static_cast<int16_t>(col + i);
        const auto ch = static_cast<uint8_t>(str[i]);
        if (win == -1)
            cell_put(c, row, ch, attr);
        else
            win_cell_put(c, row, ch, attr, win);
    }
    if (was_visible) mouse_show();
}
