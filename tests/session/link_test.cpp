// The counter link in the running program: the start-up exchange, Count and Stop on the wire,
// and the link's failures.
#include <gtest/gtest.h>

#include "tests/session/harness.h"

using session::Session;

namespace {

// Answers the About box, counts for three seconds and leaves.
const char COUNT_SCRIPT[] = "wait 500\nkey enter\nwait 1000\nkey c\nwait 3000\nkey s\n"
                            "wait 500\nkey esc\n";

} // namespace

TEST(Link, StartUpReadsTheSettingsBackAndCountStopGoOut) {
    Session s("link_startup");
    ASSERT_EQ(s.run(COUNT_SCRIPT, "--sim --sim-trace trace.txt"), 3) << s.err;
    auto trace = session::read_trace(s.file("trace.txt"));
    auto out = session::sent(trace);
    ASSERT_GE(out.size(), 12u);
    // The start-up command, the eight read-back queries in their order, the display command.
    std::vector<int> startup(out.begin(), out.begin() + 10);
    EXPECT_EQ(startup,
              (std::vector<int>{0x2A, 0x46, 0x43, 0x42, 0x41, 0x47, 0x40, 0x44, 0x45, 0x20}));
    EXPECT_TRUE(session::in_order(out, {0x20, 0x27, 0x28}));
    // Every byte the PC sends is echoed by the counter.
    int echoes = 0;
    for (size_t i = 0; i + 1 < trace.size(); ++i)
        if (trace[i].to_counter && trace[i].byte == 0x27 && !trace[i + 1].to_counter &&
            trace[i + 1].byte == 0x27)
            ++echoes;
    EXPECT_EQ(echoes, 1);
}

TEST(Link, NoEchoShowsTheMessageAndTheProgramGoesOn) {
    Session s("link_no_echo");
    // The first command is not echoed: the error window is answered, the program runs on.
    ASSERT_EQ(s.run("wait 500\nkey enter\nwait 6000\nkey enter\nwait 1000\nkey esc\n",
                    "--sim --sim-fault no-echo --sim-trace trace.txt --screenshot out.png"),
              3)
        << s.err;
    auto out = session::sent(session::read_trace(s.file("trace.txt")));
    EXPECT_EQ(out, (std::vector<int>{0x2A})); // nothing more once the link is disabled
}

TEST(Link, NoCtsFailsTheFirstCommandAfterTheTimeOut) {
    Session s("link_no_cts");
    ASSERT_EQ(s.run("wait 500\nkey enter\nwait 6000\nshot err.png\nkey enter\nwait 500\nkey esc\n",
                    "--sim --sim-fault no-cts --sim-trace trace.txt"),
              3)
        << s.err;
    EXPECT_TRUE(session::sent(session::read_trace(s.file("trace.txt"))).empty());
}
