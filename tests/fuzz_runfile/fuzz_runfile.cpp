// A run file's fuzz entry: any bytes as the text of a saved file. Every line is a run, a
// header, a blank line or refused; every run read is a possible one; the analysis of the runs
// gives figures in their ranges, and the report's text is made of them.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "report/report.h"

namespace {

void require(bool ok) {
    if (!ok) __builtin_trap();
}

bool is_finite(double v) {
    return std::isfinite(v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<AnRun> runs;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        AnRun run;
        const char* why = nullptr;
        AnRowKind kind = an_parse_row(text.substr(at, end - at), run, &why);
        require(why != nullptr);
        require((kind == AN_ROW_BAD) == (why[0] != '\0'));
        if (kind == AN_ROW_RUN) {
            require(run.volts >= 0 && run.count >= 0 && run.elapsed >= 0 && is_finite(run.elapsed));
            require(!run.start_known || is_finite(run.start));
            runs.push_back(run);
        }
        at = end + 1;
    }

    AnAnalysis an;
    an_analyse(runs, an);
    require(an.runs <= static_cast<int>(runs.size()));
    require(an.voltages == static_cast<int>(an.points.size()));
    for (size_t i = 1; i < an.points.size(); ++i)
        require(an.points[i - 1].volts < an.points[i].volts);
    const AnPlateau& p = an.plateau;
    if (p.found) {
        require(p.first_v <= p.operating_v && p.operating_v <= p.last_v);
        require(p.threshold_v <= p.first_v);
        require(!p.breakdown || p.breakdown_v > p.last_v);
        require(is_finite(p.slope_pct) && is_finite(p.slope_error_pct));
    }
    const AnStatistics& s = an.stats;
    require(s.p_two_tailed >= 0 && s.p_two_tailed <= 1);
    require(s.n == static_cast<int>(an.series.size()));
    const AnHistogram& h = an.histogram;
    require(h.bins >= 0 && h.bins <= AN_HISTOGRAM_BINS);
    int total = 0;
    for (int b = 0; b < h.bins; ++b) total += h.count[b];
    require(h.bins == 0 || total == s.n);
    if (an.decay.found) require(an.decay.half_life > 0 && is_finite(an.decay.half_life_error));
    AnPlotAxes axes;
    an_plot_axes(an, 11, 7, axes);
    require(axes.x.ticks >= 2 && axes.x.ticks <= 11 && axes.y.ticks >= 2 && axes.y.ticks <= 7);
    require(axes.x.lo < axes.x.hi && axes.y.lo < axes.y.hi);
    char line[160];
    an_figures_line(an, "+-", line, sizeof line);
    std::string report = report_text("fuzz.tsv", an);
    require(report.rfind("Report on fuzz.tsv\n", 0) == 0);
    return 0;
}
