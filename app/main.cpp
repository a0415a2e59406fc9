// The program's entry: the machine comes up from the command line, the program runs on it,
// and every way out goes through the machine's shutdown chain.
#include "app/startup.h"
#include "host/machine.h"
#include "report/report.h"

int main(int argc, char** argv) {
    // A report reads saved run files and writes text and figures: the machine stays down.
    HostConfig options;
    host_parse_options(argc, argv, options);
    if (!options.report.empty()) {
        host_file_size_limit_is_an_error();
        return report_main({options.report, options.plot, options.json, options.dead_time});
    }
    std::vector<std::string> args = host_init(argc, argv);
    host_exit(pelkora_main(args));
}
