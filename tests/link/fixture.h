// A fresh machine on simulated time for every link test, with the tick handler installed and
// scripted UARTs attached where a test asks for them.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "host/machine.h"
#include "peer.h"

class LinkTest : public ::testing::Test {
  protected:
    virtual void configure(HostConfig&) {} // a test's own machine: ports, simulated counter
    void SetUp() override;
    void TearDown() override;

    ScriptedUart& attach_uart(uint16_t base); // a UART at base, idle and answering the probe
    ScriptedUart& connect_counter(ScriptedCounter& counter); // COM1 set up with a counter on it
    static void run_ticks(int n);                            // lets n timer ticks pass
    // What the operator was shown (error windows) while fn ran.
    static std::string shown_during(const std::function<void()>& fn);
    static int count_of(const std::string& text, const std::string& what);
    // The palette indices found where the "Serial Link Disabled" notice is drawn.
    static std::set<uint8_t> notice_colours();

    std::map<uint16_t, std::unique_ptr<ScriptedUart>> uarts;
};
