// Mouse driver: presence, reset (function 0), position and buttons (3), horizontal (7) and
// vertical (8) limits. The position is in screen pixels, clamped to the limits.
#pragma once
#include <cstdint>

constexpr int MOUSE_LEFT = 1, MOUSE_RIGHT = 2;

bool host_mouse_installed(); // a driver is there (the machine has a mouse, no --no-mouse)
void host_mouse_reset();     // function 0: pointer to the centre, full-screen limits
struct HostMouse {
    int16_t x, y;     // CX, DX
    uint16_t buttons; // BX: MOUSE_LEFT | MOUSE_RIGHT
};
HostMouse host_mouse_read();                           // function 3
void host_mouse_hlimits(int16_t min_x, int16_t max_x); // function 7
void host_mouse_vlimits(int16_t min_y, int16_t max_y); // function 8

// For the back ends: where the pointer is (screen pixels) and which buttons are down.
void host_mouse_set(int x, int y, uint16_t buttons);
