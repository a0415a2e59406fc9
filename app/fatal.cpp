#include "app/fatal.h"

#include "app/startup.h"
#include "host/machine.h"

[[noreturn]] void fatal_exit(int status)
{
    restore_timer_vector();
    host_exit(status);
}
