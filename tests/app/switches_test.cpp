// The switch rule: the first character of each argument, any case; later ones win for the
// driver; anything else, a leading slash included, is ignored.
#include <gtest/gtest.h>

#include "app/startup.h"

namespace {

struct SwitchCase {
    std::vector<std::string> args;
    int driver, mode, colour_scheme;
};

} // namespace

TEST(Switches, FirstCharacterAnyCaseLaterWins) {
    const SwitchCase cases[] = {
        {{}, 0, 0, 1},
        {{"v"}, 9, 2, 1},
        {{"E"}, 3, 1, 1},
        {{"m"}, 0, 0, 0},
        {{"/E"}, 0, 0, 1},     // the slash is the first character
        {{"EV"}, 3, 1, 1},     // only the first character counts
        {{"V", "E"}, 3, 1, 1}, // the later one wins
        {{"e", "v", "M"}, 9, 2, 0},
        {{"G"}, 5, 0, 1}, // the monochrome scheme follows in graphics start-up
        {{"x", "vga"}, 9, 2, 1},
        {{""}, 0, 0, 1},
    };
    for (const SwitchCase& c : cases) {
        std::vector<std::string> args{"pelkora"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        StartOptions opt = read_switches(args);
        std::string what = testing::PrintToString(c.args);
        EXPECT_EQ(opt.driver, c.driver) << what;
        EXPECT_EQ(opt.mode, c.mode) << what;
        EXPECT_EQ(opt.colour_scheme, c.colour_scheme) << what;
    }
}
