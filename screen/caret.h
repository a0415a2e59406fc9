// The blinking text caret: a bar under the character cell where text is typed, drawn over the
// character layer and put back from it. The pointer is taken off while the two overlap.
#pragma once
#include <cstdint>

constexpr int16_t CARET_OFF = 0;   // restore the cell if the bar is shown; disable
constexpr int16_t CARET_ON = 1;    // enable (the bar appears at the next due tick)
constexpr int16_t CARET_MOVE = 5;  // if enabled: off, take caret_col/caret_row, on
constexpr int16_t CARET_ERASE = 7; // if shown: restore the cell; stays enabled
constexpr int16_t CARET_TICK = 8;  // advance the blink: 240 ms shown, 160 ms hidden
constexpr int16_t CARET_INIT = 10; // blink stamp = now; disabled

constexpr int CARET_SHOWN_MS = 240;
constexpr int CARET_HIDDEN_MS = 160;

// Where the caller wants the caret (cells); taken by CARET_MOVE.
extern int16_t caret_col, caret_row;

void text_caret(int16_t action); // other codes do nothing
bool caret_enabled();            // the caret blinks
bool caret_shown();              // the bar is on the screen now
