// What a voltage ramp or a series of counts means: rates with their counting errors, the
// Geiger plateau (threshold, plateau, slope, breakdown, operating voltage), the counting
// statistics of repeated runs at one voltage, the decay of a falling series, and what a view
// or a figure needs to draw them (histogram, axis ticks, the line of figures). Pure functions
// on runs: no drawing, no files, no clock. The Plot and Statistics views and the report share
// it, so the screen and the report always say the same.
//
// Sections: runs · rates · plateau · counting statistics · decay · the whole analysis ·
//           histogram · axes · texts
#pragma once
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ---- runs ---------------------------------------------------------------------------------

// One recorded run, as a row of the run data file gives it.
struct AnRun {
    int run = 0;              // run number as written
    int volts = 0;            // high voltage
    int64_t count = 0;        // counts
    double elapsed = 0;       // counting time in seconds
    double start = 0;         // when counting began: seconds since 1970-01-01 00:00 local time
    bool start_known = false; // the row had a time of day and a date
};

constexpr int64_t AN_COUNT_MAX = 4294967295;   // a count a row can hold
constexpr double AN_ELAPSED_MAX = 42949672.95; // seconds
constexpr double AN_ELAPSED_MIN = 0.005;       // shorter is written as 0.00

// The header line of a run data file (without its line end); an appended file has several.
constexpr std::string_view AN_RUN_FILE_HEADER = "Run\tVoltage\tCount\tElapsed\tTime Of Day\tDate";

enum AnRowKind { AN_ROW_RUN, AN_ROW_HEADER, AN_ROW_BLANK, AN_ROW_BAD };

// Reads one line of a run data file, with or without its CR LF or LF: a run written as
// "%-4d\t%-6d\t%-7ld\t%-6.2f\t%s\t%s" (run, voltage, count, elapsed, "2:05:09 pm",
// "Thu Jan 05 1995"), the header, or a blank line. The start is the row's date and time of day
// (when counting ended) minus the elapsed time; a row with empty time and date fields, or with
// none, is a run whose start is not known. On AN_ROW_BAD, why (when given) says what is wrong.
AnRowKind an_parse_row(std::string_view line, AnRun& run, const char** why = nullptr);

bool an_parse_time_of_day(std::string_view text, int& seconds); // "2:05:09 pm" -> 50709
bool an_parse_date(std::string_view text, int64_t& days);       // "Thu Jan 05 1995" -> 9135

// ---- rates --------------------------------------------------------------------------------

// A run whose counting time is zero says nothing about a rate: every analysis leaves it out.
inline bool an_usable(const AnRun& run) {
    return run.elapsed >= AN_ELAPSED_MIN && run.elapsed <= AN_ELAPSED_MAX && run.count >= 0 &&
           run.count <= AN_COUNT_MAX;
}
// Counts per second (0 for an unusable run), and its standard error sqrt(count) / elapsed.
inline double an_rate(const AnRun& run) {
    return an_usable(run) ? static_cast<double>(run.count) / run.elapsed : 0.0;
}
inline double an_rate_error(const AnRun& run) {
    return an_usable(run) ? std::sqrt(static_cast<double>(run.count)) / run.elapsed : 0.0;
}

// A counter that is dead for tau seconds after each count (non-paralysable) records m counts per
// second where n arrive: n = m / (1 - m tau). The factor 1 / (1 - m tau) (1 without a dead time);
// 0 when m tau >= 1, which no true rate can give.
inline double an_dead_factor(double measured_rate, double dead_time) {
    if (!(dead_time > 0)) return 1.0;
    double lost = measured_rate * dead_time;
    return lost < 1 ? 1.0 / (1.0 - lost) : 0.0;
}

// ---- plateau ------------------------------------------------------------------------------

// The runs at one voltage taken together: counts and counting times summed.
struct AnPoint {
    int volts = 0;
    int runs = 0;
    int64_t count = 0;
    double elapsed = 0;
    double rate = 0;  // count / elapsed, counts per second (corrected for the dead time)
    double error = 0; // sqrt(count) / elapsed (corrected: times the dead-time factor squared)
};

// The runs' voltages in ascending order, one point each (unusable runs left out); with a dead
// time each point's rate and error are corrected (a run that the dead time cannot explain,
// m tau >= 1, is the caller's to refuse first).
void an_voltage_points(std::span<const AnRun> runs, std::vector<AnPoint>& points,
                       double dead_time = 0);

constexpr int AN_PLATEAU_MIN_VOLTAGES = 3;

struct AnPlateau {
    bool found = false;
    double threshold_v = 0;      // starting voltage: the lowest voltage of the rise to the plateau
    bool threshold_seen = false; // a silent voltage was measured below it (else it lies lower)
    double first_v = 0, last_v = 0; // the plateau's first and last voltage
    int first = 0, last = 0;        // their indices in the points
    int outliers = 0;               // single noisy points inside, left out of the fit
    double slope_pct = 0;           // plateau slope, % of the rate at first_v per 100 V
    double slope_error_pct = 0;     // its standard error
    double line_rate = 0;           // the fitted plateau line: rate at first_v, counts per second
    double line_slope = 0;          // and its rise, counts per second per volt
    double operating_v = 0;         // one third of the way up the plateau
    double operating_rate = 0;      // the line at the operating voltage, and its standard error
    double operating_rate_error = 0;
    bool breakdown = false; // the rate runs away above the plateau
    double breakdown_v = 0; // the first voltage of the runaway
    // The plateau reaches the ramp's last voltage: the rate has not left it yet, so last_v is
    // where the ramp stands, not the plateau's end, and operating_v is provisional.
    bool end_reached = true;
    double chi2 = 0; // of the plateau line about its points, with their counting errors
    int dof = 0;     // its points used - 2
};

// Finds the plateau in points at three or more voltages. found is false when no three
// successive voltages level off (too few voltages, a ramp still on the rise, noise only).
void an_plateau(std::span<const AnPoint> points, AnPlateau& plateau);
double an_plateau_line(const AnPlateau& plateau, double volts); // the plateau line's rate

// ---- counting statistics ------------------------------------------------------------------

// One run of a series at one voltage, on the series' own time axis.
struct AnSeriesPoint {
    int run = 0;       // run number as written
    int64_t count = 0; // counts
    double elapsed = 0;
    double t = 0;           // start, seconds after the series' first start (or the counting time
                            // before the run when start times are not known)
    double mid = 0;         // t + elapsed / 2: where a view plots the run's rate
    double rate = 0;        // counts per second, corrected for the dead time
    double error = 0;       // its standard error: sqrt(count) / elapsed times dead_factor squared
    double dead_factor = 1; // 1 / (1 - m tau): corrected = count * dead_factor
};

// AN_NOT_TESTABLE: no run counted anything, so there is no spread to compare (the
// statistics' not_testable says why).
enum AnVerdict { AN_POISSON, AN_MORE_SPREAD, AN_LESS_SPREAD, AN_NOT_TESTABLE };

struct AnStatistics {
    int n = 0;               // runs
    bool equal_times = true; // every counting time the same: the figures are counts; else rates
    double time_min = 0, time_max = 0; // counting times, seconds
    double mean = 0;                   // counts (equal times) or counts per second (summed)
    double sd = 0;                     // sample standard deviation, n - 1 in the denominator
    double poisson_sd = 0; // what Poisson statistics expect: sqrt(mean) (in rates, pooled)
    double sem = 0;        // standard error of the pooled mean, each run weighed by its time
                           // (sd / sqrt(n) when the times are equal)
    // sum over runs of (count - expected)^2 / expected, expected = the mean rate (or the fitted
    // decay, when about_decay) times the run's own counting time
    double chi2 = 0;
    int dof = 0;                    // n - 1 (n - parameters of the decay when about_decay)
    double p_below = 0;             // probability of a chi-square this small or smaller
    double p_above = 0;             // of one this large or larger
    double p_two_tailed = 0;        // 2 * min(p_below, p_above), at most 1
    AnVerdict verdict = AN_POISSON; // at the 5 % level, both tails
    bool about_decay = false;      // chi2, dof and verdict are about the fitted decay, not the mean
    const char* not_testable = ""; // with AN_NOT_TESTABLE: why ("no run counted anything")
};

constexpr double AN_VERDICT_LEVEL = 0.05;

// Statistics of a series about its mean; with fewer than two runs only n and the mean are
// filled in. an_analyse judges a decaying series about its fitted decay instead.
void an_statistics(std::span<const AnSeriesPoint> series, AnStatistics& stats);
// "consistent with Poisson statistics", "more spread than Poisson", "less spread than Poisson",
// "not testable"
const char* an_verdict_text(AnVerdict verdict);
// The whole verdict as the report and the view print it: the above, with " about the fitted
// decay" when so judged, and for a verdict that cannot be tested its reason after ": ".
std::string an_verdict_line(const AnStatistics& stats);

// ---- decay --------------------------------------------------------------------------------

constexpr int AN_DECAY_MIN_RUNS = 5;
constexpr int AN_DECAY_MAX_COMPONENTS = 2;
constexpr double AN_DECAY_LEVEL = 0.001; // decays, second components and improbable fits

// One exponential of a decay: A e^(-lambda t).
struct AnDecayComponent {
    double a = 0, a_error = 0;                 // A: its rate at t = 0, counts per second
    double lambda = 0, lambda_error = 0;       // decay constant, per second
    double half_life = 0, half_life_error = 0; // ln 2 / lambda, seconds
};

// rate(t) = sum of A_k e^(-lambda_k t) + B on the series' time axis; each run's count is
// compared with the mean of that curve over its own counting time.
struct AnDecay {
    bool found = false; // a decay is found at the 0.1 % level and the fit holds
    // Not found, yet the rate falls at the 0.1 % level: the runs do not tell a decay from a
    // straight line, so no curve settles and there is no half-life to give.
    bool falls = false;
    // One or two components, the shortest half-life first. The figures just below repeat
    // the first (the only one, for a single decay).
    std::vector<AnDecayComponent> components;
    double a = 0, a_error = 0;
    double lambda = 0, lambda_error = 0;
    double half_life = 0, half_life_error = 0;
    double background = 0, background_error = 0; // B, counts per second
    double chi2 = 0;             // of the fit: rows' (count - expected)^2 / expected
    int dof = 0;                 // rows of the fit - parameters: runs, or groups in a long series
    double p_fit = 1;            // probability of a fit chi-square this large or larger
    double likelihood_ratio = 0; // 2 ln L(decay) / L(constant rate), the test that found it
    double dead_time = 0;        // the dead time the rates were corrected for, seconds
    bool improbable = false;     // p_fit below 0.1 %: the curve does not describe the runs
    bool background_negative = false; // B below zero beyond two standard errors
};

// Finds and fits the decay of a series (its rates already corrected for dead_time, which the
// fit uses for the Poisson errors of the measured counts).
void an_decay(std::span<const AnSeriesPoint> series, AnDecay& decay, double dead_time = 0);
double an_decay_rate(const AnDecay& decay, double t); // the fitted curve at t
// The fitted curve's mean over [t, t + elapsed].
double an_decay_mean_rate(const AnDecay& decay, double t, double elapsed);

// ---- the whole analysis -------------------------------------------------------------------

constexpr int AN_HISTOGRAM_BINS = 24; // at most

// The counts of a series in bins, with the number of runs Poisson statistics expect in each.
struct AnHistogram {
    int bins = 0;       // 0: nothing to show
    bool rates = false; // bins of counts per second (unequal counting times), else of counts
    double lo = 0;      // lower edge of the first bin (its first count, when counting counts)
    double width = 0;   // of each bin (whole counts when counting counts)
    int count[AN_HISTOGRAM_BINS] = {};
    double expected[AN_HISTOGRAM_BINS] = {};
    int max_count = 0;       // the tallest bar
    double max_expected = 0; // the highest expectation
};

// What the Plot view and the report's figure show.
enum AnPlot { AN_PLOT_NONE, AN_PLOT_PLATEAU, AN_PLOT_SERIES };

// Everything a view or the report needs, from all runs of a session or a file. Several
// voltages: the plateau curve; one voltage: the rate against time. Counting statistics and
// decay are taken at the voltage with the most runs (the only one, for a series). A missing
// text is "" when its analysis applies, else what is missing for it.
struct AnAnalysis {
    int runs = 0;         // usable runs
    int left_out = 0;     // runs left out: counting time under 0.005 s
    int voltages = 0;     // distinct voltages among them
    double dead_time = 0; // seconds every rate was corrected for (0: none)
    AnPlot plot = AN_PLOT_NONE;
    std::vector<AnPoint> points; // one per voltage, ascending
    AnPlateau plateau;
    int series_volts = 0;              // the voltage of the series below
    std::vector<AnSeriesPoint> series; // its runs, in the order given
    bool series_times_known = false;   // every run of it had a start time
    double series_rate = 0;            // its mean rate: summed counts over summed time
    double series_rate_sd = 0;         // the sample standard deviation of its runs' rates
    AnStatistics stats;
    AnDecay decay;
    AnHistogram histogram;
    const char* plot_missing = "";    // "No runs yet"
    const char* plateau_missing = ""; // fewer than three voltages, or no plateau found
    const char* stats_missing = "";   // no two runs at one voltage
    const char* decay_missing = "";   // too few runs, or no decay found
    // What the figures assume or where they may mislead, one sentence each, in the words the
    // report and the views show: runs left out, runs taken as back to back in a decay, a fit
    // that fails, a background below zero, the dead time used.
    std::vector<std::string> notes;
    bool assumed_back_to_back = false; // a decay over runs without start times
    // The dead time cannot explain a run (m tau >= 1): nothing is analysed, and error says which
    // run ("the dead time 0.01 s is too long for run 3 (1200 cps): m·tau is 12"), "" otherwise.
    std::string error;
};

// Analyses all runs, every rate first corrected for a non-paralysable dead time (seconds, 0 for
// none). False, with error set and nothing analysed, when the dead time is too long for a run.
// The result's vectors keep their storage from one call to the next, so a view that keeps one
// AnAnalysis does not build them anew at each end of count.
bool an_analyse(std::span<const AnRun> runs, AnAnalysis& analysis, double dead_time = 0);

// The same analysis made one run at a time, for a view that analyses at each end of count: what
// the runs add is kept in running sums between calls (per voltage: counts, times, the series'
// sums, the histogram's counts and the decay fit's groups of runs), so that a new run costs
// about the same at 32767 runs as at 1000. The plateau and the decay test and fit, which do
// not grow from sums, are made again from the kept points and groups when their runs changed.
struct AnAppendSums;
struct AnAppendState {
    AnAppendState();
    ~AnAppendState();
    AnAppendState(const AnAppendState&) = delete;
    AnAppendState& operator=(const AnAppendState&) = delete;
    void reset();          // forget every run: the next call analyses all runs afresh
    int full_analyses = 0; // calls that analysed all runs afresh
    std::unique_ptr<AnAppendSums> sums;
};

// The analysis of runs, as an_analyse gives it, where runs extend the runs of the last call
// with the same state (the same runs first, any number added). All runs are analysed afresh
// (an_analyse) on the first call, after reset, with another dead time, when the runs are not
// the last call's extended, and when a new run changes what the sums cannot carry (a run that
// starts before the first of its voltage, or one without a start time among runs with one; a
// dead time too long for a run).
bool an_analyse_append(std::span<const AnRun> runs, AnAppendState& state, AnAnalysis& analysis,
                       double dead_time = 0);

// Digits after the point that show value to at least three significant digits (at least
// min_decimals): 1.294 -> 3, 512.3 -> 1 with min_decimals 1.
int an_decimals(double value, int min_decimals = 0);

// A series to draw with at most max_points points: successive runs merged in groups of equal
// numbers of runs, each point their summed counts over their summed time, plotted at the mean of
// their counting times. A series that fits is copied as it is.
void an_series_for_plot(std::span<const AnSeriesPoint> series, int max_points,
                        std::vector<AnSeriesPoint>& points);

// ---- histogram ----------------------------------------------------------------------------

// Bins over the counts (or rates) and the Poisson expectation's likely range together; as many
// as Sturges' rule gives for the runs (ceil(log2 n) + 1), or the nearest a nice width allows.
void an_histogram(std::span<const AnSeriesPoint> series, const AnStatistics& stats,
                  AnHistogram& histogram);
// Where bin i starts on a drawing's axis. A bin of whole counts holds lo + i w ... lo + (i + 1) w
// - 1 and stands from half a count below its first, so a bar of one count k spans k +- 1/2 and
// is centred on k; a bin of rates is its own interval. i = bins gives the last bin's right edge.
inline double an_histogram_bin_left(const AnHistogram& h, int i) {
    return h.lo + i * h.width - (h.rates ? 0 : 0.5);
}

// ---- axes ---------------------------------------------------------------------------------

// A linear axis with "nice" ticks (1, 2, 2.5 or 5 times a power of ten apart); lo and hi are the
// first and last tick and cover the data range asked for.
struct AnAxis {
    double lo = 0, hi = 1, step = 1;
    int ticks = 2;    // lo, lo + step, ..., hi
    int decimals = 0; // for the tick labels
};

AnAxis an_axis(double lo, double hi, int max_ticks);
double an_axis_tick(const AnAxis& axis, int i);                     // value of tick i
void an_axis_label(const AnAxis& axis, int i, char* out, int size); // its label, "950" or "0.5"

// The axes of the plot a view or the figure draws, so both look alike.
struct AnPlotAxes {
    AnAxis x, y;
    double time_unit = 1;     // seconds per unit of a time axis: 1, 60 or 3600
    const char* x_title = ""; // "Voltage (V)", "Time (s)", "Time (min)", "Time (h)"
    const char* y_title = ""; // "Rate (cps)"
    double y_clip = 0;        // rates above the y axis (a discharge) are drawn at its top
};

void an_plot_axes(const AnAnalysis& analysis, int max_x_ticks, int max_y_ticks, AnPlotAxes& axes);

// ---- texts --------------------------------------------------------------------------------

// The plot's line of figures: "Threshold 825 V  Plateau 875-1100 V  Slope 4.2 %/100 V
// Operating 950 V", or for a series "Mean 512.3 cps  SD 7.1 cps  Half-life 152.8 ± 4.1 s";
// the missing text when there is nothing to say. plus_minus is the caller's "±" in its own
// character set (CP437 0xF1 on the screen, UTF-8 in a figure).
void an_figures_line(const AnAnalysis& analysis, const char* plus_minus, char* out, int size);

// A value with its standard error to two significant digits of the error: "152.8 ± 4.1".
void an_format_value(double value, double error, const char* plus_minus, char* out, int size);
