// The program's entry: the machine comes up from the command line and every way out goes
// through its shutdown chain. The program's start-up joins here as its layers land.
#include "host/machine.h"

int main(int argc, char** argv)
{
    host_init(argc, argv);
    host_exit(3);
}
