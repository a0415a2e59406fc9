// Window manager: the window table and stack, the drag of the top window, cell boxes and XOR
// drawing.
#include "window/win.h"

#include <cstdlib>

#include "host/console.h"
#include "host/machine.h"
#include "input/input.h"
#include "screen/board.h"
#include "screen/fatal.h"
#include "screen/vga.h"

int16_t win_menu_active = 0;
// Checked by win_drag only after it has updated the arming state, so presses are still tracked
// while the lock is set.
int16_t win_drag_lock = 0;

namespace {

// The window table and the stack of open windows, bottom first. Written only here.
struct WinState {
    // The index is the handle. A window taken down by win_hide keeps its buffers, so its slot
    // stays in use although it is no longer on the stack.
    WinSlot slots[WIN_SLOTS];
    // Positions 0 to count - 1 hold handles; the one at count - 1 is the top window, the only one
    // win_drag moves.
    int16_t stack[WIN_SLOTS];
    int16_t count;
    int16_t drag_armed; // a press that began on the top window's first row may drag it
};
WinState g = {};

// Set-up and data errors of the window manager end the program after the key wait.
[[noreturn]] void win_fatal(const char* message) {
    error_screen_clear();
    host_console_write(message);
    host_console_wait_key();
    fatal_exit(255);
}

// Tests the buffer and not the stack, so a hidden window still counts as open and can be shown
// again.
bool valid_open(int handle) {
    return handle >= 0 && handle < WIN_SLOTS && g.slots[handle].cells != nullptr;
}

// Hides the pointer for a window's save, draw or restore, whether the mouse layer shows it
// or it was left drawn by tracking; shows it again afterwards.
struct PointerOff {
    // Remembered so that a pointer the caller had already hidden is not turned on by mouse_show in
    // the destructor.
    bool was_visible;
    PointerOff() : was_visible(pointer_visible != 0) {
        if (was_visible) mouse_hide();
        mouse_cursor(MC_HIDE);
    }
    ~PointerOff() {
        if (was_visible) mouse_show();
        mouse_cursor(MC_SHOW);
    }
};

// Both edges are inclusive: a window at column 10 with width 5 covers 10 to 14. A width or height
// of 0 contains no cell.
bool inside(const WinSlot& s, int col, int row) {
    return col >= s.col && col <= s.col + s.width - 1 && row >= s.row &&
           row <= s.row + s.height - 1;
}

bool on_first_row(const WinSlot& s, int col, int row) {
    return row == s.row && col >= s.col && col <= s.col + s.width - 1;
}

// Takes the handle off the stack wherever it stands (normally the top).
void stack_remove(int handle) {
    // Closing the gap keeps the order of the remaining windows. A handle that is not on the stack
    // changes nothing.
    for (int pos = g.count - 1; pos >= 0; --pos) {
        if (g.stack[pos] != handle) continue;
        for (int i = pos; i + 1 < g.count; ++i) g.stack[i] = g.stack[i + 1];
        --g.count;
        return;
    }
}

// The lower edge lies one pixel line below the last cell row, as in the frame win_show draws. A
// second call with the same arguments erases the outline.
void outline(int ox, int oy, int w, int h) {
    xor_frames(3, ox * cell_w, oy * cell_h, (ox + w) * cell_w - 1, (oy + h) * cell_h, 7);
}

} // namespace

// ---- window table -------------------------------------------------------------------------

const WinSlot& win_slot(int handle) {
    // Static, so the returned reference stays valid; its null cell buffer makes a bad handle look
    // like a free slot.
    static const WinSlot none = {};
    if (handle < 0 || handle >= WIN_SLOTS) return none;
    return g.slots[handle];
}
// A free slot has no area, so nothing is written into a closed window.
int16_t win_column(int handle) {
    return valid_open(handle) ? g.slots[handle].col : 0;
}
int16_t win_row(int handle) {
    return valid_open(handle) ? g.slots[handle].row : 0;
}
int16_t win_width(int handle) {
    return valid_open(handle) ? g.slots[handle].width : 0;
}
int16_t win_height(int handle) {
    return valid_open(handle) ? g.slots[handle].height : 0;
}

int win_stack_count() {
    return g.count;
}
int win_stack_handle(int pos) {
    return pos >= 0 && pos < g.count ? g.stack[pos] : -1;
}

// Puts nothing back on the screen and leaves the stack alone, so the stack has to be reset with
// it, as win_init does.
void win_handles_free() {
    for (WinSlot& s : g.slots) {
        std::free(s.cells);
        std::free(s.pixels);
        s = WinSlot{};
    }
}

void win_stack_reset() {
    g.count = 0;
    g.drag_armed = 0;
    win_menu_active = 0;
    win_drag_lock = 0;
}

void win_init() {
    win_handles_free();
    win_stack_reset();
}

// ---- windows ------------------------------------------------------------------------------

int win_open(int col, int row, int width, int height, int attr) {
    // The lowest free slot is taken, so the handle of a closed window is soon given out again.
    int slot = 0;
    while (slot < WIN_SLOTS && g.slots[slot].cells != nullptr) ++slot;
    if (slot == WIN_SLOTS) win_fatal("\n out of window handles");

    WinSlot& s = g.slots[slot];
    s.col = static_cast<int16_t>(col);
    s.row = static_cast<int16_t>(row);
    s.width = static_cast<int16_t>(width);
    s.height = static_cast<int16_t>(height);
    s.attr = static_cast<int16_t>(attr);

    // Two bytes per cell: 10 x 4 cells take 80 bytes. An empty window still gets one byte, because
    // a null buffer would mark its slot as free.
    size_t cell_bytes = width > 0 && height > 0 ? size_t(width) * size_t(height) * 2 : 1;
    s.cells = static_cast<uint8_t*>(std::malloc(cell_bytes));
    if (s.cells == nullptr) {
        error_screen_clear();
        host_console_printf("\n not enough memory for message box # %d", slot);
        host_console_wait_key();
        fatal_exit(255);
    }
    int32_t pixel_bytes =
        save_size(col * cell_w, row * cell_h, (col + width) * cell_w, (row + height) * cell_h + 1);
    s.pixels = pixel_bytes > 0 ? static_cast<uint8_t*>(std::malloc(size_t(pixel_bytes))) : nullptr;
    if (s.pixels == nullptr) {
        error_screen_clear();
        host_console_printf("\n not enough memory for graphics message box # %d", slot);
        host_console_printf("\n tryed to allocate %ld bytes", long(pixel_bytes));
        host_console_wait_key();
        fatal_exit(255);
    }
    win_show(slot);
    return slot;
}

void win_close(int handle) {
    if (!valid_open(handle)) return;
    // Must come before the frees, since the restore reads both buffers.
    win_hide(handle);
    WinSlot& s = g.slots[handle];
    std::free(s.cells);
    std::free(s.pixels);
    s.cells = nullptr;
    s.pixels = nullptr;
}

void win_show(int handle) {
    if (!valid_open(handle)) return;
    WinSlot& s = g.slots[handle];
    const int x = s.col, y = s.row, w = s.width, h = s.height;
    {
        PointerOff off;
        // Row by row, character before attribute; win_hide reads the bytes back in the same order.
        uint8_t* p = s.cells;
        for (int r = y; r < y + h; ++r) {
            for (int c = x; c < x + w; ++c) {
                *p++ = cell_char(c, r);
                *p++ = cell_attr(c, r);
            }
        }
        // The area has to be saved before anything is drawn, or the window would later restore
        // itself.
        vga_get_image(x * cell_w, y * cell_h, (x + w) * cell_w, (y + h) * cell_h, s.pixels);
        if (s.attr != -1) {
            // The box's pixels come from the raw fill and frame below, so its cells are written
            // with paint_flag at 0. It must return to 1 for later cell writes.
            paint_flag = 0;
            box_fill(x, y, x + w - 1, y + h - 1, s.attr);
            paint_flag = 1;
            const int x1 = x * cell_w, y1 = y * cell_h;
            const int x2 = (x + w) * cell_w - 1, y2 = (y + h) * cell_h;
            // The high four bits give the background and the low four the frame: attribute 0x1F
            // fills with colour 1 and frames with 15.
            fill_box_raw(x1, y1, x2, y2, (s.attr >> 4) & 15);
            draw_frame_raw(x1, y1, x2, y2, s.attr & 15);
        }
    }
    if (g.count < WIN_SLOTS) g.stack[g.count++] = static_cast<int16_t>(handle);
}

// Restores what the last win_show saved, so windows lying over this one have to be hidden first.
// The buffers are kept for the next win_show.
void win_hide(int handle) {
    if (!valid_open(handle)) return;
    WinSlot& s = g.slots[handle];
    const int x = s.col, y = s.row, w = s.width, h = s.height;
    {
        PointerOff off;
        paint_flag = 0;
        const uint8_t* p = s.cells;
        for (int r = y; r < y + h; ++r) {
            for (int c = x; c < x + w; ++c, p += 2) cell_put(c, r, p[0], p[1]);
        }
        paint_flag = 1;
        vga_put_image(s.pixels, x * cell_w, y * cell_h);
    }
    stack_remove(handle);
}

// With the stack A B C D, raising B hides D, C and B, then shows C, D and B, which leaves A C D B.
// A handle missing from the stack ends the program.
void win_raise(int handle) {
    if (win_menu_active) return;
    int pos = g.count - 1;
    while (pos >= 0 && g.stack[pos] != handle) --pos;
    if (pos < 0) {
        error_screen_clear();
        host_console_printf("\n cannot activate window handle %d", handle);
        host_console_wait_key();
        fatal_exit(255);
    }
    // A copy is needed because each win_hide below shortens the stack.
    int16_t above[WIN_SLOTS];
    const int n = g.count - 1 - pos;
    for (int i = 0; i < n; ++i) above[i] = g.stack[pos + 1 + i];
    // From the top down, because each window's saved area may contain parts of the windows beneath
    // it.
    for (int i = n - 1; i >= 0; --i) win_hide(above[i]);
    win_hide(handle);
    for (int i = 0; i < n; ++i) win_show(above[i]);
    win_show(handle);
}

namespace {

// A press over a window below the top one raises that window: its stack position, else -1.
int raise_pressed() {
    mouse_cell();
    if (inside(g.slots[g.stack[g.count - 1]], mouse_col, mouse_row)) return -1;
    for (int pos = g.count - 2; pos >= 0; --pos) {
        if (inside(g.slots[g.stack[pos]], mouse_col, mouse_row)) {
            win_raise(g.stack[pos]);
            return pos;
        }
    }
    return -1;
}

// Whether the top window is picked up: the button is down on its first row, and was not
// pressed first somewhere else and then moved there.
bool drag_begins(const WinSlot& t, bool down) {
    mouse_click_update();
    mouse_cell();
    const bool first_row = on_first_row(t, mouse_col, mouse_row);
    if (click_state == CLICK_PRESSED && !first_row) g.drag_armed = 0;
    if (click_state == CLICK_IDLE || click_state == CLICK_RELEASED) g.drag_armed = 1;
    return !win_drag_lock && down && g.drag_armed && first_row;
}

// What a window shows, its characters and its pixels, carried while it is dragged.
struct WinPicture {
    uint8_t* cells = nullptr;
    uint8_t* pixels = nullptr;
    int w = 0, h = 0;

    WinPicture(int x, int y, int width, int height) : w(width), h(height) {
        cells = static_cast<uint8_t*>(std::malloc(size_t(w) * size_t(h) * 2 + 1));
        if (cells == nullptr) win_fatal("\n cannot allocate memory to move the text window");
        int32_t pixel_bytes = save_size(0, 0, w * cell_w, h * cell_h);
        pixels = static_cast<uint8_t*>(std::malloc(size_t(pixel_bytes)));
        if (pixels == nullptr) win_fatal("\n cannot allocate memory to move the graphics window");
        uint8_t* p = cells;
        for (int r = y; r < y + h; ++r) {
            for (int c = x; c < x + w; ++c) {
                *p++ = cell_char(c, r);
                *p++ = cell_attr(c, r);
            }
        }
        PointerOff off;
        vga_get_image(x * cell_w, y * cell_h, (x + w) * cell_w - 1, (y + h) * cell_h, pixels);
    }
    ~WinPicture() {
        std::free(cells);
        std::free(pixels);
    }
    WinPicture(const WinPicture&) = delete;
    WinPicture& operator=(const WinPicture&) = delete;

    void put(int x, int y) const {
        PointerOff off;
        vga_put_image(pixels, x * cell_w, y * cell_h);
        paint_flag = 0;
        const uint8_t* q = cells;
        for (int r = y; r < y + h; ++r) {
            for (int c = x; c < x + w; ++c, q += 2) cell_put(c, r, q[0], q[1]);
        }
        paint_flag = 1;
    }
};

// The pointer is kept where the window stays on the screen and off the menu bar's row.
void limit_pointer(const WinSlot& t) {
    const int pc = mouse_col, pr = mouse_row;
    mouse_limits(pc - t.col, pr - t.row + 1, screen_cols - (t.col + t.width - pc),
                 screen_rows - (t.row + t.height - pr));
}

// The window's outline follows the pointer while the button is held; ox, oy end where it
// was let go, always on the screen and below the menu bar's row. The pointer's limits are
// lifted at the end.
void follow_pointer(int& ox, int& oy, int w, int h) {
    int pc = mouse_col, pr = mouse_row;
    outline(ox, oy, w, h);
    while (mouse_left_down()) {
        mouse_cell();
        if (mouse_col == pc && mouse_row == pr) {
            host_idle(); // nothing changed: let the machine wait for the next event
            continue;
        }
        outline(ox, oy, w, h);
        ox += mouse_col - pc;
        oy += mouse_row - pr;
        pc = mouse_col;
        pr = mouse_row;
        // A mouse that ignores its limits must not take the window off the screen either.
        if (ox < 0) ox = 0;
        if (ox > screen_cols - w) ox = screen_cols - w;
        if (oy < 1) oy = 1;
        if (oy > screen_rows - h) oy = screen_rows - h;
        outline(ox, oy, w, h);
    }
    mouse_limits(0, 0, screen_cols - 1, screen_rows - 1);
    click_state = CLICK_IDLE;
    outline(ox, oy, w, h);
}

} // namespace

int win_drag() {
    if (g.count == 0) return -1;

    const bool down = mouse_left_down() != 0;
    if (down) {
        if (int raised = raise_pressed(); raised >= 0) return raised;
    }
    const int top = g.stack[g.count - 1];
    WinSlot& t = g.slots[top];
    if (!drag_begins(t, down)) return -1;

    limit_pointer(t);
    const WinPicture picture(t.col, t.row, t.width, t.height);
    int ox = t.col, oy = t.row;
    follow_pointer(ox, oy, t.width, t.height);
    win_hide(top);
    t.col = static_cast<int16_t>(ox);
    t.row = static_cast<int16_t>(oy);
    win_show(top);
    picture.put(ox, oy);
    return -2;
}

// ---- cell boxes ---------------------------------------------------------------------------

void box_fill(int x1, int y1, int x2, int y2, int attr) {
    VisiblePointerOff off;
    for (int r = y1; r <= y2; ++r) {
        for (int c = x1; c <= x2; ++c) cell_put(c, r, fill_char, static_cast<uint8_t>(attr));
    }
}

void fill_char_set(int c) {
    fill_char = static_cast<uint8_t>(c);
}

void box_recolour(int x, int y, int w, int h, int attr) {
    VisiblePointerOff off;
    for (int r = y; r < y + h; ++r) {
        for (int c = x; c < x + w; ++c) cell_put(c, r, cell_char(c, r), static_cast<uint8_t>(attr));
    }
}

namespace {
// The highlight's ends: the cell on each side of row y, all but its outer pixel column.
void bar_ends(int x, int y, int w, int attr) {
    const int colour = (attr >> 4) & 15;
    const int top = y * cell_h, bottom = (y + 1) * cell_h - 1;
    // With 8-pixel cells, x = 5 and w = 10, the left end covers pixels 33 to 39 and the right end
    // 120 to 126.
    fill_box_raw((x - 1) * cell_w + 1, top, x * cell_w - 1, bottom, colour);
    fill_box_raw((x + w) * cell_w, top, (x + w + 1) * cell_w - 2, bottom, colour);
}
} // namespace

void bar_paint(int x, int y, int w, int h, int attr) {
    VisiblePointerOff off;
    box_recolour(x, y, w, h, attr);
    bar_ends(x, y, w, attr);
}

// x and y count from the window's corner; without an open window they are screen cells.
void win_bar_paint(int x, int y, int w, int h, int attr, int handle) {
    if (!valid_open(handle)) {
        bar_paint(x, y, w, h, attr);
        return;
    }
    VisiblePointerOff off;
    const WinSlot& s = g.slots[handle];
    for (int r = y; r < y + h; ++r) {
        for (int c = x; c < x + w; ++c) {
            // Reading takes screen cells, while win_cell_put takes window cells and drops those
            // outside the window.
            win_cell_put(c, r, cell_char(s.col + c, s.row + r), static_cast<uint8_t>(attr), handle);
        }
    }
    bar_ends(s.col + x, s.row + y, w, attr);
}

// ---- XOR drawing --------------------------------------------------------------------------

void xor_frames(int n, int x1, int y1, int x2, int y2, int colour) {
    // Set only around the drawing: left in place, it would make later drawing combine with the
    // screen too.
    raster_op = 0x18;
    for (int i = 0; i < n; ++i) draw_frame(x1 + i, y1 + i, x2 - i, y2 - i, colour);
    raster_op = 0;
}

void xor_box(int x1, int y1, int x2, int y2, int colour) {
    raster_op = 0x18;
    fill_box(x1, y1, x2, y2, colour);
    raster_op = 0;
}

// ---- pixel save size ----------------------------------------------------------------------

int32_t save_size(int x1, int y1, int x2, int y2) {
    // For x from 10 to 50, left is 13 - 5 = 8 and right is 53 + 4 = 57, giving (57 - 8 + 16) / 2 =
    // 32 bytes a line; ten lines need 325 bytes.
    const int32_t left = (x1 + 3) - ((x1 + 3) % 8);
    const int32_t right = (x2 + 3) + ((x2 + 2) % 8);
    return ((right - left + 16) / 2) * (int32_t(y2) - y1 + 1) + 5;
}

// ---- window text --------------------------------------------------------------------------

void win_cell_put(int16_t col, int16_t row, uint8_t ch, uint8_t attr, int16_t win) {
    if (col < 0 || col >= win_width(win) || row < 0 || row >= win_height(win)) return;
    cell_put(static_cast<int16_t>(col + win_column(win)), static_cast<int16_t>(row + win_row(win)),
             ch, attr);
}

void win_text_put(int16_t col, int16_t row, const char* str, uint8_t attr, int16_t win) {
    VisiblePointerOff drawing;
    // There is no wrapping. Inside a window each character is clipped by itself, so text starting
    // at column -2 shows from its third character.
    for (int i = 0; str[i] != 0; ++i) {
        const auto c = static_cast<int16_t>(col + i);
        const auto ch = static_cast<uint8_t>(str[i]);
        if (win == -1)
            cell_put(c, row, ch, attr);
        else
            win_cell_put(c, row, ch, attr, win);
    }
}
