// What the run data files share among themselves.
#pragma once
#include <string>
#include <sys/types.h>

#include "rundata/rundata.h"

// Written by the run data module only. Offsets are in the open run data file.
struct RundataState {
    RunRow rows[RUN_ROWS] = {};
    char last_saved[72] = ""; // 64 typed characters and ".tsv"
    bool tmp_is_ours = false; // "raddata.tmp" holds this session's runs
    off_t on_disk = 0;        // bytes of it that are on the disk, whole rows only
    off_t earlier = 0;        // bytes of an earlier session's rows at its start (kept file)
    bool continued = false;   // the open file is an earlier session's, kept (it may be empty)
    off_t rows_from = 0;      // where this session's rows begin
    std::string pending;      // header and rows not yet on the disk, in order
    std::string notice;       // what the run data file's set-up tells at the next row
    int lock_fd = -1;         // the directory's lock, held until the program ends
};
extern RundataState rd;

std::string run_file_header(); // the header line of a new run data file

// Writes the pending rows after those on the disk in one write and syncs them; true when
// nothing is pending any more. On failure the file is cut back to its whole rows.
bool run_file_write_pending();
// Bytes [from, end) of the open run data file into text (host signals are answered).
bool run_file_read(off_t from, std::string& text);
