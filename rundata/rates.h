// The readings of the count rate: what the acquisition cycle reads from the counter each second
// while it counts (and once more when a count ends), kept for the Rate view and appended to the
// rate log of --rate-log. Nothing of this enters the run data file.
//
// The readings are a ring of RATE_READINGS_MAX, an hour of counting, allocated once: the oldest
// reading gives way to the next, so memory stays the same however long the program counts.
// File New empties it. The rate log gets one tab-separated line per reading, each written in
// one piece after the lines already on the disk and synced, so a kill loses at most the reading
// being written and a line is in the file whole or not at all.
//
// Sections: readings · sliding window · the rate log
#pragma once
#include <cstdint>

#include "host/clock.h"

// ---- readings -----------------------------------------------------------------------------

constexpr int RATE_READINGS_MAX = 3600;

struct RateReading {
    int64_t ms;        // session time of the reading, milliseconds
    HostDateTime when; // the local date and time it was read
    int32_t run;       // the run it belongs to: the number its count is recorded under
    int16_t volts;
    int32_t elapsed; // hundredths of a second
    int32_t counts, cps, cpm;
    bool count_start; // the first reading of a count: a run boundary lies before it
};

// Takes the counter's values now in the acquisition state as a reading: kept, and written to
// the rate log when one is open. A reading equal to the last one (the same count, elapsed time
// and counts: the counter stopped in between) is not taken again; false then.
bool rate_reading_take();
void rate_readings_clear();             // New: no readings
int rate_readings_count();              // readings held
const RateReading& rate_reading(int i); // 0 the oldest held
int rate_readings_since(int64_t ms);    // the index of the first reading at or after ms
int rate_readings_capacity();           // the ring's allocated size (RATE_READINGS_MAX)

// ---- sliding window -----------------------------------------------------------------------

constexpr int RATE_WINDOW = 10; // readings

// The counts and the counting time of the last RATE_WINDOW readings up to reading i, within its
// count (a window reaching past the count's first reading starts at the count's start); the
// rate is counts / seconds with the error sqrt(counts) / seconds.
struct RateWindow {
    double counts = 0, seconds = 0;
    double rate() const { return seconds > 0 ? counts / seconds : 0; }
    double error() const;
};
RateWindow rate_window(int i);

// ---- the rate log -------------------------------------------------------------------------

constexpr const char* RATE_LOG_HEADER = "Time\tRun\tElapsed (s)\tCounts\tRate (cps)\n";
constexpr const char* MSG_RATE_LOG_WRITE = "Error writing the rate log.";

// Opens FILE for the readings: created with its header line when it does not exist or is
// empty, otherwise appended to (on a line of its own). False, with the reason on standard
// error and in an error window, when it cannot be opened or is no regular file.
bool rate_log_open(const char* path);
void rate_log_close();
bool rate_log_is_open();
// A reading's line: "2027-01-02T16:55:53.120+01:00\t3\t12.00\t6011\t498\n".
void rate_log_line(const RateReading& r, char* out, int size);
