// The mouse driver: the pointer position in screen pixels within the limits, and the buttons.
#include "host/mouse.h"

#include <algorithm>
#include <cstdint>
#include <deque>

#include "host/clock.h"
#include "host/internal.h"
#include "host/machine.h"
#include "host/video.h"

namespace {

// How long a button state taken from the queue is shown before the next queued change: a
// loop turn reads the mouse several times (pointer, click state, button test), and all of
// them must see the press of a tap that arrived together with its release.
constexpr int64_t BUTTON_HOLD_US = 20000;

// Written by the back ends (where the hand put the mouse) and the driver calls.
struct MouseState {
    bool installed = true;
    int raw_x = 0, raw_y = 0; // where the hand is, before the limits
    int x = 0, y = 0;
    uint16_t buttons = 0;             // what the program has been shown
    std::deque<uint16_t> pending;     // button changes the program has not seen yet
    int64_t shown_at = INT64_MIN / 2; // when the program was first shown `buttons`
    int min_x = 0, max_x = VIDEO_W - 1, min_y = 0, max_y = VIDEO_MAX_H - 1;
} ms;

void clamp() {
    ms.x = std::clamp(ms.raw_x, ms.min_x, ms.max_x);
    ms.y = std::clamp(ms.raw_y, ms.min_y, ms.max_y);
}

} // namespace

void mouse_start(bool installed, int height) {
    ms = MouseState{};
    ms.installed = installed;
    ms.max_y = height - 1;
}

void mouse_where(int& x, int& y) {
    x = ms.raw_x;
    y = ms.raw_y;
}

// A change already due waits for the program's next read, which is nothing to wake up for.
int64_t mouse_next_change_us() {
    if (ms.pending.empty()) return INT64_MAX;
    const int64_t t = ms.shown_at + BUTTON_HOLD_US;
    return t > host_now_us() ? t : INT64_MAX;
}

bool host_mouse_installed() {
    return ms.installed;
}

void host_mouse_reset() {
    host_service();
    if (!ms.installed) return;
    // The driver's reset puts the pointer in the middle of the screen.
    int height = host_video_height();
    ms.raw_x = VIDEO_W / 2;
    ms.raw_y = height / 2;
    ms.min_x = 0;
    ms.max_x = VIDEO_W - 1;
    ms.min_y = 0;
    ms.max_y = height - 1;
    clamp();
}

HostMouse host_mouse_read() {
    host_service();
    if (!ms.installed) return HostMouse{0, 0, 0};
    // One change at a time, each shown for a moment: a quick tap (down and up between two
    // reads) is still seen as a press, by every read of the turn.
    const int64_t now = host_now_us();
    if (!ms.pending.empty() && now - ms.shown_at >= BUTTON_HOLD_US) {
        ms.buttons = ms.pending.front();
        ms.pending.pop_front();
        ms.shown_at = now;
    }
    return HostMouse{static_cast<int16_t>(ms.x), static_cast<int16_t>(ms.y), ms.buttons};
}

void host_mouse_hlimits(int16_t min_x, int16_t max_x) {
    host_service();
    ms.min_x = std::min(min_x, max_x);
    ms.max_x = std::max(min_x, max_x);
    clamp();
}

void host_mouse_vlimits(int16_t min_y, int16_t max_y) {
    host_service();
    ms.min_y = std::min(min_y, max_y);
    ms.max_y = std::max(min_y, max_y);
    clamp();
}

void host_mouse_set(int x, int y, uint16_t buttons) {
    ms.raw_x = x;
    ms.raw_y = y;
    uint16_t last = ms.pending.empty() ? ms.buttons : ms.pending.back();
    if (buttons != last && ms.pending.size() < 16) ms.pending.push_back(buttons);
    clamp();
}
