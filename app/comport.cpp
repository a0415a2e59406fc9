// The COM port choice: two option items kept exclusive, OK and Cancel, the keyboard focus
// moving over the items and on into the buttons.
#include "app/dialogs.h"
#include "app/mainscreen.h"
#include "controls/button.h"
#include "controls/field.h"
#include "input/input.h"
#include "link/serial.h"
#include "screen/board.h"
#include "state/scheme.h"

// Lets the operator pick COM1 or COM2 in a modal loop and sets serial.port_base on OK. A key goes
// through the focused item, or comes straight from the keyboard while f is -1, and then through
// button_poll, whose code moves the focus or ends the loop. Cancel leaves the port as it was.
void com_port_dialog() {
    popup_box(20, 7, 40, 7, "Select COM port:", 1);
    OptionItem items[2] = {{25, 10, "COM1 ", 0xF7, 0xF0, 1}, {45, 10, "COM2 ", 0xF7, 0xF0, 0}};
    for (OptionItem& item : items) option_poll(item, OPTION_DRAW, -1);
    buttons_suspend();
    int ok = button_create("OK", 25, 12, 84, layout.button_h, KEY_ENTER, KEY_ENTER);
    int cancel = button_create("Cancel", 45, 12, 84, layout.button_h, KEY_ESC, KEY_ESC);
    int f = 0; // the focused item, -1 while the buttons hold the focus
    int code;
    for (;;) {
        mouse_cursor(MC_TRACK);
        int key = f == -1 ? key_read() : option_poll(items[f], OPTION_POLL, -1);
        code = button_poll(key);
        if (f == -1 && code != -1) f = 0;
        // Once the focused item is on, the other is turned off and redrawn; an item that is merely
        // focused changes nothing.
        if (f >= 0 && items[f].on) {
            for (int i = 0; i < 2; ++i) {
                if (i == f || !items[i].on) continue;
                items[i].on = 0;
                option_poll(items[i], OPTION_DRAW, -1);
            }
        }
        mouse_click_update();
        if (click_state == CLICK_PRESSED) {
            mouse_cell();
            for (int i = 0; i < 2; ++i) {
                // A click counts on the item's row within three cells, 45 to 47 for COM2.
                if (mouse_row != items[i].row || mouse_col < items[i].col ||
                    mouse_col > items[i].col + 2 || i == f)
                    continue;
                f = i;
                option_poll(items[i], OPTION_DRAW, -1);
            }
        }
        if (code == KEY_TAB) {
            if (++f > 1) {
                // Tab on COM2 takes f from 1 to 2, past the last item, so the buttons take over.
                f = -1;
                button_poll(KEY_GIVE_TAB);
                button_poll(KEY_TAB);
            }
        } else if (code == KEY_SHIFT_TAB) {
            if (--f < 0) f = 1;
        } else if (code == KEY_ENTER || code == KEY_ESC || code == KEY_ALT_O) {
            break;
        }
    }
    button_remove(ok);
    button_remove(cancel);
    popup_box(20, 7, 40, 7, "", 0);
    buttons_resume();
    // With neither item on, port_base keeps its value.
    if (code == KEY_ENTER || code == KEY_ALT_O) {
        if (items[0].on)
            serial.port_base = 0x3F8;
        else if (items[1].on)
            serial.port_base = 0x2F8;
    }
}
