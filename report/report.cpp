// Reading a saved run file and the report's text.
#include "report/report.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// One line of the report.
void line(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Text beyond 255 bytes is cut, but the newline is added apart from it, so the next line still
// starts on its own. Ready-made messages are passed through "%s", so that a percent sign in them
// is not taken as a format.
void line(std::string& out, const char* format, ...) {
    char text[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    out += text;
    out += '\n';
}

// Rates to a sensible number of digits: "512.3", "7.12", "0.512".
int rate_decimals(double v) {
    // The sign is dropped first, so -7.12 gets two decimals like 7.12. The choice is made before
    // rounding: 9.999 still gets two and prints as "10.00".
    v = std::fabs(v);
    return v >= 10 ? 1 : v >= 1 ? 2 : 3;
}

// Writes the heading in any case; without a plateau the reason follows it and nothing else, as the
// other values then have no meaning.
void plateau_text(std::string& out, const AnAnalysis& an) {
    out += "\nPlateau\n";
    const AnPlateau& p = an.plateau;
    if (!p.found) {
        line(out, "%s", an.plateau_missing);
        return;
    }
    // Three cases: a threshold that was observed; one not observed but below the plateau's start,
    // where the lowest voltage already counts and is an upper bound; and no run below the plateau.
    // With the plateau from 850 V, a value of 700 prints "700 V or lower" and a value of 850
    // prints "below 850 V".
    if (p.threshold_seen)
        line(out, "Threshold: %.0f V", p.threshold_v);
    else if (p.threshold_v < p.first_v)
        line(out, "Threshold: %.0f V or lower (the first voltage counts)", p.threshold_v);
    else
        line(out, "Threshold: below %.0f V (the runs start on the plateau)", p.threshold_v);
    line(out, "Plateau start: %.0f V", p.first_v);
    line(out, "Plateau end: %.0f V", p.last_v);
    line(out, "Plateau length: %.0f V", p.last_v - p.first_v);
    line(out, "Plateau slope: %.1f %%/100 V", p.slope_pct);
    line(out, "Plateau slope error: %.1f %%/100 V", p.slope_error_pct);
    line(out, "Operating voltage: %.0f V", p.operating_v);
    char rate[64];
    an_format_value(p.operating_rate, p.operating_rate_error, "±", rate, sizeof rate);
    line(out, "Rate at operating voltage: %s cps", rate);
    if (p.outliers > 0) line(out, "Noisy points left out of the fit: %d", p.outliers);
    if (p.breakdown)
        line(out, "Breakdown: %.0f V", p.breakdown_v);
    else
        line(out, "Breakdown: not reached");
}

// A message in stats_missing stands for absent statistics; an empty one means that the values in
// stats can be printed.
void statistics_text(std::string& out, const AnAnalysis& an) {
    line(out, "\nCounting statistics at %d V", an.series_volts);
    const AnStatistics& s = an.stats;
    if (an.stats_missing[0]) {
        line(out, "%s", an.stats_missing);
        return;
    }
    line(out, "Runs: %d", s.n);
    // Runs of equal length are compared by their counts, where the expected spread is the square
    // root of the mean. Runs of different lengths are compared by rate, so the unit, the labels
    // and the decimals change together.
    const char* unit = s.equal_times ? "counts" : "cps";
    if (s.equal_times) {
        line(out, "Counting time: %.2f s", s.time_max);
        line(out, "Mean: %.1f counts", s.mean);
    } else {
        line(out, "Counting times: %.2f s to %.2f s", s.time_min, s.time_max);
        line(out, "Mean rate: %.*f cps", rate_decimals(s.mean) + 1, s.mean);
    }
    // Both standard deviations share this precision so that they can be compared by eye. For rates
    // it follows the Poisson value: 0.42 gives 3 + 1 = 4 decimals, and the standard error below
    // gets 5.
    int d = s.equal_times ? 1 : rate_decimals(s.poisson_sd) + 1;
    line(out, "Standard deviation: %.*f %s", d, s.sd, unit);
    if (s.equal_times)
        line(out, "Square root of the mean: %.*f %s", d, s.poisson_sd, unit);
    else
        line(out, "Poisson standard deviation: %.*f %s", d, s.poisson_sd, unit);
    line(out, "Standard error of the mean: %.*f %s", d + 1, s.sem, unit);
    line(out, "Chi-square: %.2f", s.chi2);
    line(out, "Degrees of freedom: %d", s.dof);
    line(out, "Probability (both tails): %.3g", s.p_two_tailed);
    line(out, "Verdict: %s", an_verdict_text(s.verdict));
}

// Follows the same pattern as plateau_text: heading, then either the reason for having no fit or
// the fitted values with their errors.
void decay_text(std::string& out, const AnAnalysis& an) {
    line(out, "\nDecay at %d V", an.series_volts);
    const AnDecay& d = an.decay;
    if (!d.found) {
        line(out, "%s", an.decay_missing);
        return;
    }
    // One buffer serves three values in turn, as line copies the text into out before the next one
    // is formatted.
    char text[96];
    an_format_value(d.half_life, d.half_life_error, "±", text, sizeof text);
    line(out, "Half-life: %s s", text);
    line(out, "Decay constant: %.4g ± %.2g 1/s", d.lambda, d.lambda_error);
    an_format_value(d.a, d.a_error, "±", text, sizeof text);
    line(out, "Initial rate above background: %s cps", text);
    an_format_value(d.background, d.background_error, "±", text, sizeof text);
    line(out, "Background: %s cps", text);
    line(out, "Fit chi-square: %.2f", d.chi2);
    line(out, "Fit degrees of freedom: %d", d.dof);
}

} // namespace

// Takes the whole file into memory, then splits it. An empty file is a success with no runs. After
// a bad line, runs still holds those read before it, so callers must go by the result.
bool report_read(const std::string& path, std::vector<AnRun>& runs, std::string& error) {
    runs.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
    // fread returns 0 both at the end and on an error, and only ferror tells them apart. It and
    // errno are read before fclose, which ends the stream and may change errno.
    bool failed = std::ferror(f);
    int why_errno = errno;
    std::fclose(f);
    if (failed) {
        error = "cannot read " + path + ": " + std::strerror(why_errno);
        return false;
    }
    size_t at = 0;
    for (int number = 1; at < text.size(); ++number) {
        size_t end = text.find('\n', at);
        // A last line without a newline counts too. For "a\nb" the rows are "a" and "b", and at
        // then becomes 4, past the size of 3, which ends the loop. A final newline adds no empty
        // row.
        if (end == std::string::npos) end = text.size();
        // The view points into text, which must stay unchanged while the rows are parsed.
        std::string_view row(text.data() + at, end - at);
        at = end + 1;
        AnRun run;
        const char* why = "";
        switch (an_parse_row(row, run, &why)) {
        case AN_ROW_RUN: runs.push_back(run); break;
        // Headers are skipped wherever they stand, so a file appended to several times, with a
        // header each time, reads as one list of runs.
        case AN_ROW_HEADER:
        case AN_ROW_BLANK: break;
        case AN_ROW_BAD:
            // number counts headers and blank lines as well, so it agrees with the line an editor
            // shows.
            error = path + ":" + std::to_string(number) + ": not a run: " + why;
            return false;
        }
    }
    return true;
}

std::string report_text(const std::string& name, const AnAnalysis& an) {
    std::string out;
    line(out, "Report on %s", name.c_str());
    line(out, "Runs: %d", an.runs);
    // Leaving here also protects the calls of front() and back() below, which are undefined on an
    // empty list.
    if (an.runs == 0) {
        line(out, "%s", an.plot_missing);
        return out;
    }
    if (an.voltages == 1)
        line(out, "Voltage: %d V", an.points.front().volts);
    else
        line(out, "Voltages: %d, from %d V to %d V", an.voltages, an.points.front().volts,
             an.points.back().volts);
    // A plateau needs a change of voltage, so a file with a single one gets no plateau section at
    // all.
    if (an.voltages >= 2) plateau_text(out, an);
    // A ramp with one run a voltage has no series to speak of.
    if (an.voltages == 1 || an.series.size() >= 2) {
        // With a single voltage both sections appear even for one run, and each then gives its own
        // reason if it has no result.
        statistics_text(out, an);
        decay_text(out, an);
    }
    return out;
}

// The text goes out before the figure is tried, so a figure that fails still leaves a full report
// on standard output, with exit status 2.
int report_main(const std::string& path, const std::string& plot) {
    std::vector<AnRun> runs;
    std::string error;
    if (!report_read(path, runs, error)) {
        std::fprintf(stderr, "pelkora: %s\n", error.c_str());
        return 2;
    }
    AnAnalysis an;
    an_analyse(runs, an);
    // A report cut short (a full disk under a redirection) is not a report.
    if (std::fputs(report_text(path, an).c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "pelkora: cannot write the report: %s\n", std::strerror(errno));
        return 2;
    }
    // An empty plot means that no figure was asked for. A file without runs still gets one,
    // showing the reason in place of a plot.
    if (!plot.empty() && !report_figure(an, plot, error)) {
        std::fprintf(stderr, "pelkora: %s\n", error.c_str());
        return 2;
    }
    return 0;
}
