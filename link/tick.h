// The timer tick: the program's only clock. A handler on the 18.2 Hz tick vector posts
// quarter-second, second, five- and ten-second events, counts the pause between runs down and
// counts the serial link's time-outs down, then chains to the handler it replaced.
//
// Sections: events · shared words · installation
#pragma once
#include <cstdint>

// ---- events -------------------------------------------------------------------------------

// The last event posted; a later event overwrites one not yet taken.
constexpr uint16_t TICK_NONE = 0;
constexpr uint16_t TICK_SECOND = 1;
constexpr uint16_t TICK_QUARTER = 4;
constexpr uint16_t TICK_FIVE = 5;
constexpr uint16_t TICK_TEN = 10;

constexpr uint32_t TICK_INCREMENT = 5492465;       // one tick (54.92 ms) in units of 10 ns
constexpr uint32_t TICK_QUARTER_PERIOD = 25000000; // 250 ms in units of 10 ns
constexpr int16_t LINK_TIMEOUT = 75;               // ticks (about 4.1 s): every wait of the link

// ---- shared words -------------------------------------------------------------------------

// Shared between the handler and the main program; each is one 16-bit word read or written in
// one access, so no lock is needed.
extern uint16_t tick_event;      // set by the handler; taken and reset to 0 by the acquisition poll
extern uint16_t pause_countdown; // seconds left of the pause between runs; the handler counts down
extern int16_t timeout_ticks;    // the link's time-out, in ticks
extern uint16_t timeout_active;  // while nonzero the handler decrements timeout_ticks every tick

// ---- installation -------------------------------------------------------------------------

void tick_init();    // fresh state: counters, shared words and previous vector cleared (tests)
void tick_install(); // saves the tick vector as the previous one and hooks tick_handler onto it
void tick_handler(); // runs on every tick; chains to the previous vector
