// The whole program in a fresh directory of its own, on simulated time, with the simulated
// counter on COM1 and its wire trace in trace.txt, playing a session script: for the tests
// that act at the moments the screen or the wire shows, from a due source the machine asks at
// every idle moment.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/machine.h"
#include "rundata/rundata.h"

class ProgramSession : public testing::Test {
  protected:
    std::filesystem::path dir, old_cwd;

    void SetUp() override {
        old_cwd = std::filesystem::current_path();
        dir = std::filesystem::temp_directory_path() /
              ("pelkora_program_" + std::to_string(getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
    }
    void TearDown() override {
        host_shutdown();
        rundata_init();
        std::filesystem::current_path(old_cwd);
        std::filesystem::remove_all(dir);
    }

    // The machine for a session of keys (a session script) with the counter set up as sim_set
    // says (--sim-set), at a fixed start clock.
    static HostConfig session_config(const std::string& keys, const std::string& sim_set) {
        std::ofstream("script.txt") << keys;
        HostConfig cfg;
        cfg.headless = true;
        cfg.script = "script.txt";
        cfg.com[0] = "sim";
        cfg.com[1] = cfg.com[2] = cfg.com[3] = "none";
        cfg.sim.set = sim_set;
        cfg.sim.trace = "trace.txt";
        cfg.clock = "1995-01-05 14:05:09";
        return cfg;
    }
};
