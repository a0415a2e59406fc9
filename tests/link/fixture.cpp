#include "app/error_window.h"
#include "app/mainscreen.h"
#include "fixture.h"
#include "host/keyboard.h"

#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "controls/button.h"
#include "host/clock.h"
#include "host/machine.h"
#include "host/video.h"
#include "link/counter.h"
#include "link/serial.h"
#include "link/tick.h"
#include "screen/board.h"
#include "state/acq_state.h"
#include "state/screen_hooks.h"
#include "window/win.h"

namespace {

// A session script that keeps the machine on simulated time for an hour without input; one
// file a process, since ctest runs the tests side by side.
std::string script_path() {
    return ::testing::TempDir() + "link_idle_session_" + std::to_string(getpid()) + ".txt";
}

} // namespace

void LinkTest::SetUp() {
    HostConfig cfg;
    cfg.headless = true;
    cfg.script = script_path();
    // The move at the end keeps the script running through the wait.
    std::ofstream(cfg.script) << "# the link tests need time, not input\nwait 3600000\nmove 0 0\n";
    for (std::string& com : cfg.com) com = "none";
    configure(cfg);
    host_start(cfg);
    host_video_set_mode(VIDEO_MODE_VGA);
    button_screen_init();
    tick_init();
    serial_init();
    counter_init();
    main_screen_init();
    reset_acquisition_state();
    reset_counter_values();
    tick_install();
    // An operator ready to answer every error window with Enter; the link reads no keys.
    screen_hooks.error_window = error_window_show;
    for (int i = 0; i < KBD_DEPTH; ++i) host_key_push(0x1C0D);
    error_window_log_clear();
}

void LinkTest::TearDown() {
    for (auto& [base, uart] : uarts) host_ports_detach(base);
    host_shutdown();
    std::remove(script_path().c_str());
}

ScriptedUart& LinkTest::attach_uart(uint16_t base) {
    auto& uart = uarts[base];
    uart = std::make_unique<ScriptedUart>();
    host_ports_attach(base, 8, uart.get());
    return *uart;
}

ScriptedUart& LinkTest::connect_counter(ScriptedCounter& counter) {
    ScriptedUart& uart = attach_uart(0x3F8);
    counter.attach(uart);
    EXPECT_EQ(serial_setup(), 1);
    EXPECT_EQ(serial.port_base, 0x3F8);
    uart.log.clear();
    return uart;
}

void LinkTest::run_ticks(int n) {
    const int64_t target = host_ticks() + n;
    // Tick by tick: an idle wait may otherwise sleep past the last one to the next with work.
    while (host_ticks() < target) {
        host_poll_each_tick();
        host_idle();
    }
}

std::string LinkTest::shown_during(const std::function<void()>& fn) {
    host_key_push(0x1C0D); // the answer to the window fn may show
    error_window_log_clear();
    fn();
    return error_window_log();
}

int LinkTest::count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::set<uint8_t> LinkTest::notice_colours() {
    std::set<uint8_t> colours;
    const uint8_t* fb = host_fb();
    for (int y = LINK_NOTICE_Y; y < LINK_NOTICE_Y + cell_h; ++y)
        for (int x = LINK_NOTICE_X; x < LINK_NOTICE_X + 20 * cell_w; ++x)
            colours.insert(fb[y * VIDEO_W + x]);
    return colours;
}
