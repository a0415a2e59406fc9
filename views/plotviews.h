// The Plot and Statistics views (VIEW_PLOT, VIEW_STATISTICS): every run of the session analysed and
// drawn in the display area. Plot: with several voltages the plateau curve, rate against
// voltage with its errors, the plateau and the operating voltage marked; with one voltage the
// rate against time with its mean and a band of one standard deviation, or with the fitted
// decay. Both are redrawn at each end of count, never every second; the runs are analysed once
// per new run, and a long series is drawn from columns kept between redraws.
//
// Sections: views · the session's runs
#pragma once
#include <span>

#include "analysis/analysis.h"
#include "views/chart.h"

// ---- views --------------------------------------------------------------------------------

void plot_views_init();      // registers the redraw with the acquisition cycle; no runs seen
void show_plot_view();       // View > Plot: VIEW_PLOT; leaves the pointer hidden
void show_statistics_view(); // View > Statistics: VIEW_STATISTICS; leaves the pointer hidden
void redraw_analysis_view(); // the view shown, if Plot or Statistics, from the runs now recorded
void draw_plot_view(const AnAnalysis& analysis);       // the drawing alone
void draw_statistics_view(const AnAnalysis& analysis); // the drawing alone
// Where the Plot view draws its axes, and the Statistics view its histogram, for an analysis.
Chart plot_view_chart(const AnAnalysis& analysis, AnPlotAxes* axes = nullptr);
Chart histogram_chart(const AnAnalysis& analysis);

// ---- the session's runs -------------------------------------------------------------------

// The run history as the report reads a saved file: each row parsed as written. Rows recorded
// since the last call are added; a New starts the list afresh.
std::span<const AnRun> session_runs();
const AnAnalysis& session_analysis(); // of session_runs(), analysed again when they changed
