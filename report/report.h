// The report of saved run files (pelkora --report FILE.tsv|- ... [--format text|json]
// [--dead-time SECONDS] [--plot OUT ...]): reads every run of each file (also one appended to
// several times), prints the analyses that apply as plain text, one figure a line with its unit,
// or as one JSON object a file, and draws the plot view's figure to SVG, PNG or PDF through
// cairo. No window, no counter; the files are only read.
//
// Sections: reading · text · JSON · figure · the command
#pragma once
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "analysis/analysis.h"

// ---- reading ------------------------------------------------------------------------------

// A run row is under a hundred bytes; a longer line is not one (and a file of no line ends, such
// as /dev/zero, is refused at its first line instead of being read whole).
constexpr size_t REPORT_LINE_MAX = 1024;

// Every run of a run data file, in file order, read a line at a time: "-" is standard input.
// A UTF-8 byte-order mark is skipped; lines end in LF, CR LF or CR alone. False, with a message
// naming the file (and the line, for a line that is not a run), when the file cannot be read or
// holds such a line.
bool report_read(const std::string& path, std::vector<AnRun>& runs, std::string& error);
// The same from an open stream; name is what messages call it.
bool report_read_stream(std::FILE* f, const std::string& name, std::vector<AnRun>& runs,
                        std::string& error);

// ---- text ---------------------------------------------------------------------------------

// The analyses that apply, as the report prints them: "Operating voltage: 950 V",
// "Plateau slope: 4.2 %/100 V", "Half-life: 152.8 ± 4.1 s", "Verdict: consistent with Poisson
// statistics" ...
std::string report_text(const std::string& name, const AnAnalysis& analysis);

// ---- JSON ---------------------------------------------------------------------------------

// The same analyses as one JSON object on one line (with its line end), numbers at full
// precision, an analysis that does not apply null; the keys are the manual's.
std::string report_json(const std::string& name, const AnAnalysis& analysis);

// ---- figure -------------------------------------------------------------------------------

constexpr double REPORT_FIGURE_WIDTH = 480; // points (1/72 inch): 169 mm
constexpr double REPORT_PNG_DPI = 300;      // a PNG is 2000 pixels wide

// What the figure's title says besides what was analysed: the file's name and when its first
// run began.
struct ReportFigureTitle {
    std::string file;       // as the report names it; "" for none
    double first_start = 0; // AnRun::start of the first run with a start
    bool first_start_known = false;
};
ReportFigureTitle report_figure_title(const std::string& name, std::span<const AnRun> runs);

// The title's three lines: what was analysed ("Plateau: rate against voltage"), the file, its
// runs and the first run's date ("ramp.tsv · 21 runs at 21 voltages · first run Thu Jan 05 1995
// 10:00 am"), and the line of figures.
struct ReportFigureHeading {
    std::string what, about, figures;
};
ReportFigureHeading report_figure_heading(const AnAnalysis& analysis,
                                          const ReportFigureTitle& title);

// A panel of the figure: its frame in points from the top left corner, and the axes drawn on it.
// The axes' ends lie pad_x and REPORT_FIGURE_PAD inside the frame, so no point or error bar is
// cut at it.
constexpr double REPORT_FIGURE_PAD = 7;
struct ReportFigurePanel {
    double left = 0, top = 0, right = 0, bottom = 0;
    AnAxis x, y;
    bool log_y = false;               // y is log10 of the rate: a decay's second panel
    double pad_x = REPORT_FIGURE_PAD; // more for a histogram of counts: half a count
};

// Where everything lies: the title at the top, the main panel (the plateau curve, or the rate
// against time), a legend under it, and for a series a second panel — the histogram of its counts
// with their Poisson expectation, or for a decay the rates on a logarithmic axis — then the notes.
struct ReportFigureLayout {
    double height = 0; // points; the width is REPORT_FIGURE_WIDTH
    AnPlotAxes axes;   // of the main panel
    ReportFigurePanel main;
    bool second = false;
    ReportFigurePanel lower;
    double legend_y = 0, notes_y = 0; // the legend's and the notes' first baseline
};
ReportFigureLayout report_figure_layout(const AnAnalysis& analysis);

// The format a figure's file name asks for: "svg", "png", "pdf", or "" for none of them.
const char* report_figure_format(const std::string& path);

// Draws the figure of report_figure_layout. False with a message when it cannot be written.
bool report_figure(const AnAnalysis& analysis, const std::string& path, std::string& error,
                   const ReportFigureTitle& title = {});

// ---- the command --------------------------------------------------------------------------

struct ReportRequest {
    std::vector<std::string> files; // in order; "-" is standard input
    std::vector<std::string> plots; // none, or one figure for each file
    bool json = false;
    double dead_time = 0; // seconds
};

// --report: each file's text (or JSON line) on standard output in order, messages on standard
// error. A file that cannot be reported on is named and passed over; the others are reported.
// Returns the exit status: 0, or 2 when a file cannot be read, a line is not a run, the dead
// time is too long for a run, or the text or a figure cannot be written.
int report_main(const ReportRequest& request);
