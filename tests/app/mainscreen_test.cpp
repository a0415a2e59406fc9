// The status panel's values under the mouse pointer: a value rewritten where the pointer stands
// must still read right once the pointer has moved away.
#include <vector>

#include "app/mainscreen.h"
#include "host/mouse.h"
#include "menu/input.h"
#include "tests/app/app_fixture.h"

namespace {

struct ValueCase {
    const char* name;
    void (*show)();
    int x, row; // where the value is written: pixel x and status panel row
    void (*change)();
};

std::vector<uint8_t> area(int x, int y)
{
    std::vector<uint8_t> px;
    for (int yy = y; yy < y + 16; ++yy)
        for (int xx = x; xx < x + 40; ++xx) px.push_back(static_cast<uint8_t>(pixel(xx, yy)));
    return px;
}

} // namespace

TEST(StatusPanel, AValueWrittenUnderThePointerReadsRightAfterItMoves)
{
    const ValueCase cases[] = {
        {"preset time", show_preset_time, 120, 0, [] { acq.preset_time = 900000; }},
        {"count", show_count, 304, 1, [] { acq.gross_count = 258; }},
        {"elapsed time", show_elapsed_time, 304, 0, [] { acq.elapsed_time = 123456; }},
        {"cpm", show_cpm, 448, 0, [] { acq.counts_per_minute = 7008; }},
        {"voltage", show_voltage, 592, 0, [] { acq.high_voltage = 1125; }},
        {"runs", show_runs, 592, 1, [] { acq.runs_done = 47; }},
    };
    for (const ValueCase& c : cases) {
        start_program_layers();
        int y = layout.status_y[c.row];
        c.show(); // the old value, with the pointer elsewhere
        host_mouse_set(c.x + 2, y, 0);
        mouse_show();
        c.change();
        c.show(); // the new value, written where the pointer stands
        host_mouse_set(100, 200, 0);
        mouse_cursor(MC_TRACK); // the pointer moves away
        mouse_hide();
        std::vector<uint8_t> seen = area(c.x, y);
        c.show(); // the same value once more, the pointer out of the way
        std::vector<uint8_t> clean = area(c.x, y);
        int differing = 0;
        for (size_t i = 0; i < seen.size(); ++i) differing += seen[i] != clean[i];
        EXPECT_EQ(differing, 0) << c.name;
    }
}
