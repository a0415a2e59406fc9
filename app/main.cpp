// The program's entry: the machine comes up from the command line, the program runs on it,
// and every way out goes through the machine's shutdown chain.
#include "app/startup.h"
#include "host/machine.h"

int main(int argc, char** argv) {
    std::vector<std::string> args = host_init(argc, argv);
    host_exit(pelkora_main(args));
}
