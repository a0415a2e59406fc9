// The fatal exit of the program: the timer vector is written back first, then the machine ends
// the process with the status.
#pragma once

[[noreturn]] void fatal_exit(int status);
