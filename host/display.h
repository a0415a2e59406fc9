// Display back ends: the machine draws into its own frame buffer; a back end only presents it
// and turns the window's events into key words, shift state and mouse state. Only
// host/machine.cpp decides which back end is used (none when headless).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct DisplayBackend {
    virtual ~DisplayBackend() = default;
    // Opens (or resizes to) a window for a 640 x height picture; false with a reason.
    virtual bool open(int height, std::string& error) = 0;
    // Shows the picture (palette indices, 640 bytes a row). drawn holds, per row, nonzero
    // where the picture may differ from the one shown last (nullptr: any row may). Called only
    // when something was drawn, at most about 60 times a second.
    virtual void present(const uint8_t* fb, int height, const uint8_t* drawn) = 0;
    // Takes pending window events: keys via host_key_push/host_key_set_shift, the pointer via
    // host_mouse_set, the close button via host_close_request (no key). Never waits.
    virtual void poll_events() = 0;
    // The host's idle wait: returns when a window event is pending (it stays pending for the
    // next poll), when one of the descriptors fds (serial devices) can be read, on a signal,
    // or after timeout_us microseconds.
    virtual void wait_event(int64_t timeout_us, const std::vector<int>& fds) = 0;
    virtual void close() = 0;
};

// The SDL2 window: title "Pelkora", integer scale (0 = the largest that fits), 350-line
// modes shown at 4:3.
std::unique_ptr<DisplayBackend> display_sdl_create(int scale);
