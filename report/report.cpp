// Reading saved run files, the report's text and JSON, and the command.
#include "report/report.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <nlohmann/json.hpp>

namespace {

// ---- reading ------------------------------------------------------------------------------

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Feeds a stream's bytes to lines: LF, CR LF and CR alone end a line, a line is kept only up to
// REPORT_LINE_MAX bytes, and a byte-order mark before the first line is dropped.
class LineReader {
  public:
    // The stream is borrowed: the reader does not close it, so report_read closes what it opened
    // and standard input stays open. The reader takes bytes in blocks, so the stream's own
    // position runs ahead of the lines handed out.
    LineReader(std::FILE* f) : f_(f) {}

    // The next line without its end; false at the end of the stream or on an error (error()),
    // or when the line is too long (too_long()).
    bool next(std::string& line) {
        // The mark is looked for only in the first call, because first_ is cleared here. The flag
        // any tells a line that is empty but was there (a file holding just the mark) from the end
        // of the stream, where no byte came at all.
        line.clear();
        bool any = false, first = first_;
        first_ = false;
        for (;;) {
            // The end of the stream also ends a last line that has no line end: "a" without LF is
            // returned as a line, and the next call returns false.
            if (at_ == got_ && !fill()) return any || !line.empty();
            char c = buf_[at_++];
            any = true;
            if (c == '\n') return true;
            // The LF of a CR LF may be the first byte of the next block, so the buffer is refilled
            // before looking. Without that the LF would count as a further empty line and shift
            // the line numbers in messages.
            if (c == '\r') {
                // A CR LF is one line end; a CR alone is one too.
                if (at_ == got_ && !fill()) return true;
                if (buf_[at_] == '\n') ++at_;
                return true;
            }
            // Tested before the byte is added and after the line ends are handled: a line of
            // exactly 1024 bytes passes, and the 1025th byte refuses it. Line ends and a dropped
            // byte-order mark do not count.
            if (line.size() >= REPORT_LINE_MAX) {
                too_long_ = true;
                return false;
            }
            line += c;
            // The mark can be recognised only once three bytes are there. Clearing first makes
            // this a single test, so a second mark right after the dropped one stays in the line.
            if (first && line.size() == BYTE_ORDER_MARK.size()) {
                first = false;
                if (line == BYTE_ORDER_MARK) line.clear();
            }
        }
    }
    bool too_long() const { return too_long_; }
    int error() const { return error_; }

  private:
    // Replaces the whole buffer, so it may be called only when at_ == got_. False means the end or
    // an error; only error() tells which.
    bool fill() {
        at_ = 0;
        got_ = std::fread(buf_, 1, sizeof buf_, f_);
        // Bytes read before an error are handed out first; the error is recorded by a later call
        // that gets none. EIO stands in when errno is 0, because an error() of 0 means there was
        // no error.
        if (got_ == 0 && std::ferror(f_)) error_ = errno ? errno : EIO;
        return got_ > 0;
    }

    std::FILE* f_;
    char buf_[65536];
    // The unread bytes are buf_[at_] up to buf_[got_ - 1]. Both start at 0, so the first call of
    // next() fills the buffer.
    size_t at_ = 0, got_ = 0;
    bool first_ = true, too_long_ = false;
    int error_ = 0;
};

// ---- text ---------------------------------------------------------------------------------

// One line of the report.
void line(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Text beyond 511 bytes is cut; the line end is added outside that limit, so the next line still
// starts on its own.
void line(std::string& out, const char* format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    out += text;
    out += '\n';
}

// Returns a string by value: a caller that passes c_str() to line() must do so within the same
// expression, as the temporary ends with it.
std::string value_text(double value, double error) {
    char text[96];
    an_format_value(value, error, "±", text, sizeof text);
    return text;
}

// The statistics apply to a series of runs at one voltage: not to a ramp with one run a voltage.
bool statistics_apply(const AnAnalysis& an) {
    // For example, 21 runs at 21 voltages with a series of one give false, while one voltage gives
    // true even for a single run.
    return an.runs > 0 && (an.voltages == 1 || an.series.size() >= 2);
}

void plateau_text(std::string& out, const AnAnalysis& an) {
    out += "\nPlateau\n";
    const AnPlateau& p = an.plateau;
    // Without a plateau only the reason is printed, and the figures of p are not read.
    if (!p.found) {
        line(out, "%s", an.plateau_missing);
        return;
    }
    // With first_v at 900: an unseen threshold of 850 prints "850 V or lower", and an unseen
    // threshold of 900 prints "below 900 V".
    if (p.threshold_seen)
        line(out, "Threshold: %.0f V", p.threshold_v);
    else if (p.threshold_v < p.first_v)
        line(out, "Threshold: %.0f V or lower (the first voltage counts)", p.threshold_v);
    else
        line(out, "Threshold: below %.0f V (the runs start on the plateau)", p.threshold_v);
    line(out, "Plateau start: %.0f V", p.first_v);
    if (p.end_reached)
        line(out, "Plateau end: %.0f V", p.last_v);
    else
        line(out, "Plateau end: %.0f V (not reached yet: the rate has not left the plateau)",
             p.last_v);
    // From 900 V to 1100 V this gives 200 V, with "so far" while the end is not reached.
    // plateau_json works out the same difference for length_v, so the two must change together.
    line(out, "Plateau length: %.0f V%s", p.last_v - p.first_v, p.end_reached ? "" : " so far");
    line(out, "Plateau slope: %.1f %%/100 V", p.slope_pct);
    line(out, "Plateau slope error: %.1f %%/100 V", p.slope_error_pct);
    line(out, "Operating voltage: %.0f V%s", p.operating_v, p.end_reached ? "" : " (provisional)");
    line(out, "Fitted rate at operating voltage: %s cps",
         value_text(p.operating_rate, p.operating_rate_error).c_str());
    if (p.outliers > 0) line(out, "Noisy points left out of the fit: %d", p.outliers);
    if (p.breakdown)
        line(out, "Breakdown: %.0f V", p.breakdown_v);
    else
        line(out, "Breakdown: not reached");
}

void statistics_text(std::string& out, const AnAnalysis& an) {
    line(out, "\nCounting statistics at %d V", an.series_volts);
    const AnStatistics& s = an.stats;
    // An empty stats_missing means the statistics exist; otherwise it holds the reason to print.
    // statistics_json makes the same test.
    if (an.stats_missing[0]) {
        line(out, "%s", an.stats_missing);
        return;
    }
    line(out, "Runs: %d", s.n);
    // The unit holds for the mean, both deviations and the standard error alike: counts can be
    // compared directly only when the counting times are equal, otherwise the figures are rates.
    const char* unit = s.equal_times ? "counts" : "cps";
    if (s.equal_times) {
        // With equal times time_max is the common counting time, so one figure is enough.
        line(out, "Counting time: %.2f s", s.time_max);
        line(out, "Mean: %.*f counts", an_decimals(s.mean, 1), s.mean);
    } else {
        line(out, "Counting times: %.2f s to %.2f s", s.time_min, s.time_max);
        line(out, "Mean rate: %.*f cps", an_decimals(s.mean, 1), s.mean);
    }
    line(out, "Standard deviation: %.*f %s", an_decimals(s.sd, 1), s.sd, unit);
    line(out, "%s: %.*f %s",
         s.equal_times ? "Square root of the mean" : "Poisson standard deviation",
         an_decimals(s.poisson_sd, 1), s.poisson_sd, unit);
    line(out, "Standard error of the mean: %.*f %s", an_decimals(s.sem, 1), s.sem, unit);
    // The test's figures are left out when nothing could be tested, but the verdict line below is
    // printed in either case.
    if (s.verdict != AN_NOT_TESTABLE) {
        line(out, "Chi-square%s: %.2f", s.about_decay ? " about the fitted decay" : "", s.chi2);
        line(out, "Degrees of freedom: %d", s.dof);
        line(out, "Probability (both tails): %.3g", s.p_two_tailed);
    }
    line(out, "Verdict: %s", an_verdict_line(s).c_str());
}

void decay_text(std::string& out, const AnAnalysis& an) {
    line(out, "\nDecay at %d V", an.series_volts);
    const AnDecay& d = an.decay;
    if (!d.found) {
        line(out, "%s", an.decay_missing);
        return;
    }
    if (d.components.size() > 1) line(out, "Components: %zu", d.components.size());
    // One loop for each quantity, so the lines are grouped by kind: two components print both
    // half-lives, then both decay constants, then both initial rates. The order is the same in
    // each group, which is what ties the lines of one component together.
    for (const AnDecayComponent& c : d.components)
        line(out, "Half-life: %s s", value_text(c.half_life, c.half_life_error).c_str());
    for (const AnDecayComponent& c : d.components)
        line(out, "Decay constant: %s 1/s", value_text(c.lambda, c.lambda_error).c_str());
    for (const AnDecayComponent& c : d.components)
        line(out, "Initial rate above background: %s cps", value_text(c.a, c.a_error).c_str());
    line(out, "Background: %s cps", value_text(d.background, d.background_error).c_str());
    line(out, "Fit chi-square: %.2f", d.chi2);
    line(out, "Fit degrees of freedom: %d", d.dof);
    line(out, "Fit probability: %.3g", d.p_fit);
}

// ---- JSON ---------------------------------------------------------------------------------

using Json = nlohmann::ordered_json;

// NaN and infinities are no JSON numbers: null.
Json number(double v) {
    return std::isfinite(v) ? Json(v) : Json(nullptr);
}

Json plateau_json(const AnAnalysis& an) {
    const AnPlateau& p = an.plateau;
    if (!p.found) return nullptr;
    // The library makes an object of this list because each entry is a pair that starts with a
    // string. One entry of another shape would turn the whole list into an array.
    return {
        {"threshold_v", p.threshold_v},
        {"threshold_seen", p.threshold_seen},
        {"start_v", p.first_v},
        {"end_v", p.last_v},
        {"end_reached", p.end_reached},
        {"length_v", p.last_v - p.first_v},
        {"slope_pct_per_100v", number(p.slope_pct)},
        {"slope_error_pct_per_100v", number(p.slope_error_pct)},
        {"operating_v", p.operating_v},
        {"operating_provisional", !p.end_reached},
        {"rate_at_operating_cps", number(p.operating_rate)},
        {"rate_at_operating_error_cps", number(p.operating_rate_error)},
        {"breakdown_v", p.breakdown ? Json(p.breakdown_v) : Json(nullptr)},
        {"outliers", p.outliers},
        {"fit_chi_square", number(p.chi2)},
        {"fit_dof", p.dof},
    };
}

Json statistics_json(const AnAnalysis& an) {
    const AnStatistics& s = an.stats;
    // report_json calls this for any analysis, so the test that report_text makes before calling
    // statistics_text is made here.
    if (!statistics_apply(an) || an.stats_missing[0]) return nullptr;
    bool testable = s.verdict != AN_NOT_TESTABLE;
    // In counts when every counting time is the same, else in counts per second.
    auto in = [&](bool counts, double v) { return counts == s.equal_times ? number(v) : Json(); };
    // The keys for counts and for rates are both present, and one set is null: with equal times
    // mean_counts holds the mean and mean_cps is null, otherwise the reverse.
    return {
        {"voltage_v", an.series_volts},
        {"runs", s.n},
        {"equal_times", s.equal_times},
        {"counting_time_s", s.equal_times ? Json(s.time_max) : Json(nullptr)},
        {"counting_time_min_s", s.time_min},
        {"counting_time_max_s", s.time_max},
        {"mean_counts", in(true, s.mean)},
        {"sd_counts", in(true, s.sd)},
        {"sqrt_mean_counts", in(true, s.poisson_sd)},
        {"sem_counts", in(true, s.sem)},
        {"mean_cps", in(false, s.mean)},
        {"sd_cps", in(false, s.sd)},
        {"poisson_sd_cps", in(false, s.poisson_sd)},
        {"sem_cps", in(false, s.sem)},
        {"chi_square", testable ? number(s.chi2) : Json(nullptr)},
        {"dof", testable ? Json(s.dof) : Json(nullptr)},
        {"p_two_tailed", testable ? number(s.p_two_tailed) : Json(nullptr)},
        {"about_decay", s.about_decay},
        {"verdict", an_verdict_line(s)},
    };
}

// A component's figures, the keys each component has and the decay repeats for its first.
template <class Component> Json component_json(const Component& c) {
    // A template because decay_json passes both an AnDecayComponent and the AnDecay itself; both
    // types must keep these member names.
    return {
        {"half_life_s", number(c.half_life)},
        {"half_life_error_s", number(c.half_life_error)},
        {"decay_constant_per_s", number(c.lambda)},
        {"decay_constant_error_per_s", number(c.lambda_error)},
        {"initial_rate_cps", number(c.a)},
        {"initial_rate_error_cps", number(c.a_error)},
    };
}

Json decay_json(const AnAnalysis& an) {
    const AnDecay& d = an.decay;
    if (!d.found) return nullptr;
    Json components = Json::array();
    for (const AnDecayComponent& c : d.components) components.push_back(component_json(c));
    // The doubled braces make an object with one key. A single pair would make an array of two
    // elements, on which update() throws.
    Json out = {{"voltage_v", an.series_volts}};
    out.update(component_json(d));
    out.update(Json{
        {"background_cps", number(d.background)},
        {"background_error_cps", number(d.background_error)},
        {"fit_chi_square", number(d.chi2)},
        {"fit_dof", d.dof},
        {"fit_p", number(d.p_fit)},
        {"assumed_back_to_back", an.assumed_back_to_back},
        {"components", components},
    });
    return out;
}

// ---- the command --------------------------------------------------------------------------

// Standard input is "-" on the command line and in the JSON, "standard input" in messages.
std::string display_name(const std::string& path) {
    return path == "-" ? "standard input" : path;
}

bool print(const std::string& text) {
    // fputs may only fill the buffer, so a full disk can show first at the flush; without it
    // report_main would take a lost report for a written one.
    return std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
}

} // namespace

bool report_read_stream(std::FILE* f, const std::string& name, std::vector<AnRun>& runs,
                        std::string& error) {
    // report_main reuses one vector for all its files, so the runs of the previous file must go
    // first. After a failure the vector holds the rows parsed before the bad line.
    runs.clear();
    LineReader reader(f);
    std::string row;
    for (long number = 1;; ++number) {
        if (!reader.next(row)) {
            // next() returns false for three reasons; only when neither a long line nor an error
            // is found has the whole stream been read.
            if (reader.too_long()) {
                error = name + ":" + std::to_string(number) + ": not a run: a line longer than " +
                        std::to_string(REPORT_LINE_MAX) + " bytes (not a run data file)";
                return false;
            }
            if (reader.error()) {
                error = "cannot read " + name + ": " + std::strerror(reader.error());
                return false;
            }
            return true;
        }
        AnRun run;
        const char* why = "";
        switch (an_parse_row(row, run, &why)) {
        case AN_ROW_RUN: runs.push_back(run); break;
        case AN_ROW_HEADER:
        case AN_ROW_BLANK: break;
        // The first bad row ends the reading, while header and blank rows are passed over wherever
        // they stand and still count in the line number.
        case AN_ROW_BAD:
            error = name + ":" + std::to_string(number) + ": not a run: " + why;
            return false;
        }
    }
}

bool report_read(const std::string& path, std::vector<AnRun>& runs, std::string& error) {
    if (path == "-") return report_read_stream(stdin, display_name(path), runs, error);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        // report_read_stream, which otherwise empties the vector, is not reached on this path.
        runs.clear();
        return false;
    }
    bool ok = report_read_stream(f, path, runs, error);
    std::fclose(f);
    return ok;
}

std::string report_text(const std::string& name, const AnAnalysis& an) {
    std::string out;
    line(out, "Report on %s", name.c_str());
    line(out, "Runs: %d", an.runs);
    if (an.dead_time > 0) line(out, "Dead time: %g s", an.dead_time);
    // Without runs there may be no points, and front() and back() below need at least one. They
    // are printed as the range, which relies on the points being in order of voltage.
    if (an.runs == 0) {
        line(out, "%s", an.plot_missing);
    } else {
        if (an.voltages == 1)
            line(out, "Voltage: %d V", an.points.front().volts);
        else
            line(out, "Voltages: %d, from %d V to %d V", an.voltages, an.points.front().volts,
                 an.points.back().volts);
        // The sections do not exclude each other: two voltages with a series of two or more runs
        // print the plateau, the statistics and the decay.
        if (an.voltages >= 2) plateau_text(out, an);
        // A ramp with one run a voltage has no series to speak of.
        if (statistics_apply(an)) {
            statistics_text(out, an);
            decay_text(out, an);
        }
    }
    if (!an.notes.empty()) out += '\n';
    for (const std::string& note : an.notes) line(out, "Note: %s", note.c_str());
    return out;
}

std::string report_json(const std::string& name, const AnAnalysis& an) {
    Json notes = Json::array();
    for (const std::string& note : an.notes) notes.push_back(note);
    Json j = {
        {"file", name},
        {"runs", an.runs},
        {"runs_left_out", an.left_out},
        {"dead_time_s", an.dead_time},
        {"voltages", an.voltages},
        {"plateau", plateau_json(an)},
        {"statistics", statistics_json(an)},
        {"decay", decay_json(an)},
        {"notes", notes},
    };
    // A file name need not be UTF-8: its bytes are kept as replacement characters, not thrown.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

int report_main(const ReportRequest& request) {
    // Once 2, the status stays 2: a later file that succeeds does not set it back.
    int status = 0;
    std::vector<AnRun> runs;
    AnAnalysis an;
    for (size_t i = 0; i < request.files.size(); ++i) {
        const std::string& path = request.files[i];
        std::string error;
        if (!report_read(path, runs, error) || !an_analyse(runs, an, request.dead_time)) {
            // A failed read has filled in error; when it is empty the read succeeded and the
            // analysis failed, so the message comes from an.error.
            if (error.empty()) error = display_name(path) + ": " + an.error;
            std::fprintf(stderr, "pelkora: %s\n", error.c_str());
            status = 2;
            continue;
        }
        // Text reports are set apart by a blank line; JSON gets none, so each line of output is
        // one object. JSON is also given the bare path, which keeps "-" as it is.
        std::string text = request.json ? report_json(path, an)
                                        : (i > 0 ? "\n" : "") + report_text(display_name(path), an);
        // A report cut short (a full disk under a redirection) is not a report.
        if (!print(text)) {
            std::fprintf(stderr, "pelkora: cannot write the report: %s\n", std::strerror(errno));
            // Later reports would go to the same output, so a failed write ends the command,
            // whereas a failed figure only sets the status.
            return 2;
        }
        // Plots are matched to files by position, so a file passed over also skips its plot and
        // the later pairs still fit. There may be fewer plots than files.
        if (i < request.plots.size() &&
            !report_figure(an, request.plots[i], error,
                           report_figure_title(display_name(path), runs))) {
            std::fprintf(stderr, "pelkora: %s\n", error.c_str());
            status = 2;
        }
    }
    return status;
}
