// What each entry of the command loop's dispatch does in the running program, through the keys,
// accelerators, menus and buttons an operator uses; checked on the wire, on files and on the
// screen.
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

#include "host/video.h"
#include "tests/session/harness.h"

using session::Picture;
using session::Session;

namespace {

// Every session starts with the About box open, so each script waits for it and closes it with
// Enter before sending any other key.
const char ABOUT[] = "wait 500\nkey enter\n";
// Sets the number of runs to 1 by deleting the old figure and typing a new one, then starts Count.
// The 13 second wait outlasts the 10 second preset that the Dispatch and Saving sessions pass as
// time=10, so one finished, unsaved run is left behind.
const char ONE_RUN[] = "key alt+p\nkey r\nkey backspace\ntype 1\nkey enter\nkey c\nwait 13000\n";

// Compares ink and background pixels alike, so a glyph in the wrong colours fails as surely as a
// wrong letter. A picture 480 lines high is checked against the 16-line font, any other height
// against the 14-line one.
bool glyph_at(const Picture& p, int x, int y, char ch, uint8_t attr) {
    // The cast to an unsigned byte keeps a character above 127 from giving a negative offset into
    // the font.
    const uint8_t* glyph = host_font(p.height == 480 ? 16 : 14) +
                           static_cast<uint8_t>(ch) * (p.height == 480 ? 16 : 14);
    for (int r = 0; r < (p.height == 480 ? 16 : 14); ++r)
        for (int c = 0; c < 8; ++c) {
            // The top bit of a glyph row is its leftmost pixel. The low half of attr is the ink
            // and the high half the background: 0x1F means colour 15 on colour 1.
            int want = (glyph[r] & (0x80 >> c)) ? (attr & 15) : (attr >> 4);
            if (p.at(x + c, y + r) != want) return false;
        }
    return true;
}

// A text drawn with the 8-pixel glyphs at (x, y).
bool text_at(const Picture& p, int x, int y, const std::string& text, uint8_t attr) {
    for (size_t i = 0; i < text.size(); ++i)
        if (!glyph_at(p, x + static_cast<int>(i) * 8, y, text[i], attr)) return false;
    return true;
}

// The pop-up message on row 7, centred as the program centres it.
bool message_shown(const Picture& p, const std::string& text) {
    return text_at(p, 320 - 4 * static_cast<int>(text.size()), 7 * 16, text, 0xF4);
}

struct Row {
    const char* name;
    std::string script;
    std::string args;
    // Called after the program has exited, so it judges only what the run left in its directory.
    std::function<void(const Session&)> check;
};

// Needs a run started with --sim-trace trace.txt. Data bytes are in the list along with commands,
// so a count of one code would include an equal data byte.
std::vector<int> wire(const Session& s) {
    return session::sent(session::read_trace(s.file("trace.txt")));
}

const Row ROWS[] = {
    {"count_stop_by_keys",
     std::string(ABOUT) + "key c\nwait 1000\nshot counting.png\nkey s\nwait 500\n"
                          "shot stopped.png\nkey alt+c\nwait 500\nkey alt+s\n",
     "",
     [](const Session& s) {
         auto out = wire(s);
         // One Count from the bare letter and one from its Alt accelerator; the same holds for
         // Stop below.
         EXPECT_EQ(session::count_of(out, 0x27), 2);
         EXPECT_EQ(session::count_of(out, 0x28), 2);
         EXPECT_EQ(s.picture("counting.png").at(118, 388), 15); // the Count lamp
         EXPECT_EQ(s.picture("stopped.png").at(318, 388), 15);  // the Stop lamp
         EXPECT_EQ(s.picture("stopped.png").at(118, 388), 8);
     }},
    {"reset_only_when_stopped",
     std::string(ABOUT) + "key c\nwait 1000\nkey r\nwait 500\nkey s\n"
                          "wait 500\nkey alt+r\nshot reset.png\n",
     "",
     [](const Session& s) {
         auto out = wire(s);
         // R is pressed once during the count and Alt+R once after Stop, so a single Reset shows
         // that the first was ignored.
         EXPECT_EQ(session::count_of(out, 0x29), 1); // not while counting
         EXPECT_TRUE(session::in_order(out, {0x27, 0x28, 0x29}));
     }},
    {"new_resets_the_series", std::string(ABOUT) + ONE_RUN + "key alt+f\nkey n\nkey n\nwait 500\n",
     "",
     [](const Session& s) {
         auto out = wire(s);
         // The first N chooses New from the File menu, the second answers No to saving the run.
         EXPECT_TRUE(session::in_order(out, {0x27, 0x29}));            // Reset from New
         EXPECT_FALSE(std::filesystem::exists(s.file("raddata.tmp"))); // No discarded it
     }},
    {"print_to_a_file",
     std::string(ABOUT) + ONE_RUN + "key alt+f\nkey p\nwait 500\nkey esc\nkey n\n",
     "--printer printed.txt",
     [](const Session& s) {
         auto lines = session::lines_of(session::read_file(s.file("printed.txt")));
         // The heading and one run. ASSERT ends the check here, before lines[0] could be read from
         // an empty list.
         ASSERT_EQ(lines.size(), 2u);
         EXPECT_EQ(lines[0], "Run\tVoltage\tCount\tElapsed\tTime Of Day\tDate");
     }},
    {"printer_that_cannot_be_reached",
     std::string(ABOUT) + ONE_RUN +
         "key alt+f\nkey p\nwait 300\nshot err.png\nkey enter\nkey esc\nkey n\n",
     "--printer /nonexistent/dir/prn",
     [](const Session& s) {
         EXPECT_TRUE(message_shown(s.picture("err.png"), "Error writing to the printer."));
     }},
    {"save_without_runs",
     std::string(ABOUT) + "key alt+f\nkey s\nwait 300\nshot err.png\nkey enter\n", "",
     [](const Session& s) {
         EXPECT_TRUE(message_shown(s.picture("err.png"), "Error writing data file."));
     }},
    {"invalid_name",
     std::string(ABOUT) + ONE_RUN +
         "key alt+f\nkey s\ntype a.b.c\nkey enter\nwait 300\n"
         "shot err.png\nkey enter\nwait 300\nkey alt+f\nkey s\ntype kept\nkey enter\nwait 300\n",
     "",
     [](const Session& s) {
         // The rejected name has two dots. The second save types a name without an extension and
         // ends up in kept.tsv.
         EXPECT_TRUE(message_shown(s.picture("err.png"), "Only one '.' is allowed in a filename."));
         // the run stayed unsaved, and the next save keeps it
         EXPECT_EQ(session::lines_of(session::read_file(s.file("kept.tsv"))).size(), 2u);
     }},
    {"esc_asks_to_save", std::string(ABOUT) + ONE_RUN + "key esc\nwait 300\nshot ask.png\nkey n\n",
     "",
     [](const Session& s) {
         EXPECT_TRUE(text_at(s.picture("ask.png"), 248, 67, "Save Data to Disk?", 0x1F));
     }},
    {"exit_with_a_cancelled_save_stays_and_asks_again",
     std::string(ABOUT) + ONE_RUN +
         "key esc\nwait 300\nkey y\nwait 300\nkey esc\nwait 300\n"
         "shot stayed.png\nkey esc\nwait 300\nshot asked_again.png\n"
         "key y\nwait 300\ntype kept\nkey enter\nwait 300\n",
     "",
     [](const Session& s) {
         EXPECT_TRUE(std::filesystem::exists(s.file("stayed.png"))); // still in the loop
         // the run is still unsaved, so the next Esc asks again, and saving keeps it
         EXPECT_TRUE(text_at(s.picture("asked_again.png"), 248, 67, "Save Data to Disk?", 0x1F));
         EXPECT_EQ(session::lines_of(session::read_file(s.file("kept.tsv"))).size(), 2u);
         EXPECT_FALSE(std::filesystem::exists(s.file("raddata.tmp")));
     }},
    {"ramp_on_and_off",
     std::string(ABOUT) + "key alt+m\nkey n\nwait 300\nshot on.png\nkey alt+m\nkey f\n"
                          "wait 300\nshot off.png\n",
     "",
     [](const Session& s) {
         // The voltage field keeps its place and text, and only its colours tell whether the ramp
         // is on. The trailing blank is part of the field, so its background is checked too.
         EXPECT_TRUE(text_at(s.picture("on.png"), 592, 444, "1000 ", 0x4F));
         EXPECT_TRUE(text_at(s.picture("off.png"), 592, 444, "1000 ", 0xF4));
     }},
    {"relink_after_a_failure",
     std::string(ABOUT) + "wait 6000\nkey enter\nkey alt+m\nkey s\nwait 1000\n"
                          "shot relinked.png\n",
     "--sim-fault no-echo@1-1",
     [](const Session& s) {
         auto out = wire(s);
         // The failed start-up command, then the settings read back after Serial ReLink.
         EXPECT_TRUE(session::in_order(out, {0x2A, 0x46, 0x43, 0x42, 0x41, 0x47, 0x40}));
         // Twenty blanks cover exactly the width of "Serial Link Disabled", which is drawn at this
         // spot while the link is down.
         EXPECT_TRUE(text_at(s.picture("relinked.png"), 472, 20, "                    ", 0xF0));
     }},
    {"count_with_the_link_disabled",
     std::string(ABOUT) + "wait 6000\nkey enter\nkey c\nwait 500\nshot lamp.png\n",
     "--sim-fault no-echo",
     [](const Session& s) {
         // The lamp lights although the link is disabled, so it follows the Count key and not an
         // answer from the counter.
         EXPECT_EQ(s.picture("lamp.png").at(118, 388), 15);
         EXPECT_TRUE(text_at(s.picture("lamp.png"), 472, 20, "Serial Link Disabled", 0x4F));
     }},
    {"counter_display_submenu",
     std::string(ABOUT) +
         "key alt+p\nkey k\nkey down\nkey down\nkey down\nkey down\nkey enter\n"
         "key alt+p\nkey k\nkey down\nkey down\nkey down\nkey down\nkey down\nkey enter\n",
     "",
     [](const Session& s) {
         auto out = wire(s);
         EXPECT_TRUE(session::in_order(out, {0x20, 0x25, 0x24})); // Alarm Set Rate, High Voltage
     }},
    {"left_right_only_in_the_meter",
     std::string(ABOUT) + "shot before.png\nkey right\nkey left\nshot after.png\nkey alt+v\nkey a\n"
                          "key right\nwait 300\nshot meter.png\n",
     "",
     [](const Session& s) {
         Picture before = s.picture("before.png"), after = s.picture("after.png");
         for (int y = 36; y < 431; ++y)
             for (int x = 0; x < 640; ++x) {
                 // Leaves out a box of 25 by 41 pixels around the pointer, whose picture is not
                 // what this check is about.
                 if (std::abs(x - 325) <= 12 && std::abs(y - 248) <= 20) continue; // the pointer
                 ASSERT_EQ(before.at(x, y), after.at(x, y)) << x << "," << y;
             }
         // The same pixel is read in both views: 8 here shows that no Scale button is drawn
         // outside the meter.
         EXPECT_EQ(before.at(30, 54), 8);
         EXPECT_EQ(s.picture("meter.png").at(30, 54), 7); // the "<< Scale" button's face
     }},
    {"views_from_the_menu",
     std::string(ABOUT) + "key alt+v\nkey c\nwait 300\nshot gross.png\nkey alt+v\n"
                          "key i\nwait 300\nshot cpm.png\nkey alt+v\nkey n\n"
                          "wait 300\nshot meter.png\n",
     "",
     [](const Session& s) {
         EXPECT_TRUE(text_at(s.picture("gross.png"), 20, 44, "Gross Count:", 0x1E));
         EXPECT_TRUE(text_at(s.picture("cpm.png"), 20, 44, "Counts Per Minute:", 0x1E));
         EXPECT_EQ(s.picture("meter.png").at(301, 96), 14); // the scale arc above the pivot
     }},
    {"help_and_about",
     std::string(ABOUT) + "key F1\nwait 300\nshot help.png\nkey esc\nkey alt+h\nkey a\n"
                          "wait 300\nshot about.png\nkey esc\n",
     "",
     [](const Session& s) {
         EXPECT_NE(session::read_file(s.file("help.png")), session::read_file(s.file("about.png")));
         EXPECT_TRUE(text_at(s.picture("about.png"), 272, 83, "About Pelkora", 0x1F));
     }},
};

} // namespace

class Dispatch : public testing::TestWithParam<Row> {};

TEST_P(Dispatch, DoesWhatItsEntrySays) {
    const Row& row = GetParam();
    Session s(std::string("dispatch_") + row.name);
    // The added Esc ends sessions that are still in the loop after their own keys. ASSERT keeps
    // the row's check from reading the files of a run that ended with another status.
    ASSERT_EQ(s.run(row.script + "wait 500\nkey esc\n",
                    "--sim --sim-set time=10,hv=1000 --sim-trace trace.txt " + row.args),
              3)
        << s.err;
    row.check(s);
}

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores. It also names the session directory.
INSTANTIATE_TEST_SUITE_P(Rows, Dispatch, testing::ValuesIn(ROWS),
                         [](const auto& info) { return std::string(info.param.name); });

// A rename cannot cross file systems, so saving from the build tree to /dev/shm has to move the
// rows another way when the two differ.
TEST(Saving, OnAnotherFileSystemTheRowsAreCopied) {
    Session s("saving_other_fs");
    // The process id keeps test processes running side by side from sharing a target file.
    std::string name = "pk" + std::to_string(getpid() % 1000000);
    std::string target = "/dev/shm/" + name + ".tsv";
    std::filesystem::remove(target);
    ASSERT_EQ(s.run(std::string(ABOUT) + ONE_RUN + "key alt+f\nkey s\ntype \\dev\\shm\\" + name +
                        "\nkey enter\nwait 500\nkey esc\n",
                    "--sim --sim-set time=10,hv=1000"),
              3)
        << s.err;
    auto lines = session::lines_of(session::read_file(target));
    // Removed before the assertions, so that a failing one leaves nothing behind in /dev/shm,
    // which is outside the session directory.
    std::filesystem::remove(target);
    ASSERT_EQ(lines.size(), 2u);
    // rfind with position 0 tests for a prefix. The run number is padded to 4 characters and the
    // voltage to 6.
    EXPECT_EQ(lines[1].rfind("1   \t1000  \t", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(s.file("raddata.tmp")));
}

TEST(Plateau, AWholeMeasurementFromTheMenusAlone) {
    Session s("plateau");
    std::string script = std::string(ABOUT) + "key alt+p\nkey h\nkey x\n";
    // Each Left lowers the voltage by 25 V, so four take off 100 V.
    for (int i = 0; i < 4; ++i) script += "key left\n"; // 1200 V down to 1100 V
    script += "key enter\nkey alt+m\nkey n\nkey alt+p\nkey p\n";
    for (int i = 0; i < 10; ++i) script += "key right\n"; // 10 s
    // Five runs of 10 seconds need 50 seconds; the rest of the 70 leaves room for the voltage
    // changes between them.
    script += "key enter\nkey c\nwait 70000\nkey alt+f\nkey s\ntype plateau\nkey enter\nwait "
              "500\nkey esc\n";
    ASSERT_EQ(s.run(script, "--sim --sim-set time=0,hv=0 --sim-trace trace.txt --sim-rate 300"), 3)
        << s.err;
    auto lines = session::lines_of(session::read_file(s.file("plateau.tsv")));
    ASSERT_EQ(lines.size(), 6u);
    const char* volts[] = {"1100  ", "1125  ", "1150  ", "1175  ", "1200  "};
    // The voltage starts at offset 5, after the 4-character run number and a tab, and is 6
    // characters wide.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(lines[i + 1].substr(5, 6), volts[i]) << lines[i + 1];
    auto out = wire(s);
    // The data byte must directly follow its command here, whereas in_order below allows other
    // bytes in between, such as those of the steps on the way.
    EXPECT_TRUE(session::sent_run(out, {0x10, 10}));               // Preset Time 10 s
    EXPECT_TRUE(session::in_order(out, {0x12, 0xF0, 0x12, 0x00})); // back to 0 V at the end
}
