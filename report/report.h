// The report of a saved run file (pelkora --report FILE.tsv [--plot OUT]): reads every run of
// the file (also one appended to several times), prints the analyses that apply as plain text,
// one figure a line with its unit, and draws the plot view's figure to SVG, PNG or PDF through
// cairo. No window, no counter; the file is only read.
//
// Sections: reading · text · figure · the command
#pragma once
#include <string>
#include <vector>

#include "analysis/analysis.h"

// ---- reading ------------------------------------------------------------------------------

// Every run of a run data file, in file order. False, with a message naming the file (and the
// line, for a line that is not a run), when the file cannot be read or holds such a line.
bool report_read(const std::string& path, std::vector<AnRun>& runs, std::string& error);

// ---- text ---------------------------------------------------------------------------------

// The analyses that apply, as the report prints them: "Operating voltage: 950 V",
// "Plateau slope: 4.2 %/100 V", "Half-life: 152.8 ± 4.1 s", "Verdict: consistent with Poisson
// statistics" ...
std::string report_text(const std::string& name, const AnAnalysis& analysis);

// ---- figure -------------------------------------------------------------------------------

constexpr double REPORT_FIGURE_WIDTH = 480;  // points (1/72 inch): 169 mm
constexpr double REPORT_FIGURE_HEIGHT = 300; // 106 mm
constexpr double REPORT_PNG_DPI = 300;       // a PNG is 2000 x 1250 pixels

// The format a figure's file name asks for: "svg", "png", "pdf", or "" for none of them.
const char* report_figure_format(const std::string& path);

// Draws the plot view's figure: the plateau curve with its marks, or the rate against time with
// the mean, its band and the fitted decay. False with a message when it cannot be written.
bool report_figure(const AnAnalysis& analysis, const std::string& path, std::string& error);

// ---- the command --------------------------------------------------------------------------

// --report FILE [--plot OUT]: the text on standard output, messages on standard error.
// Returns the exit status: 0, or 2 when the file cannot be read, a line is not a run, or the
// text or the figure cannot be written.
int report_main(const std::string& path, const std::string& plot);
