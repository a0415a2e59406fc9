// The Rate view (view mode 6): the count rate against the time of day, one point per reading
// (rundata/rates.h) in the rate unit chosen, with the sqrt(N) error band of a sliding window of
// readings, the run boundaries as dashed vertical lines and the mean rate of the current run in
// the caption. It shows the last ten minutes, scrolling, and is redrawn at each reading.
//
// Sections: view · what it shows
#pragma once
#include <cstdint>

#include "views/chart.h"

// ---- view ---------------------------------------------------------------------------------

constexpr const char* RATE_VIEW_WAITING = "Waiting for the first count";
constexpr int64_t RATE_VIEW_SPAN_MS = 600000;    // the time shown once it is full: ten minutes
constexpr int64_t RATE_VIEW_MIN_SPAN_MS = 60000; // the time axis is at least a minute long

void rate_view_init();   // registers the redraw with the acquisition cycle
void show_rate_view();   // View > Rate: view_mode 6; leaves the pointer hidden
void redraw_rate_view(); // the view shown, if it is 6, from the readings now held
void draw_rate_view();   // the drawing alone

// ---- what it shows ------------------------------------------------------------------------

// The readings from `first` to the last, on a time axis of session seconds from t_lo to t_hi,
// in the plot `chart` (its x axis has no ticks of its own: the time of day's are drawn apart,
// every `tick_s` seconds).
struct RateViewFrame {
    int first = 0;
    double t_lo = 0, t_hi = 1;
    int tick_s = 60;
    Chart chart;
};
RateViewFrame rate_view_frame(); // of the readings now held (at least one)
// The caption: the mean rate of the last reading's count with its error, "Mean 512.3 ± 7.2 cps
// over 25.00 s" (± in the screen's character set).
void rate_view_caption(char* out, int size);
// A time of day in seconds (taken modulo a day) as a tick label: "14:05", or "14:05:30" when
// the ticks are less than a minute apart.
void rate_view_time_label(double tod_s, int tick_s, char* out, int size);
