// A directory of the test's own for the run data it records: made empty and entered at set-up;
// at tear-down the run data file is closed, and the directory left and removed.
#pragma once
#include <cstdio>
#include <filesystem>
#include <string>

#include "rundata/rundata.h"
#include "state/acq_state.h"

struct RunDir {
    std::filesystem::path path, old_cwd;

    void enter(const std::string& name) {
        old_cwd = std::filesystem::current_path();
        path = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        std::filesystem::current_path(path);
    }

    void leave() {
        if (acq.run_file) std::fclose(acq.run_file);
        acq.run_file = nullptr;
        rundata_init();
        std::filesystem::current_path(old_cwd);
        std::filesystem::remove_all(path);
    }
};
