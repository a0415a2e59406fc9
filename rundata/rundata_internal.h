// What the run data files share among themselves.
#pragma once
#include <string>
#include <vector>
#include <sys/types.h>

#include "rundata/rundata.h"

// Written by the run data module only. Offsets are in the open run data file.
struct RundataState {
    RunRow rows[RUN_ROWS] = {};
    char last_saved[72] = ""; // 64 typed characters and ".tsv"
    bool tmp_is_ours = false; // "raddata.tmp" holds this session's runs
    dev_t own_dev = 0;        // and is this file (a file put under the name meanwhile is not)
    ino_t own_ino = 0;
    off_t on_disk = 0;      // bytes of it that are on the disk, whole rows only
    off_t earlier = 0;      // bytes of an earlier session's rows at its start (kept file)
    bool continued = false; // the open file is an earlier session's, kept (it may be empty)
    off_t rows_from = 0;    // where this session's rows begin
    std::string pending;    // header and rows not yet on the disk, in order
    std::vector<std::string> notices; // what the run data file's set-up tells at the next row
    bool notice_blocks = false;       // a notice says that no run is recorded
    bool note_left = false;   // a save's note may stand after the rows (see run_file_note_save)
    int lock_fd = -1;         // the directory's lock, held until the program ends
    std::string lock_message; // why the directory could not be locked
};
extern RundataState rd;

std::string run_file_header(); // the header line of a new run data file

// Writes the pending rows after those on the disk in one write and syncs them; true when
// nothing is pending any more. On failure the file is cut back to its whole rows.
bool run_file_write_pending();
// Bytes [from, on_disk) of the open run data file into text (host signals are answered).
bool run_file_read(off_t from, std::string& text);

// Save's second chance for runs the disk refused: the run data file created where there is
// none, and the rows waiting written; true when every run is on the disk.
bool run_file_ready();
// Shows what the run data file's set-up has to tell, if anything; true when it said that no
// run is recorded (so "Error writing data file." would add nothing).
bool run_file_tell();
// Whether path names the open run data file itself, as a plain file (not a link to it).
bool run_file_is_own(const char* path);
// before + path + after, with only the path's last part where the whole would not fit a window.
std::string message_naming(const char* before, const std::string& path, const char* after);
// rename that never replaces: 0, or -1 with errno (EEXIST when the name is taken).
int rename_no_replace(const char* from, const char* to);

// A save that leaves "raddata.tmp" in place (Append, a copy to another file system) notes
// after its rows where they go: the target, where in it the rows begin, and the temporary
// written beside it. A start after an interruption finishes from the note (run_dir_lock).
constexpr const char* SAVE_NOTE = "#saving\t";
bool run_file_note_save(const std::string& target, off_t target_at, const std::string& temp);
void run_file_drop_note(); // the save failed: the note goes, the rows stay
