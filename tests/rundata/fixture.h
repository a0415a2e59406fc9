// The run data tests' machine: a fresh directory of the test's own and a machine on simulated
// time at a given clock, with the run data module and the screen hooks set up; record() ends
// a run as the acquisition cycle does.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/mainscreen.h"
#include "host/machine.h"
#include "rundata/rundata.h"
#include "state/acq_state.h"
#include "tests/common/run_dir.h"

class RundataTest : public testing::Test {
  protected:
    RunDir run_dir;
    const std::filesystem::path& dir = run_dir.path;

    void start(const std::string& clock) {
        HostConfig cfg;
        cfg.headless = true;
        cfg.script = (dir / "empty.txt").string();
        std::ofstream(cfg.script).close();
        cfg.clock = clock;
        host_start(cfg);
        rundata_init();
        main_screen_init();
        acq = AcqState{};
    }

    void SetUp() override {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        run_dir.enter("pelkora_" + std::string(test->test_suite_name()) + "_" +
                      std::to_string(getpid()) + "_" + test->name());
        start("1995-01-05 14:05:09");
    }

    void TearDown() override { run_dir.leave(); }

    void record(int16_t volts, int32_t count, int32_t hundredths) {
        ++acq.runs_done;
        acq.high_voltage = volts;
        acq.gross_count = count;
        acq.elapsed_time = hundredths;
        log_run();
    }
};
