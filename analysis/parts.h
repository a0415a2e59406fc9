// The pieces of the analysis that the whole analysis and its form one run at a time share, so
// that both give the same figures: the rows of the decay fit, the histogram's bins, and the
// steps of the whole analysis after the runs are summed. Inside analysis/ only.
#pragma once
#include <cstdio>
#include <span>
#include <vector>

#include "analysis/analysis.h"

namespace an_parts {

// ---- decay --------------------------------------------------------------------------------

// The rows of the decay fit: groups of successive runs with their summed counts, corrected
// counts and counting times. A group of one run has its curve's mean exactly; a larger group
// from the mean and variance of its counting instants.
struct DecayRows {
    std::vector<double> y, c, e;   // measured counts, corrected counts, counting time
    std::vector<double> t, e1;     // one run: its start and length
    std::vector<double> mean, var; // a group: the mean and variance of its counting instants
    std::vector<char> single;
    double dead_time = 0;
    size_t per = 0;     // runs a group, as the rows stand
    size_t grouped = 0; // runs of the series the rows hold

    size_t size() const { return y.size(); }
    void clear();
    // Brings the rows up to the series. A series that extends the one grouped before (the same
    // runs first) keeps its full groups and groups only the rest: the rows are then the same
    // as the series grouped afresh.
    void group(std::span<const AnSeriesPoint> series);
    // The mean of e^(-lambda t) over row j's counting times, and its derivative in ln lambda.
    void shape(size_t j, double lam, double& g, double& dg) const;
    double measured(size_t j, double rate) const; // the measured counts a true rate gives
    double weight(size_t j, double rate) const;   // of row j's corrected rate at a true rate
};

// The decay found and fitted in the rows of a series that spans span seconds.
void decay_from_rows(const DecayRows& rows, double span, AnDecay& decay);

// ---- histogram ----------------------------------------------------------------------------

// The bins (rates or counts, lower edge, width, number) for n values from vmin to vmax, with
// no value counted yet.
void histogram_bins(bool rates, double vmin, double vmax, size_t n, const AnStatistics& stats,
                    AnHistogram& histogram);
int histogram_bin(const AnHistogram& histogram, double value); // the bin a value falls in
// The Poisson expectation of each bin for n values, and the tallest bar and expectation.
void histogram_expect(size_t n, const AnStatistics& stats, AnHistogram& histogram);

// ---- the whole analysis -------------------------------------------------------------------

extern const char* const NO_RUNS;
extern const char* const ALL_LEFT_OUT;
extern const char* const PLATEAU_VOLTAGES;
extern const char* const NO_PLATEAU;
extern const char* const STATS_RUNS;
extern const char* const DECAY_RUNS;
extern const char* const NO_DECAY;
extern const char* const NOTHING_COUNTED; // why a series is not testable

// The voltage with the most runs; of equals, the one the latest run was at, else the lowest,
// passing over the voltages from a breakdown on.
int series_voltage(std::span<const AnRun> runs, const std::vector<AnPoint>& points,
                   const AnPlateau& plateau);
// Judges a decaying series about its fitted curve.
void statistics_about_decay(const AnAnalysis& an, AnStatistics& stats);
void decay_notes(AnAnalysis& an); // a found decay's assumptions and failures
// A run of a series at t on its time axis, its rate corrected for the dead time.
AnSeriesPoint series_point(const AnRun& run, double t, double dead_time);
// The series' mean and its Poisson deviation from its runs' sums (n and the counting times'
// range already set); false when no run counted anything, the verdict then not testable.
bool statistics_mean(AnStatistics& stats, double count_sum, double time_sum, double inverse_times);
// The chi-square's degrees of freedom, probabilities and verdict.
void judge(AnStatistics& stats, double chi2, int dof);

void add_note(AnAnalysis& an, const char* format, auto... values) {
    char text[320];
    std::snprintf(text, sizeof text, format, values...);
    an.notes.emplace_back(text);
}

// Every figure of an analysis cleared but its series, the dead time set.
void reset(AnAnalysis& an, double dead_time);
// The note of runs left out; with no run to analyse, the missing texts, and false.
bool runs_part(AnAnalysis& an);
// The plateau from the points (the plot, the voltages, the plateau and its note).
void plateau_part(AnAnalysis& an);
// With no decay found, what the decay's missing text says: no decay, or a fall without a
// half-life.
void decay_missing(AnAnalysis& an);
// What closes an analysis: a decaying series judged about its curve, the decay's notes and
// the note of the dead time used.
void closing_part(AnAnalysis& an);

} // namespace an_parts
