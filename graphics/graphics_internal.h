// Inside the graphics library: its one state record and the pixel target shared by the
// shape and the text code.
#pragma once
#include <cstdint>
#include <string>

struct LargeFontData;

// Where pixels go: the frame buffer, or a scratch buffer while a seed is searched.
struct GrTarget {
    uint8_t* pixels = nullptr;
    int stride = 0;
    int width = 0, height = 0;      // the clip rectangle in screen coordinates ...
    int origin_x = 0, origin_y = 0; // ... starting here
    bool screen = false;            // the frame buffer: the rows written are marked drawn on
};

// The library's state; written only by the graphics functions.
struct GrState {
    bool driver_registered = false;
    const LargeFontData* large = nullptr; // the registered LARGE font
    bool started = false;
    int result = 0;
    std::string message; // reason of the last display failure
    int driver = 0, mode = 0;
    GrTarget target;

    int color = 15;
    int fill_pattern = 1, fill_color = 15;
    uint8_t user_pattern[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    int line_style = 0;
    uint16_t line_pattern = 0xFFFF;
    int thickness = 1;
    int write_mode = 0;
    int xasp = 10000, yasp = 10000;
    int cp_x = 0, cp_y = 0;
    int arc_x = 0, arc_y = 0, arc_xs = 0, arc_ys = 0, arc_xe = 0, arc_ye = 0;

    int font = 0, direction = 0, charsize = 1;
    int multx = 1, divx = 1, multy = 1, divy = 1;
    int hjust = 0, vjust = 2;
};

extern GrState gr_state;

void gr_plot(int x, int y, int color);                        // copy, clipped to the target
void gr_thin_line(int x1, int y1, int x2, int y2, int color); // solid, copy, one pixel
