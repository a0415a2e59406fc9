// What the run data files share among themselves.
#pragma once
#include "rundata/rundata.h"

// Written by the run data module only.
struct RundataState {
    RunRow rows[RUN_ROWS] = {};
    char last_saved[72] = "";      // 64 typed characters and ".tsv"
    bool tmp_is_ours = false;      // "raddata.tmp" was created by this session
    bool rows_left_in_tmp = false; // a save was abandoned after the file was closed
};
extern RundataState rd;

bool run_file_sync(); // flushes the run data file to the disk; false on failure
