// Run data recording: the temporary run data file "raddata.tmp", the run table's ten rows,
// the run history of the session, saving (move, overlay, append), printing, the file-name check
// of the save, and the lock that lets one session at a time record in a directory.
//
// No run is lost or written twice: a row reaches the file whole or not at all (a row that
// did not fit is written with the next one), a save puts every run in place or changes
// nothing, and a run data file left by an earlier session is never destroyed.
//
// Sections: texts · run data file · run rows · run history · saving and printing · file names ·
//           the lock
#pragma once
#include <cstdint>

#include "host/clock.h"

constexpr const char* RUN_FILE_NAME = "raddata.tmp";
constexpr const char* RUN_OLD_LOCK_NAME = "raddata.lck"; // an earlier version's lock file
constexpr const char* RUN_FILE_HEADER_FORMAT = "%s\t%s\t%s\t%s\t%s\t%s\r\n";
constexpr const char* RUN_FILE_ROW_FORMAT = "%-4d\t%-6d\t%-7ld\t%-6.2f\t%s\t%s\r\n";

// ---- texts --------------------------------------------------------------------------------

void time_of_day_text(char* out, int size); // "2:05:09 pm" from the local time
void date_text(char* out, int size);        // "Thu Jan 05 1995"

// ---- run data file ------------------------------------------------------------------------

void rundata_init(); // fresh state: rows empty, no last saved file, no lock (tests, start-up)
// Opens "raddata.tmp" with its header; acq.run_file is the result. A file of an earlier
// session is first moved to "raddata-N.tmp", or, when it cannot be moved, continued.
void create_run_file();
void log_run(); // the run just finished: a row in the file, one in the table
void log_run(const HostDateTime& ended); // a run that ended then, recorded only now
// Whether there are runs not yet saved: a run data file open, rows the disk refused that wait
// for one, or a run that waits for Serial ReLink to read its values. Leaving and New ask
// before they go.
bool runs_unsaved();
// Closes "raddata.tmp" and deletes it (the rows of an earlier session in it stay); none open.
void discard_run_file();

// ---- run rows -----------------------------------------------------------------------------

constexpr int RUN_ROWS = 10;
struct RunRow {
    char run[10], voltage[10], count[12], elapsed[15], time_of_day[20]; // count: any 32-bit value
};
const RunRow& run_row(int i); // row 0 is the oldest run shown
void draw_run_rows();         // into the run table of a digital view
void clear_run_rows();

// ---- run history --------------------------------------------------------------------------

// Every run recorded since start-up or New, as its row was written, for the views that look at
// the whole session (the run table shows only the last ten). When RUN_HISTORY_MAX runs are held,
// the oldest RUN_HISTORY_DROP give way to the next.
constexpr int RUN_HISTORY_MAX = 65536;
constexpr int RUN_HISTORY_DROP = 4096;
struct HistoryRun {
    int32_t run, volts, count; // as written: runs_done, high_voltage, gross_count
    int32_t elapsed;           // hundredths of a second
    char time_of_day[16], date[20];
};
// log_run's row: the values of acq and the time of day and date it wrote.
void history_add(const char* time_of_day, const char* date);
void history_clear();                              // New, and rundata_init
int history_size();                                // runs held
const HistoryRun& history_run(int i);              // 0 the oldest held
void history_row_text(int i, char* out, int size); // its row as written, without the line end
uint32_t history_generation(); // changes whenever runs leave (New, or the oldest giving way)

// ---- saving and printing ------------------------------------------------------------------

// 1 when the runs were saved; otherwise they are still unsaved and open. A run that waits for
// Serial ReLink is not among them: it stays unsaved, and the operator is told so.
int save_runs();
constexpr const char* MSG_RUN_WAITS =
    "Run %d waits for Serial ReLink: its final values could not be read.";
constexpr const char* MSG_RUN_STILL_WAITS =
    "Run %d still waits for Serial ReLink, which records it in a new run file.";
// "Save Data to Disk?": 1 Yes; 0 No, after which the run data file is discarded; -1 when it
// was cancelled (Esc, or the window's close button) and nothing changed.
int ask_save_runs();
int ask_file_exists();            // 1 Overlay, 2 Append, 0 Cancel
int save_name_dialog(char* name); // 1 with the name (at most 64 characters), 0 cancelled
void print_runs();
const char* last_saved_file();

// ---- file names ---------------------------------------------------------------------------

// 1 for a valid name, or -1..-7 selecting a message of file_name_message.
int check_file_name(const char* name);
const char* file_name_message(int code);

// ---- the lock -----------------------------------------------------------------------------

// Locks the current directory itself for this session's recording until the program ends, and
// then finishes what an interrupted save left: 1, or 0 when another session holds it or the
// directory cannot be locked, run_dir_lock_message saying which.
int run_dir_lock();
const char* run_dir_lock_message();
constexpr const char* RUN_DIR_LOCKED = "Another session is recording in this directory.";
