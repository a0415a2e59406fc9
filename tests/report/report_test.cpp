// pelkora --report on saved run files: the figures it prints, the figure files it writes, the
// files it refuses, and a whole voltage ramp on the simulated counter saved and reported on.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "report/report.h"
#include "sim/detector.h"
#include "tests/session/harness.h"

namespace fs = std::filesystem;

namespace {

// Command::run changes into the test's own directory before it starts the program, so this path
// has to be absolute for a fixture to be found from there.
const fs::path FIXTURES = fs::path(PELKORA_SOURCE_DIR) / "tests" / "report";

// One run of the program outside a session: arguments as given, in its own directory.
struct Command {
    fs::path dir;
    // Stays -1 until the first run, and goes back to -1 when the shell itself did not end by a
    // normal exit, so no expected exit status matches it.
    int status = -1;
    std::string out, err;

    // The name picks the directory and whatever stood there is deleted first. Each test therefore
    // needs a name of its own: a second Command with the same name would wipe the files of the
    // first. The empty start also lets tests count the files a run leaves behind.
    explicit Command(const std::string& name) {
        dir = fs::path(PELKORA_BINARY_DIR) / "sessions" / ("report_" + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    // shell: commands of the shell before the program's, for the limits it runs under; to:
    // where standard output goes.
    int run(const std::string& args, const std::string& shell = "",
            const std::string& to = "stdout.txt") {
        // The arguments go to the shell as they are, which lets a caller add a redirection such as
        // "< file" but also means that paths with special characters need quotes, as fixture()
        // adds. The shell text must end with its own separator, as in "ulimit -f 16; ", because
        // the program's name follows directly.
        std::string cmd = "cd '" + dir.string() + "' && " + shell +
                          "'" PELKORA_BINARY_DIR "/pelkora' " + args + " > " + to +
                          " 2> stderr.txt";
        int rc = std::system(cmd.c_str());
        // std::system returns a wait status, not the exit code, so the code has to be taken out
        // with the macros.
        status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        // Read from stdout.txt even when the output was sent elsewhere: after a run with another
        // "to", out does not hold what that run printed. A further run in the same directory
        // truncates both files, so out and err are those of the latest run.
        out = session::read_file(dir / "stdout.txt");
        err = session::read_file(dir / "stderr.txt");
        return status;
    }
};

// Quoted for the shell, so it fits only into arguments for run(). Comparisons with a path the
// program prints use FIXTURES / name without the quotes.
std::string fixture(const char* name) {
    return "'" + (FIXTURES / name).string() + "'";
}

// The whole line has to match, so "Runs: 5" is not satisfied by "Runs: 50", nor by a line that
// goes on with a unit or an error.
bool has_line(const std::string& text, const std::string& want) {
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l))
        if (l == want) return true;
    return false;
}

// The number after "label: " on its line, NAN when there is no such line.
double figure(const std::string& text, const std::string& label) {
    // The label must open the line and be followed by ": ", which keeps "Plateau slope" from
    // matching "Plateau slope error: ". strtod stops at the first character that is no part of a
    // number, so "Plateau slope: 4.0 %/100 V" gives 4.0. A NAN makes EXPECT_NEAR, EXPECT_LE and
    // EXPECT_GE fail, so a missing line cannot pass there.
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l))
        if (l.rfind(label + ": ", 0) == 0)
            return std::strtod(l.c_str() + label.size() + 2, nullptr);
    return NAN;
}

// The expected figures hang together: the length is 1100 - 875 = 225 V, and the operating voltage
// lies a third of the way along the plateau, 875 + 225 / 3 = 950 V. A change to the fixture that
// moves either end moves these too.
TEST(Report, TheFiguresOfAKnownPlateau) {
    Command c("plateau");
    ASSERT_EQ(c.run("--report " + fixture("plateau.tsv")), 0) << c.err;
    EXPECT_EQ(c.err, "");
    for (const char* want :
         {"Runs: 21", "Voltages: 21, from 700 V to 1200 V", "Threshold: 825 V",
          "Plateau start: 875 V", "Plateau end: 1100 V", "Plateau length: 225 V",
          "Plateau slope: 4.0 %/100 V", "Operating voltage: 950 V", "Breakdown: 1125 V"})
        EXPECT_TRUE(has_line(c.out, want)) << want << "\n" << c.out;
    // A ramp with one run a voltage has no counting statistics to report.
    EXPECT_EQ(c.out.find("Counting statistics"), std::string::npos) << c.out;
}

TEST(Report, ADecayInAFileAppendedTo) {
    // Two saves into one file: two header lines, run numbers from 1 again.
    Command c("decay");
    ASSERT_EQ(c.run("--report " + fixture("decay.tsv")), 0) << c.err;
    EXPECT_TRUE(has_line(c.out, "Runs: 40")) << c.out;
    EXPECT_NEAR(figure(c.out, "Half-life"), 150.0, 0.1) << c.out;
    EXPECT_NEAR(figure(c.out, "Background"), 20.0, 0.1) << c.out;
    // Searched for as a part of the line, because the error after the sign is not pinned here.
    EXPECT_NE(c.out.find("Half-life: 150.0 ± "), std::string::npos) << c.out;
    // Counts rounded from the exact curve: less spread about it than Poisson's.
    EXPECT_TRUE(has_line(c.out, "Verdict: less spread than Poisson about the fitted decay"))
        << c.out;
}

// The figures can be checked by hand. Five runs with a mean of 100 and a chi-square of 0.58 have
// squared deviations adding up to 58, so the standard deviation is sqrt(58 / 4) = 3.81. With 4
// degrees of freedom the lower tail is 1 - exp(-0.29) x 1.29 = 0.0347, and twice that is 0.0695.
TEST(Report, CountingStatisticsAcrossMidnight) {
    Command c("series");
    ASSERT_EQ(c.run("--report " + fixture("series.tsv")), 0) << c.err;
    for (const char* want :
         {"Counting statistics at 950 V", "Runs: 5", "Counting time: 10.00 s", "Mean: 100.0 counts",
          "Standard deviation: 3.81 counts", "Square root of the mean: 10.0 counts",
          "Chi-square: 0.58", "Degrees of freedom: 4", "Probability (both tails): 0.0695",
          "Verdict: consistent with Poisson statistics", "No decay found at the 0.1 % level"})
        EXPECT_TRUE(has_line(c.out, want)) << want << "\n" << c.out;
}

TEST(Report, AFileWithNoRuns) {
    Command c("empty");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program reads it. A header without runs is a valid file: the exit status
    // expected is 0, not 2.
    std::ofstream(c.dir / "empty.tsv") << "Run\tVoltage\tCount\tElapsed\tTime Of Day\tDate\r\n";
    ASSERT_EQ(c.run("--report empty.tsv"), 0) << c.err;
    EXPECT_TRUE(has_line(c.out, "Runs: 0")) << c.out;
    EXPECT_TRUE(has_line(c.out, "No runs yet")) << c.out;
}

// ---- JSON, several files, files from other tools --------------------------------------------

using Json = nlohmann::json;

// The text's figure and the JSON's agree to the text's digits.
void expect_same(const std::string& text, const char* label, const Json& value) {
    // A failed ASSERT leaves only this helper; the calling test goes on with its next label.
    ASSERT_TRUE(value.is_number()) << label;
    double shown = figure(text, label);
    // When the label is missing, find gives npos and substr throws std::out_of_range, which ends
    // the test as a failure.
    std::string l = text.substr(text.find(std::string(label) + ": "));
    l = l.substr(0, l.find('\n'));
    size_t point = l.find('.'), end = l.find_first_of(" \n", point);
    // No point on the line means a whole number and no decimals, as in "Threshold: 825 V". A point
    // after the space that ends the number belongs to something later on the line and is not
    // counted either.
    int decimals = point == std::string::npos || point > l.find(' ', l.find(": ") + 2)
                       ? 0
                       : static_cast<int>(end - point - 1);
    // Half a unit of the last digit shown is the most that rounding can take away: 0.05 for "4.0
    // %/100 V", 0.5 for "825 V". The 1e-9 leaves room for floating-point error when a value lies
    // right at that edge.
    EXPECT_NEAR(value.get<double>(), shown, 0.5 * std::pow(10.0, -decimals) + 1e-9)
        << label << ": " << l;
}

TEST(Report, TheJsonHoldsTheTextsFiguresAtFullPrecision) {
    for (const char* name : {"plateau.tsv", "series.tsv", "decay.tsv"}) {
        // Two directories for each fixture, since both outputs are needed side by side.
        Command text(std::string("text_") + name), json(std::string("json_") + name);
        ASSERT_EQ(text.run("--report " + fixture(name)), 0) << text.err;
        ASSERT_EQ(json.run("--report " + fixture(name) + " --format json"), 0) << json.err;
        // One newline in all: the object of a file takes a single line. The test of several files
        // depends on this when it parses the output line by line.
        ASSERT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1) << json.out;
        Json j = Json::parse(json.out);
        EXPECT_EQ(j["file"], (FIXTURES / name).string());
        EXPECT_EQ(j["runs"].get<double>(), figure(text.out, "Runs"));
        EXPECT_EQ(j["dead_time_s"], 0.0);
        EXPECT_TRUE(j["notes"].is_array());
        // This has to come before the is_null checks. j is not const, so j[key] would insert a
        // null for a missing key, and an absent section would look like one reported as null.
        for (const char* key : {"plateau", "statistics", "decay"}) EXPECT_TRUE(j.contains(key));
        const Json& p = j["plateau"];
        if (std::string(name) == "plateau.tsv") {
            // These pairs tie each label of the text to its key in the JSON. A figure renamed in
            // one output and not in the other fails here.
            for (auto [label, key] : {std::pair{"Threshold", "threshold_v"},
                                      {"Plateau start", "start_v"},
                                      {"Plateau end", "end_v"},
                                      {"Plateau length", "length_v"},
                                      {"Plateau slope", "slope_pct_per_100v"},
                                      {"Plateau slope error", "slope_error_pct_per_100v"},
                                      {"Operating voltage", "operating_v"},
                                      {"Fitted rate at operating voltage", "rate_at_operating_cps"},
                                      {"Breakdown", "breakdown_v"}})
                expect_same(text.out, label, p[key]);
            EXPECT_TRUE(p["rate_at_operating_error_cps"].is_number());
            // The plateau fixture has one run a voltage, so there are no repeated counts for
            // statistics or a decay; its remaining checks are skipped by the continue.
            EXPECT_TRUE(j["statistics"].is_null());
            EXPECT_TRUE(j["decay"].is_null());
            continue;
        }
        EXPECT_TRUE(p.is_null());
        const Json& s = j["statistics"];
        for (auto [label, key] : {std::pair{"Mean", "mean_counts"},
                                  {"Standard deviation", "sd_counts"},
                                  {"Square root of the mean", "sqrt_mean_counts"},
                                  {"Standard error of the mean", "sem_counts"},
                                  {"Counting time", "counting_time_s"},
                                  {"Degrees of freedom", "dof"}})
            expect_same(text.out, label, s[key]);
        EXPECT_EQ(s["voltage_v"], 950);
        EXPECT_TRUE(s["p_two_tailed"].is_number());
        EXPECT_TRUE(s["chi_square"].is_number());
        // The verdict is the same wording in both outputs, so the JSON string has to complete a
        // whole line of the text.
        EXPECT_TRUE(has_line(text.out, "Verdict: " + s["verdict"].get<std::string>()));
        const Json& d = j["decay"];
        if (std::string(name) == "series.tsv") {
            EXPECT_TRUE(d.is_null());
            continue;
        }
        for (auto [label, key] : {std::pair{"Half-life", "half_life_s"},
                                  {"Background", "background_cps"},
                                  {"Initial rate above background", "initial_rate_cps"},
                                  {"Fit chi-square", "fit_chi_square"},
                                  {"Fit degrees of freedom", "fit_dof"}})
            expect_same(text.out, label, d[key]);
        // The constant follows from the half-life as ln 2 / T: about 0.00462 per second for the
        // 150 s of this fixture. The narrow tolerance holds only if both come from the same
        // unrounded value.
        EXPECT_NEAR(d["decay_constant_per_s"].get<double>(),
                    std::log(2.0) / d["half_life_s"].get<double>(), 1e-12);
        // An ASSERT, because element 0 is read next. With one component, the figures at the top of
        // the decay section must be equal to those of that component.
        ASSERT_EQ(d["components"].size(), 1u);
        EXPECT_EQ(d["components"][0]["half_life_s"], d["half_life_s"]);
        EXPECT_EQ(d["components"][0]["half_life_error_s"], d["half_life_error_s"]);
        EXPECT_EQ(d["components"][0]["initial_rate_cps"], d["initial_rate_cps"]);
    }
}

TEST(Report, SeveralFilesInOrderAndStandardInput) {
    Command c("several");
    // The missing file stands second and "-" third, so the run shows that a file that cannot be
    // read does not stop those after it, while the exit status still becomes 2.
    std::string args = "--report " + fixture("series.tsv") + " none.tsv - " + fixture("decay.tsv");
    EXPECT_EQ(c.run(args + " < " + fixture("plateau.tsv")), 2);
    EXPECT_EQ(c.err, "pelkora: cannot read none.tsv: No such file or directory\n");
    size_t series = c.out.find("Report on " + (FIXTURES / "series.tsv").string() + "\n");
    // The newline in front makes sure the heading starts a line. The first report has none before
    // it, hence the plain search above and the position 0 expected for it.
    size_t input = c.out.find("\nReport on standard input\n");
    size_t decay = c.out.find("\nReport on " + (FIXTURES / "decay.tsv").string() + "\n");
    EXPECT_EQ(series, 0u) << c.out;
    EXPECT_NE(input, std::string::npos);
    EXPECT_NE(decay, std::string::npos);
    EXPECT_LT(input, decay);
    // Searched from the heading of standard input onwards, so the figure cannot come from the
    // series report before it.
    EXPECT_NE(c.out.find("Operating voltage: 950 V", input), std::string::npos);

    Command j("several_json");
    EXPECT_EQ(j.run(args + " --format json < " + fixture("plateau.tsv")), 2);
    std::istringstream lines(j.out);
    std::vector<std::string> files;
    // The unreadable file gives no line at all, which leaves three names for four arguments.
    // Standard input is "-" here, whereas the text calls it "standard input". A line that is not
    // JSON makes parse throw and fails the test.
    for (std::string l; std::getline(lines, l);) files.push_back(Json::parse(l)["file"]);
    EXPECT_EQ(files, (std::vector<std::string>{(FIXTURES / "series.tsv").string(), "-",
                                               (FIXTURES / "decay.tsv").string()}));
}

TEST(Report, AFileThroughAnotherToolReadsAsTheOriginal) {
    std::string original = session::read_file(FIXTURES / "series.tsv"); // CR LF
    ASSERT_NE(original.find("\r\n"), std::string::npos);
    // Rebuilds the file with another line end. The fixture has to finish with CR LF: the loop
    // steps past each one it finds and stops when that takes it to the end of the text. The
    // "no_last_end" case cuts off that same final pair.
    auto replaced = [&](const std::string& end) {
        std::string out;
        for (size_t at = 0; at < original.size();) {
            size_t e = original.find("\r\n", at);
            out += original.substr(at, e - at) + end;
            at = e + 2;
        }
        return out;
    };
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"crlf", original},
        {"lf", replaced("\n")},
        {"cr", replaced("\r")},
        {"bom_crlf", bom + original},
        {"bom_lf", bom + replaced("\n")},
        {"no_last_end", original.substr(0, original.size() - 2)},
    };
    std::string want;
    for (const Case& k : cases) {
        Command c(std::string("tool_") + k.name);
        // Every case uses the name runs.tsv, because the report prints the file's name and the
        // outputs are compared whole.
        std::ofstream(c.dir / "runs.tsv", std::ios::binary) << k.bytes;
        ASSERT_EQ(c.run("--report runs.tsv"), 0) << k.name << ": " << c.err;
        // The first case, the unchanged file, sets the output the others must equal, so it has to
        // stay first in the table.
        if (want.empty()) want = c.out;
        EXPECT_EQ(c.out, want) << k.name;
    }
    // Equal outputs alone could all be equally wrong; this pins that the five runs were really
    // read.
    EXPECT_TRUE(has_line(want, "Runs: 5")) << want;
}

TEST(Report, WhatIsNoRunFileIsRefusedAtItsLine) {
    Command c("not_run_files");
    // Six fields with five tabs, the last two empty: a row the reader accepts, so the refusal
    // falls on the line after it.
    std::string row = "1\t950\t1000\t10.00\t\t\n";
    // The third line is 1,048,576 digits long, far over the 1024 bytes allowed. /dev/zero goes
    // further: it has neither a line end nor an end of file, so only the limit lets that run
    // finish.
    std::ofstream(c.dir / "long.tsv") << row << row << std::string(1 << 20, '7') << "\n" << row;
    // Ten zero bytes are well under the length limit, so this line is refused for its missing tabs
    // and not for its length. Reading it as a C string would make it look empty.
    std::ofstream(c.dir / "nul.tsv", std::ios::binary) << row << std::string(10, '\0') << "\n";
    struct Case {
        std::string args, err;
    } cases[] = {
        {"/dev/zero",
         "pelkora: /dev/zero:1: not a run: a line longer than 1024 bytes (not a run data file)\n"},
        {"long.tsv",
         "pelkora: long.tsv:3: not a run: a line longer than 1024 bytes (not a run data file)\n"},
        {"nul.tsv", "pelkora: nul.tsv:2: not a run: not six tab-separated fields\n"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(c.run("--report " + k.args + " " + fixture("series.tsv")), 2) << k.args;
        EXPECT_EQ(c.err, k.err);
        EXPECT_TRUE(has_line(c.out, "Mean: 100.0 counts")) << k.args << ": the next file";
    }
}

TEST(Report, DeadTimeCorrectsEveryRate) {
    Command c("dead_time");
    {
        // The block closes the stream, so all five rows are on disk before the program starts.
        std::ofstream f(c.dir / "fast.tsv");
        for (int i = 1; i <= 5; ++i) f << i << "\t950\t50000\t10.00\t\t\r\n"; // 5000 cps
    }
    ASSERT_EQ(c.run("--report fast.tsv --dead-time 100e-6"), 0) << c.err;
    EXPECT_TRUE(has_line(c.out, "Dead time: 0.0001 s")) << c.out;
    // n = 5000 / (1 - 5000 x 0.0001) = 10000 cps: 100000 counts in 10 s.
    EXPECT_TRUE(has_line(c.out, "Mean: 100000.0 counts")) << c.out;
    // The same dead time as 100e-6 above, written as a plain decimal: both notations have to be
    // accepted.
    ASSERT_EQ(c.run("--report fast.tsv --dead-time 0.0001 --format json"), 0) << c.err;
    Json j = Json::parse(c.out);
    EXPECT_EQ(j["dead_time_s"], 1e-4);
    EXPECT_DOUBLE_EQ(j["statistics"]["mean_counts"].get<double>(), 100000);
    // m tau = 1 for every run: no true rate gives it.
    EXPECT_EQ(c.run("--report fast.tsv " + fixture("series.tsv") + " --dead-time 0.0002"), 2);
    EXPECT_NE(c.err.find("pelkora: fast.tsv: the dead time 0.0002 s is too long for run 1"),
              std::string::npos)
        << c.err;
    // 10 cps lose 0.2 %: the next file is reported, corrected too.
    EXPECT_TRUE(has_line(c.out, "Mean: 100.2 counts")) << "the next file: " << c.out;
    // A negative dead time is refused with the message for a malformed value.
    EXPECT_EQ(c.run("--report fast.tsv --dead-time -1"), 2);
    EXPECT_NE(c.err.find("--dead-time wants seconds"), std::string::npos) << c.err;
    // A name after another option is not taken for a file, and not passed over either.
    EXPECT_EQ(c.run("--report fast.tsv --dead-time 0.0001 other.tsv"), 2);
    EXPECT_NE(c.err.find("\"other.tsv\" is not reported"), std::string::npos) << c.err;
    // Nothing is printed for fast.tsv either, though it is a good file: a wrong command line is
    // refused as a whole, unlike a bad file among good ones.
    EXPECT_EQ(c.out, "");
}

TEST(Report, RunsLeftOutAreSaidSo) {
    Command c("left_out");
    // One run has no counts and the other has 3, both in 0.00 s. The time alone decides that they
    // are left out, since no rate can be formed from it. The file itself is valid, so the exit
    // status is 0.
    std::ofstream(c.dir / "zero.tsv") << "1\t950\t0\t0.00\t\t\n2\t950\t3\t0.00\t\t\n";
    ASSERT_EQ(c.run("--report zero.tsv"), 0) << c.err;
    EXPECT_TRUE(has_line(c.out, "No runs to analyse: every counting time is under 0.005 s"))
        << c.out;
    EXPECT_TRUE(has_line(c.out, "Note: 2 runs left out: counting time under 0.005 s")) << c.out;
}

TEST(Report, OneFigureForEachFile) {
    Command c("figures");
    std::string files = "--report " + fixture("plateau.tsv") + " " + fixture("series.tsv");
    EXPECT_EQ(c.run(files + " --plot a.svg"), 2);
    EXPECT_NE(c.err.find("--plot names one figure for each --report file: 2 file(s), 1 figure(s)"),
              std::string::npos)
        << c.err;
    // The mismatch must be found before anything is drawn; otherwise the first file's figure would
    // already be there.
    EXPECT_FALSE(fs::exists(c.dir / "a.svg"));
    ASSERT_EQ(c.run(files + " --plot a.svg --plot b.png"), 0) << c.err;
    EXPECT_EQ(session::read_file(c.dir / "a.svg").substr(0, 5), "<?xml");
    // Starts at the second byte because the PNG signature opens with a byte that is not text.
    EXPECT_EQ(session::read_file(c.dir / "b.png").substr(1, 3), "PNG");
}

// ---- figures ------------------------------------------------------------------------------

TEST(Report, FiguresAsSvgPngAndPdf) {
    struct Case {
        const char* file;
        std::string head; // the format's signature
        std::string tail; // what a complete file ends with, near its end
        // Wide bounds on the size in bytes: a figure with next to nothing drawn falls below the
        // lower one, a runaway one goes over the upper.
        size_t min_size, max_size;
    } cases[] = {
        {"plateau.svg", "<?xml", "</svg>", 4000, 400000},
        {"plateau.png", "\x89PNG\r\n\x1a\n", "IEND", 20000, 2000000},
        {"plateau.pdf", "%PDF-", "%%EOF", 3000, 400000},
        {"decay.svg", "<?xml", "</svg>", 4000, 400000},
    };
    for (const Case& k : cases) {
        Command c(k.file);
        // The fixture is found from the figure's name: "decay.svg" is drawn from "decay.tsv". A
        // new row in the table needs a fixture with the same stem.
        std::string source = std::string(k.file).substr(0, std::string(k.file).find('.')) + ".tsv";
        ASSERT_EQ(c.run("--report " + fixture(source.c_str()) + " --plot " + k.file), 0)
            << k.file << ": " << c.err;
        std::string bytes = session::read_file(c.dir / k.file);
        EXPECT_EQ(bytes.substr(0, k.head.size()), k.head) << k.file;
        // The end mark is looked for in the last 64 bytes, not at the very end, since a PNG has a
        // checksum after IEND and a PDF may have a line end after %%EOF. A file of 64 bytes or
        // fewer is searched from 0, as the unsigned subtraction would wrap.
        EXPECT_NE(bytes.find(k.tail, bytes.size() > 64 ? bytes.size() - 64 : 0), std::string::npos)
            << k.file;
        EXPECT_GE(bytes.size(), k.min_size) << k.file;
        EXPECT_LE(bytes.size(), k.max_size) << k.file;
        // Asking for a figure does not replace the text: the plateau or the half-life, as the
        // fixture has it, is still printed.
        EXPECT_TRUE(has_line(c.out, "Operating voltage: 950 V") ||
                    c.out.find("Half-life") != std::string::npos)
            << k.file;
    }
}

// ---- files refused ------------------------------------------------------------------------

TEST(Report, ABrokenFileIsNamedWithItsLineAndLeftAlone) {
    Command c("broken");
    // A copy, so that the check for an unchanged file never puts the fixture at risk, and so that
    // the message holds a short name that can be compared exactly.
    fs::copy_file(FIXTURES / "broken.tsv", c.dir / "broken.tsv");
    std::string before = session::read_file(c.dir / "broken.tsv");
    EXPECT_EQ(c.run("--report broken.tsv --plot broken.png"), 2);
    EXPECT_EQ(c.err, "pelkora: broken.tsv:4: not a run: the count is not a number of counts\n");
    EXPECT_EQ(c.out, "");
    EXPECT_FALSE(fs::exists(c.dir / "broken.png"));
    EXPECT_EQ(session::read_file(c.dir / "broken.tsv"), before);
}

TEST(Report, WhatCannotBeReadOrWritten) {
    // Only a part of each message is compared. In the plot_format case x.tsv does not exist, yet
    // the message about the format has to be there.
    struct Case {
        const char* name;
        std::string args;
        int status;
        const char* err; // a part of the message
    } cases[] = {
        {"missing", "--report none.tsv", 2, "cannot read none.tsv: No such file or directory"},
        {"directory", "--report .", 2, "cannot read .: Is a directory"},
        {"plot_without_report", "--plot out.png", 2, "--plot goes with --report"},
        {"plot_format", "--report x.tsv --plot out.gif", 2, ".svg, .png or .pdf"},
        {"plot_unwritable", "--report " + fixture("series.tsv") + " --plot no/such/dir.png", 2,
         "cannot write no/such/dir.png"},
    };
    for (const Case& k : cases) {
        Command c(k.name);
        EXPECT_EQ(c.run(k.args), k.status) << k.name;
        EXPECT_NE(c.err.find(k.err), std::string::npos) << k.name << ": " << c.err;
    }
}

TEST(Report, AFigureThatCannotBeWrittenWholeLeavesTheEarlierOne) {
    // A file-size limit of 8 KB stops each figure part-way, as a full disk would; the report
    // takes the limit as a write error, not as the end of the process.
    for (const char* file : {"plateau.svg", "plateau.png", "plateau.pdf"}) {
        Command c(std::string("limit_") + file);
        std::ofstream(c.dir / file) << "the earlier figure";
        // 16 blocks of 512 bytes make the 8 KB. The limit holds for every file the program writes,
        // stdout.txt and stderr.txt included, so the report text has to stay below it for the
        // figure to be what fails.
        EXPECT_EQ(c.run("--report " + fixture("plateau.tsv") + " --plot " + file, "ulimit -f 16; "),
                  2)
            << file;
        EXPECT_NE(c.err.find(std::string("pelkora: cannot write ") + file), std::string::npos)
            << file << ": " << c.err;
        // Compared inside EXPECT_TRUE, so a failure prints the file's name and not the bytes of a
        // whole figure.
        EXPECT_TRUE(session::read_file(c.dir / file) == "the earlier figure") << file;
        // Nothing else is left beside it: only the text, the messages and the figure.
        int files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(c.dir)) ++files;
        EXPECT_EQ(files, 3) << file;
    }
}

TEST(Report, AFigureOfTheLongestNameKeepsThePermissionsOfTheOneItReplaces) {
    // A name of 255 bytes, the most a name may have: the file written first beside it must not be
    // longer. The figure it replaces was readable by its owner and group only; so is the new one.
    Command c("long_name");
    // 251 letters and the 4 characters of ".svg" make 255.
    const std::string name = std::string(255 - 4, 'f') + ".svg";
    const fs::path target = c.dir / name;
    std::ofstream(target) << "the earlier figure";
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(c.run("--report " + fixture("plateau.tsv") + " --plot " + name), 0) << c.err;
    EXPECT_EQ(session::read_file(target).substr(0, 5), "<?xml");
    // The mask takes in all permission bits, so a right gained by others fails the test just as
    // one lost by the group does.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(c.dir)) ++files;
    EXPECT_EQ(files, 3); // the text, the messages and the figure: no temporary left
}

TEST(Report, TheFiguresTitleNamesTheFileAndItsDate) {
    // The program's figure is the one drawn with the file's title, not the untitled one.
    Command c("title");
    // The program runs in this directory and is given the bare name, which is also the name passed
    // to report_figure_title below. With another path the two titles would differ.
    fs::copy_file(FIXTURES / "plateau.tsv", c.dir / "plateau.tsv");
    ASSERT_EQ(c.run("--report plateau.tsv --plot title.png"), 0) << c.err;
    std::vector<AnRun> runs;
    AnAnalysis an;
    std::string error;
    // The order matters: report_read fills runs, an_analyse turns them into the analysis, and
    // report_figure draws from that. The ASSERTs stop the test before a later step works on
    // missing results.
    ASSERT_TRUE(report_read((c.dir / "plateau.tsv").string(), runs, error)) << error;
    ASSERT_TRUE(an_analyse(runs, an));
    const fs::path titled = c.dir / "titled.png", untitled = c.dir / "untitled.png";
    ASSERT_TRUE(report_figure(an, titled.string(), error, report_figure_title("plateau.tsv", runs)))
        << error;
    ASSERT_TRUE(report_figure(an, untitled.string(), error)) << error;
    const std::string drawn = session::read_file(c.dir / "title.png");
    // A comparison byte by byte, so drawing has to be repeatable: a time of creation or anything
    // else that varies between runs in the PNG would break it. The second check shows that the
    // title does change the picture; without it a title that is ignored would pass.
    EXPECT_EQ(drawn, session::read_file(titled));
    EXPECT_NE(drawn, session::read_file(untitled));
}

TEST(Report, AReportThatCannotBePrintedIsAnError) {
    Command c("text_to_full_disk");
    // Every write to /dev/full fails for want of space. Buffered output may meet that error only
    // when it is flushed, so the program has to notice a failure as late as that and still exit
    // with 2.
    EXPECT_EQ(c.run("--report " + fixture("series.tsv"), "", "/dev/full"), 2);
    EXPECT_EQ(c.err, "pelkora: cannot write the report: No space left on device\n");
}

TEST(Report, TheHelpListsTheOptions) {
    Command c("help");
    ASSERT_EQ(c.run("--help"), 0);
    EXPECT_NE(c.out.find("pelkora --report FILE.tsv|- ... [--format text|json] [--dead-time "
                         "SECONDS]"),
              std::string::npos);
    // The two leading spaces pick the entry in the list of options, not the mention of the same
    // option in the usage line.
    for (const char* option : {"  --report FILE.tsv ...", "  --plot OUT", "  --format text|json",
                               "  --dead-time SECONDS"})
        EXPECT_NE(c.out.find(option), std::string::npos) << option;
}

// ---- a ramp on the simulated counter ------------------------------------------------------

TEST(Report, AVoltageRampOnTheSimulatedCounterSavedAndReported) {
    session::Session s("ramp_for_report");
    // Ramp on from 700 V with 10 s counts: 21 runs up to 1200 V, then save and leave.
    ASSERT_EQ(s.run("wait 500\nkey enter\nkey alt+m\nkey n\nkey c\nwait 260000\n"
                    "key alt+f\nkey s\ntype ramp\nkey enter\nwait 500\nkey esc\n",
                    "--sim --sim-set time=10,hv=700"),
              3)
        << s.err;
    auto lines = session::lines_of(session::read_file(s.file("ramp.tsv")));
    ASSERT_EQ(lines.size(), 22u);
    // The voltage is read at a fixed place, six characters from the sixth on, padded with blanks;
    // a change to the width of the saved columns shows up here.
    EXPECT_EQ(lines[1].substr(5, 6), "700   ");
    EXPECT_EQ(lines[21].substr(5, 6), "1200  ");

    Command c("of_the_ramp");
    ASSERT_EQ(c.run("--report '" + s.file("ramp.tsv").string() + "'"), 0) << c.err;
    double first = figure(c.out, "Plateau start"), last = figure(c.out, "Plateau end");
    EXPECT_LE(first, 900) << c.out;
    EXPECT_GE(last, 1050) << c.out;
    // The simulation's slope is a fraction per 100 V and the report's a percentage, hence the
    // factor 100. The tolerance is 2 percentage points.
    EXPECT_NEAR(figure(c.out, "Plateau slope"), 100 * DET_PLATEAU_SLOPE, 2.0) << c.out;
    // The tube's discharge: by 1150 V its rate is several times the plateau's.
    int discharge = 1200;
    // Goes down in the ramp's 25 V steps and keeps overwriting, so it ends with the lowest voltage
    // whose rate is more than twice that at 1000 V, or with 1200 if there is none.
    for (int v = 1200; v >= 1000; v -= 25)
        if (det_rate(500, v) > 2 * det_rate(500, 1000)) discharge = v;
    double breakdown = figure(c.out, "Breakdown");
    // The breakdown reported may come up to two ramp steps before that voltage, but not after it:
    // for 1150 V, anything from 1100 to 1150 V passes.
    EXPECT_GE(breakdown, discharge - 50) << c.out;
    EXPECT_LE(breakdown, discharge) << c.out;
    double operating = figure(c.out, "Operating voltage");
    // A third of the way along the plateau, as for the fixture. Half a volt allows for a figure
    // printed in whole volts: from 875 to 1075 V the point is 941.67 V, shown as 942.
    EXPECT_NEAR(operating, first + (last - first) / 3, 0.5) << c.out;
}

} // namespace
