// What the layers under the application show on its screen: error windows, the pop-up box and
// the status panel with its lamps. The application installs these when it starts
// (screen_hooks_install in app/mainscreen.h), so the acquisition cycle and the run recording
// draw through them and depend on nothing above their own layers. A hook only draws: it never
// decides what the cycle does.
#pragma once
#include <cstdint>

struct ScreenHooks {
    void (*error_window)(const char* message); // one message with an OK button
    // Mode 1 opens a box of text cells with a title bar; mode 0 closes the innermost one.
    int (*popup_box)(int16_t column, int16_t row, int16_t width, int16_t height, const char* title,
                     int mode);
    void (*draw_status_values)();  // all eight values of the status panel
    void (*show_runs)();           // the panel's runs value
    void (*show_voltage)();        // the panel's voltage (in the alert colour while ramping)
    void (*update_status_lamps)(); // draws the Count, Stop and Reset lamps for counter_status
};

extern ScreenHooks screen_hooks; // written by screen_hooks_install only
