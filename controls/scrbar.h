// The vertical scroll bar: an arrow box at each end and a draggable thumb over a position
// 0..maximum that belongs to the caller. One bar exists at a time.
#pragma once
#include <cstdint>

constexpr int SCRBAR_SETUP = 10; // draws the bar and takes the position
constexpr int SCRBAR_POLL = 21;  // one turn: arrows, track, thumb drag, Up and Down

// Returns -1 after set-up; on a poll the event, replaced by 328 (Up) or 336 (Down) when the
// mouse acted on an arrow or the track. The position may change.
int scrbar(int mode, int event, int maximum, int16_t& position, int x1, int y1, int x2, int y2,
           int frame_colour, int fill_colour);

void scrbar_init();     // no bar set up
int scrbar_thumb_top(); // y of the thumb's top edge (for the owner and the tests)
void scrbar_raised_box(int x1, int y1, int x2, int y2); // a raised grey box; pointer not touched
