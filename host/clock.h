// Clock and timer tick: the session time, the ftime-style stamp and the local date and
// time the program reads, and the timer-tick interrupt vector (1193182/65536 ticks a second).
//
// Sections: session time · stamps and dates · tick vector
#pragma once
#include <cstdint>

// ---- session time -------------------------------------------------------------------------

// Microseconds since the machine started: simulated with a script, real otherwise.
int64_t host_now_us();

// Simulated time only: lets the clock run forward to t (no effect when t is not later).
void host_advance_to(int64_t t_us);

// ---- stamps and dates ---------------------------------------------------------------------

// What ftime gave: whole seconds since the epoch and milliseconds.
struct HostStamp {
    int32_t time;
    uint16_t millitm;
};
HostStamp host_ftime();

// The local date and time of day, from one reading of the clock. A clock given by --clock, or
// simulated, keeps no time zone: its offset is 0.
struct HostDateTime {
    int year, month, day;     // 1995, 1..12, 1..31
    int hour, minute, second; // 0..23, 0..59, 0..59
    int weekday;              // 0 Sunday .. 6
    int millisecond = 0;      // 0..999
    int utc_offset_s = 0;     // seconds east of UTC in the host's time zone at that moment
};
HostDateTime host_local_time();
// The date and time ms (>= 0) milliseconds after t by the calendar, in t's time zone offset; no
// clock is read. A date past its month's end would be carried over into the next month.
HostDateTime host_time_after(const HostDateTime& t, int64_t ms);
int host_days_in_month(int year, int month); // 1..12, leap years counted

// ---- tick vector --------------------------------------------------------------------------

using TickVector = void (*)();

constexpr int64_t TICK_NUM_US = 65536LL * 1000000; // tick n falls at n * TICK_NUM_US / TICK_DEN
constexpr int64_t TICK_DEN = 1193182;

// Interrupt vector 0x1C as the program reads and writes it. At start it holds the machine's
// own handler, which does nothing; a program handler chains to the vector it replaced.
TickVector host_tick_vector_get();
void host_tick_vector_set(TickVector handler);

// Number of ticks delivered since start.
int64_t host_ticks();

// ---- ticks that matter --------------------------------------------------------------------

// A handler's own account of its work: how many ticks from now until the next one on which it
// does something the program waits for (1: the next tick; INT64_MAX: none foreseen). An idle
// machine sleeps through the ticks before it and, when it wakes, delivers every tick that
// passed, in order, so the handler sees each one as before. A handler without an account is
// woken for on every tick; the machine's own handler needs none.
using TickWork = int64_t (*)();
void host_tick_work_set(TickVector handler, TickWork work);
int64_t host_tick_work(TickVector handler); // what the account of handler says now

// A program that times something by polling the clock (a blinking caret, a held button that
// repeats) says so on each turn of its loop: its next idle wait ends at the next tick again.
void host_poll_each_tick();
