// The scroll bar.
#include "controls/scrbar.h"

#include "controls/bitmap_text.h"
#include "host/clock.h"
#include "host/console.h"
#include "host/machine.h"
#include "input/input.h"
#include "screen/board.h"
#include "screen/fatal.h"
#include "screen/vga.h"
#include "window/win.h"

namespace {

// A press held on an arrow or the track repeats as a held key does: a step at once, the next
// after REPEAT_DELAY_MS, then one every REPEAT_EVERY_MS (about 15 a second).
constexpr int64_t REPEAT_DELAY_MS = 400, REPEAT_EVERY_MS = 66;

// Geometry and state of the one scroll bar. Written only here.
struct ScrbarState {
    int16_t enabled;
    int16_t x1, y1, x2, y2;
    int16_t frame_colour, fill_colour;
    int16_t w;            // height of each arrow box and of the thumb
    int16_t track_top;    // the highest thumb top
    int16_t track_bottom; // the thumb's top runs to track_bottom - w
    int16_t thumb_top;
    int16_t last_position;
    int16_t thumb_drawn;
    int16_t tx1, ty1, tx2, ty2; // the thumb on the screen
    bool holding;               // the button is held on an arrow or the track
    int64_t next_step_ms;       // when a held press steps again
};
ScrbarState g = {};

// Thumb top for a position, kept on the track (a maximum of 0 leaves it at the top).
int thumb_for(int position, int maximum) {
    const int32_t span = g.track_bottom - g.w - g.track_top;
    if (maximum <= 0 || span <= 0) return g.track_top;
    int32_t top = g.track_top + int32_t(position) * span / maximum;
    if (top < g.track_top) top = g.track_top;
    if (top > g.track_top + span) top = g.track_top + span;
    return top;
}

void draw_thumb(int top) {
    VisiblePointerOff off;
    if (g.thumb_drawn) fill_box_raw(g.tx1, g.ty1, g.tx2, g.ty2, g.fill_colour);
    g.tx1 = static_cast<int16_t>(g.x1 + 1);
    g.ty1 = static_cast<int16_t>(top);
    g.tx2 = static_cast<int16_t>(g.x2 - 1);
    g.ty2 = static_cast<int16_t>(top + g.w);
    scrbar_raised_box(g.tx1, g.ty1, g.tx2, g.ty2);
    g.thumb_drawn = 1;
    g.thumb_top = static_cast<int16_t>(top);
}

void place(int position, int maximum) {
    draw_thumb(thumb_for(position, maximum));
}

void ghost(int top) {
    xor_frames(1, g.x1 + 1, top, g.x2 - 1, top + g.w, 3);
}

bool in_x(int px) {
    return g.x1 <= px && px <= g.x2;
}

int64_t now_ms() {
    const HostStamp t = host_ftime();
    return int64_t{t.time} * 1000 + t.millitm;
}

// Whether a press held on an arrow or the track steps on this turn.
bool repeat_due() {
    host_poll_each_tick(); // the repeat is timed by looking at the clock
    const int64_t now = now_ms();
    if (!g.holding) {
        g.holding = true;
        g.next_step_ms = now + REPEAT_DELAY_MS;
        return true;
    }
    if (now < g.next_step_ms) return false;
    g.next_step_ms += REPEAT_EVERY_MS;
    if (g.next_step_ms <= now) g.next_step_ms = now + REPEAT_EVERY_MS; // a turn came late
    return true;
}

// Drags a ghost of the thumb while the button is held; the ghost's top on a release over the
// bar's columns, else -1.
int drag_thumb(int py0) {
    const int start = g.thumb_top;
    int top = start;
    int px = g.x1, py = py0;
    ghost(top);
    while (mouse_left_down()) {
        mouse_cursor(MC_TRACK);
        int nx = px, ny = py;
        mouse_pixel(&nx, &ny);
        const bool moved = ny != py;
        // Back over the bar's columns, the ghost goes where the pointer is, moved or not.
        const bool back = in_x(nx) && !in_x(px);
        px = nx;
        py = ny;
        if ((moved || back) && in_x(px)) {
            ghost(top);
            top = py - g.w / 2;
            if (top < g.track_top) top = g.track_top;
            if (top > g.track_bottom - g.w) top = g.track_bottom - g.w;
            ghost(top);
        } else if (!in_x(px) && top != start) {
            ghost(top);
            top = start;
            ghost(top);
        } else if (!moved) {
            host_idle(); // nothing changed: let the machine wait for the next event
        }
    }
    ghost(top);
    // Over the bar's columns the ghost stands where it was last drawn, on the track, also
    // when the pointer went past an end; beside the bar the drag changes nothing.
    return in_x(px) ? top : -1;
}

} // namespace

void scrbar_init() {
    g = ScrbarState{};
}

int scrbar_thumb_top() {
    return g.thumb_top;
}

void scrbar_raised_box(int x1, int y1, int x2, int y2) {
    fill_box_raw(x1, y1, x2, y2, 7);
    draw_frame_raw(x1, y1, x2, y2, 0);
    draw_frame_raw(x1 + 1, y1 + 1, x2 - 1, y2 - 1, 15);
    draw_frame_raw(x1 + 2, y1 + 2, x2 - 2, y2 - 2, 15);
    draw_line_raw(x1 + 1, y2 - 1, x2 - 1, y2 - 1, 8);
    draw_line_raw(x2 - 1, y1 + 1, x2 - 1, y2 - 1, 8);
    draw_line_raw(x1 + 2, y2 - 2, x2 - 2, y2 - 2, 8);
    draw_line_raw(x2 - 2, y1 + 2, x2 - 2, y2 - 2, 8);
}

namespace {

void setup(int maximum, int16_t position, int x1, int y1, int x2, int y2, int frame_colour,
           int fill_colour) {
    g.x1 = static_cast<int16_t>(x1);
    g.y1 = static_cast<int16_t>(y1);
    g.x2 = static_cast<int16_t>(x2);
    g.y2 = static_cast<int16_t>(y2);
    g.frame_colour = static_cast<int16_t>(frame_colour);
    g.fill_colour = static_cast<int16_t>(fill_colour);
    const int w = x2 - x1 - 1;
    g.w = static_cast<int16_t>(w);
    {
        VisiblePointerOff off;
        fill_box_raw(x1, y1, x2, y2, fill_colour);
        draw_frame_raw(x1, y1, x2, y2, frame_colour);
        scrbar_raised_box(x1, y1, x2, y1 + w);
        scrbar_raised_box(x1, y2 - w, x2, y2);
        bitmap_char(x1 + (w - 8) / 2 + 1, y1 + (w - 16) / 2 + 1, 24, frame_colour);
        bitmap_char(x1 + (w - 8) / 2 + 1, y2 - (w - 16) / 2 - 15, 25, frame_colour);
    }
    g.track_top = static_cast<int16_t>(y1 + w + 1);
    g.track_bottom = static_cast<int16_t>(y2 - w - 1);
    g.enabled = 1;
    g.last_position = position;
    g.thumb_drawn = 0;
    g.holding = false;
    place(position, maximum);
}

// What the held button asks for: KEY_UP or KEY_DOWN on an arrow or the track beside the
// thumb, else -1. A drag of the thumb moves the position itself.
int mouse_step(int16_t& position, int maximum) {
    if (!mouse_left_down()) return -1;
    int px = -1, py = -1;
    mouse_pixel(&px, &py);
    if (!in_x(px)) return -1;
    if (g.y1 <= py && py <= g.track_top) return KEY_UP;
    if (g.track_bottom <= py && py <= g.y2) return KEY_DOWN;
    if (g.thumb_top <= py && py <= g.thumb_top + g.w) {
        const int top = drag_thumb(py);
        const int32_t span = g.track_bottom - g.w - g.track_top;
        // Only a thumb that lands elsewhere moves the position: its top converted back
        // truncates, so a click that leaves it in place would scroll by one.
        if (top >= 0 && top != g.thumb_top && span > 0) {
            position = static_cast<int16_t>(int32_t(top - g.track_top) * maximum / span);
            place(position, maximum);
        }
        return -1;
    }
    if (g.track_top < py && py < g.track_bottom) {
        if (py < g.thumb_top + 2) return KEY_UP;
        if (py > g.thumb_top + g.w + 2) return KEY_DOWN;
    }
    return -1;
}

} // namespace

int scrbar(int mode, int event, int maximum, int16_t& position, int x1, int y1, int x2, int y2,
           int frame_colour, int fill_colour) {
    if (mode == SCRBAR_SETUP) {
        setup(maximum, position, x1, y1, x2, y2, frame_colour, fill_colour);
        return -1;
    }
    if (mode != SCRBAR_POLL || !g.enabled) return event;

    if (position != g.last_position) {
        if (position > maximum) {
            error_screen_clear();
            host_console_printf("\a\n num=%d was greater than maxnum=%d from scrbar", position,
                                maximum);
            fatal_exit(255);
        }
        place(position, maximum);
    }

    mouse_cursor(MC_TRACK);
    const int mouse_event = mouse_step(position, maximum);
    if (mouse_event == -1)
        g.holding = false;
    else if (repeat_due())
        event = mouse_event;

    if (event == KEY_UP && position > 0) {
        --position;
        place(position, maximum);
    } else if (event == KEY_DOWN && position < maximum) {
        ++position;
        place(position, maximum);
    }
    g.last_position = position;
    return event;
}
