// What the parts of the machine share among themselves; the program never includes this.
#pragma once
#include <cstdint>
#include <string>

#include "host/display.h"

// Clock (clock.cpp)
void clock_start(bool virtual_time, const std::string& start_clock);
void clock_step();            // simulated time: one small step of a host call
int64_t clock_next_tick_us(); // session time of the next tick
int64_t clock_next_wake_us(); // ... of the next tick an idle wait wakes for (INT64_MAX: none)
void clock_wait_done();       // an idle wait is over: the program's poll asks again
void clock_deliver_ticks();   // calls the tick vector for every due tick
void clock_set_irq(bool enabled);

// Keyboard and mouse (keyboard.cpp, mouse.cpp)
void keyboard_reset();
bool keyboard_empty();
void mouse_start(bool installed, int height);
void mouse_where(int& x, int& y); // where the hand put the pointer last
int64_t mouse_next_change_us();   // when a held-back button change may be shown (or INT64_MAX)

// Video (video.cpp)
void video_reset();
DisplayBackend* video_backend(); // the window, or nullptr when headless or not yet open
void video_present_if_changed(); // at most about 60 times a second
// Before the machine waits: the picture goes out now if it changed, unless one went out
// less than a 60th of a second ago; then returns in how many microseconds it may go
// (INT64_MAX: nothing waits to be shown).
int64_t video_present_before_wait();
bool video_answer_waiting(); // host_video_answer was called and the picture has not gone out
void video_close();
void console_reset();

// Script (script.cpp)
bool script_load(const std::string& path, std::string& error);
void script_run_due();    // performs every action whose time has come
int64_t script_next_us(); // time of the next action (INT64_MAX when none)
void script_reset();
