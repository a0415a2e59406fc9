// What the fault tests look for on the program's screenshots.
#pragma once
#include "tests/common/child.h"

namespace faults {

// Whether the error window (the box at column 15, row 5, six rows high, with its message in
// the error colour on text row 7) is on the screenshot.
inline bool error_window_shown(const session::Picture& pic) {
    if (pic.height != 480 || pic.at(121, 81) != 1) return false;
    int red = 0;
    for (int y = 7 * 16; y < 8 * 16; ++y)
        for (int x = 128; x < 512; ++x) red += pic.at(x, y) == 4;
    return red > 0;
}

} // namespace faults
