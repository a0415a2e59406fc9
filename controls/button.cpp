// Button layer: the table, drawing, the event turn and the keyboard focus machine.
#include "controls/button.h"

#include <cstring>

#include "host/machine.h"
#include "input/input.h"
#include "screen/board.h"
#include "screen/vga.h"
#include "window/win.h"

namespace {

constexpr int FACE = 7, BORDER = 0, LIGHT = 15, SHADE = 8, LABEL_ATTR = 0x70;
constexpr int PRESSED_COLOUR = 4, FOCUS_COLOUR = 2;

// The button table and the focus machine. Written only here.
struct ButtonState {
    Button slots[BUTTON_SLOTS];
    int16_t active_count; // slots in use and active
    int16_t field_count;  // input fields of the current screen
    int16_t focus_on;
    int16_t focus_index; // ordinal among in-use, active slots; -1 when none
    int16_t buttons_take_tab;
};
ButtonState g = {};

bool live(const Button& b) {
    return b.in_use == 0 && b.active == 1;
}

// The slot of the n-th active button in slot order, or -1.
int nth_active(int n) {
    if (n < 0) return -1;
    for (int i = 0; i < BUTTON_SLOTS; ++i) {
        if (!live(g.slots[i])) continue;
        if (n-- == 0) return i;
    }
    return -1;
}

void focus_off() {
    g.focus_on = 0;
    g.focus_index = -1;
    g.buttons_take_tab = 0;
}

// The focus taken away from the screen that holds it (a dialog or window comes over it): its
// mark goes too, while the focused button is still active and so still found by its ordinal.
// Otherwise the mark stays drawn on a button that no longer has the focus.
void focus_withdraw() {
    if (g.focus_on) button_mark_focus(g.focus_index);
    focus_off();
}

void draw_button(const char* label, int x, int y, int w, int h) {
    char shown[80];
    int n = 0, k = -1;
    for (int i = 0; label[i] != '\0' && i < 79; ++i) {
        if (label[i] == '^') {
            k = i;
            continue;
        }
        shown[n++] = label[i];
    }
    shown[n] = '\0';

    fill_box(x, y, x + w - 1, y + h - 1, FACE);
    draw_frame(x, y, x + w - 1, y + h - 1, BORDER);
    draw_frame(x + 1, y + 1, x + w - 2, y + h - 2, LIGHT);
    draw_frame(x + 2, y + 2, x + w - 3, y + h - 3, LIGHT);
    draw_line(x + w - 2, y, x + w - 2, y + h - 2, SHADE);
    draw_line(x + w - 3, y + 2, x + w - 3, y + h - 3, SHADE);
    draw_line(x + 1, y + h - 2, x + w - 2, y + h - 2, SHADE);
    draw_line(x + 2, y + h - 3, x + w - 3, y + h - 3, SHADE);

    const int xt = x + (w - 6 - 8 * n) / 2 + 4;
    const int yt = y + (h - 16) / 2 + 1;
    text_put_px(xt, yt, shown, LABEL_ATTR);
    if (k >= 0) draw_line(xt + 8 * k, yt + 13, xt + 8 * k + 6, yt + 13, LABEL_ATTR & 15);
    // The label's background may have covered the inner bottom bevel.
    draw_line(x + 2, y + h - 3, x + w - 3, y + h - 3, SHADE);
}

bool over(const Button& b, int px, int py) {
    return b.x <= px && px < b.x + b.width && b.y <= py && py < b.y + b.height;
}

// The release that ended a click on a control belongs to that control: the click state
// catches up with the button (the tracking loop did not update it) and a release is taken,
// so the next screen does not act on it again.
void use_up_release() {
    mouse_click_update();
    if (click_state == CLICK_RELEASED) click_state = CLICK_IDLE;
}

void pressed_look(const Button& b) {
    xor_box(b.x + 3, b.y + 3, b.x + b.width - 4, b.y + b.height - 4, PRESSED_COLOUR);
}

// Tab and Shift+Tab: step is +1 or -1.
int focus_step(int key, int step) {
    if (g.field_count > 1 && g.buttons_take_tab == 0) return key;
    if (g.active_count <= 0) return -1;
    if (!g.focus_on) {
        g.focus_on = 1;
        g.focus_index = static_cast<int16_t>(step > 0 ? 0 : g.active_count - 1);
        button_mark_focus(g.focus_index);
        return -1;
    }
    button_mark_focus(g.focus_index);
    const int next = g.focus_index + step;
    if (next < 0 || next >= g.active_count) {
        focus_off();
        return 0;
    }
    g.focus_index = static_cast<int16_t>(next);
    button_mark_focus(g.focus_index);
    return -1;
}

} // namespace

// ---- table --------------------------------------------------------------------------------

const Button& button_slot(int handle) {
    static const Button none = {0, 0, 0, 0, 0, 0, 0, -1, 0};
    if (handle < 0 || handle >= BUTTON_SLOTS) return none;
    return g.slots[handle];
}
int button_active_count() {
    return g.active_count;
}
int button_field_count() {
    return g.field_count;
}
int button_focus_index() {
    return g.focus_index;
}

void button_init() {
    g = ButtonState{};
    for (Button& b : g.slots) {
        b.in_use = -1;
        b.active = 1;
        b.suspended = 0;
    }
    g.active_count = 0;
    g.field_count = 0;
    focus_off();
}

void button_screen_init() {
    display_board_init();
    win_init();
    button_init();
}

// ---- buttons ------------------------------------------------------------------------------

int button_create(const char* label, int x, int y, int width, int height, int key, int alt_key) {
    int slot = 0;
    while (slot < BUTTON_SLOTS && g.slots[slot].in_use != -1) ++slot;
    if (slot == BUTTON_SLOTS) return -1;

    const int px = x > BUTTON_PIXELS ? x - BUTTON_PIXELS : x * cell_w;
    const int py = y > BUTTON_PIXELS ? y - BUTTON_PIXELS : y * cell_h;
    Button& b = g.slots[slot];
    b.x = static_cast<int16_t>(px);
    b.y = static_cast<int16_t>(py);
    b.width = static_cast<int16_t>(width);
    b.height = static_cast<int16_t>(height);
    b.key = static_cast<int16_t>(key);
    b.alt_key = static_cast<int16_t>(alt_key);
    b.active = 1;
    b.in_use = 0;
    b.suspended = 0;
    ++g.active_count;
    draw_button(label != nullptr ? label : "", px, py, width, height);
    return slot;
}

void button_remove(int handle) {
    if (handle < 0 || handle >= BUTTON_SLOTS || g.slots[handle].in_use == -1) return;
    Button& b = g.slots[handle];
    // A suspended button was already taken out of the active count.
    const bool was_active = b.active == 1;
    b.in_use = -1;
    b.active = 1;
    b.suspended = 0;
    if (was_active && --g.active_count == 0) button_focus(FOCUS_RESET, 0);
    use_up_release();
}

void buttons_suspend() {
    focus_withdraw();
    for (Button& b : g.slots) {
        if (b.in_use != 0) continue;
        if (b.suspended++ == 0) {
            b.active = 0;
            --g.active_count;
        }
    }
}

void buttons_resume() {
    // The focus belongs to the screen that is closing; the one coming back starts unfocused.
    focus_withdraw();
    for (Button& b : g.slots) {
        if (b.in_use != 0 || b.suspended == 0) continue;
        if (--b.suspended == 0) {
            b.active = 1;
            ++g.active_count;
        }
    }
}

// ---- event turn ---------------------------------------------------------------------------

int button_poll(int event) {
    const int rc = button_focus(FOCUS_KEY, event);
    const bool pressed = mouse_left_down() != 0;
    if (!pressed && rc == -1) return -1;

    int px = -1, py = -1;
    if (pressed) {
        mouse_pixel(&px, &py);
        button_focus(FOCUS_KEY, KEY_DROP_FOCUS);
    }
    for (const Button& b : g.slots) {
        if (!live(b)) continue;
        if (pressed && over(b, px, py)) {
            pressed_look(b);
            int result = b.key;
            // The press fires on release over the button; leaving it cancels at once.
            while (mouse_left_down()) {
                mouse_cursor(MC_TRACK);
                mouse_pixel(&px, &py);
                if (!over(b, px, py)) {
                    result = -1;
                    break;
                }
                host_idle(); // nothing changed: let the machine wait for the next event
            }
            pressed_look(b);
            use_up_release();
            return result;
        }
        if (!pressed && rc == b.alt_key) return b.key;
    }
    return rc;
}

// ---- keyboard focus -----------------------------------------------------------------------

int button_focus(int operation, int value) {
    switch (operation) {
    case FOCUS_RESET:
        focus_withdraw();
        g.field_count = 0;
        return value;
    case FOCUS_ADD_FIELD: ++g.field_count; return value;
    case FOCUS_KEY: break;
    default: return value;
    }

    switch (value) {
    case KEY_TAB: return focus_step(KEY_TAB, +1);
    case KEY_SHIFT_TAB: return focus_step(KEY_SHIFT_TAB, -1);
    case KEY_ENTER: {
        if (!g.focus_on) return KEY_ENTER;
        button_mark_focus(g.focus_index);
        const int slot = nth_active(g.focus_index);
        focus_off();
        return slot >= 0 ? g.slots[slot].key : KEY_ENTER;
    }
    case KEY_GIVE_TAB: g.buttons_take_tab = 1; return KEY_GIVE_TAB;
    case KEY_DROP_FOCUS:
        if (!g.focus_on) return KEY_DROP_FOCUS;
        button_mark_focus(g.focus_index);
        focus_off();
        return 0;
    default: return value;
    }
}

void button_mark_focus(int n) {
    const int slot = nth_active(n);
    if (slot < 0) return;
    const Button& b = g.slots[slot];
    xor_frames(1, b.x + 4, b.y + 4, b.x + b.width - 5, b.y + b.height - 5, FOCUS_COLOUR);
}
