// The fatal exit of the program: the screen's cells are blanked for the message, the timer
// vector saved at start-up is written back, then the machine ends the process with the status.
#pragma once

void error_screen_clear();   // every cell a blank of attribute 7, before a fatal message
void save_timer_vector();    // keeps interrupt vector 0x1C as found at start
void restore_timer_vector(); // writes it back with interrupts disabled
[[noreturn]] void fatal_exit(int status);
