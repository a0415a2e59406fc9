// The help viewer on the virtual machine: the help screen, scrolling, links by mouse and by
// Tab and Enter, the history, Contents, every way to close, and a missing help file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "controls/bitmap_text.h"
#include "controls/button.h"
#include "help/help.h"
#include "input/input.h"
#include "machine.h"
#include "screen/board.h"
#include "window/win.h"

namespace {

constexpr char TITLE[] = "KV-910 Radiation Counter Help";

using Steps = std::vector<std::function<bool()>>;

// Runs help_show with the actor playing steps; returns how many steps ran before it closed.
size_t show(const std::string& file, const char* topic, Steps steps) {
    Actor actor;
    actor.steps = viewer_running();
    for (auto& s : steps) actor.steps.push_back(std::move(s));
    actor_start(actor);
    help_show(TITLE, file.c_str(), topic);
    actor_stop(actor);
    return actor.next - viewer_running().size();
}

// The pixel at the middle of a cell.
int cell_x(int col) {
    return col * cell_w + 3;
}
int cell_y(int row) {
    return row * cell_h + cell_h / 2;
}

// The link of the page on the screen whose cells read text, or -1.
int find_link(const std::string& text) {
    const HelpLinks& links = help_state().links;
    for (int i = 0; i < links.count; ++i) {
        const HelpLink& l = links.link[i];
        if (row_text(l.col, l.row, l.len) == text) return i;
    }
    return -1;
}

// Two steps: press on cell `offset` of the link reading text, then release there.
Steps click_link(const std::string& text, int offset = 0) {
    auto pos = std::make_shared<std::pair<int, int>>(0, 0);
    return {
        [text, offset, pos] {
            const int i = find_link(text);
            EXPECT_GE(i, 0) << "no link " << text;
            if (i < 0) return true;
            const HelpLink& l = help_state().links.link[i];
            *pos = {cell_x(l.col + offset), cell_y(l.row)};
            host_mouse_set(pos->first, pos->second, MOUSE_LEFT);
            return true;
        },
        [pos] {
            host_mouse_set(pos->first, pos->second, 0);
            return true;
        },
    };
}

Steps operator+(Steps a, const Steps& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Waits one tick (the page follows a new top line on the next turn), then notes the top
// line of the page on the screen.
std::function<bool()> record_top(std::vector<int>& tops) {
    auto waited = std::make_shared<bool>(false);
    return [&tops, waited] {
        if (!*waited) return *waited = true, false;
        tops.push_back(help_state().drawn_top);
        return true;
    };
}

// Contents at top line 0, Help on Help at 4, Alpha topic at 24, Beta at 44 (N = 60).
std::vector<std::string> linked_file() {
    std::vector<std::string> lines(70, "");
    lines[0] = "60";
    lines[1] = "$topic Contents";
    lines[3] = "  Read about ^alpha^ here, or ^Nowhere^.";
    lines[5] = "$topic Help on Help";
    lines[7] = "  Press Tab to reach a link such as ^Alpha^.";
    lines[25] = "$topic Alpha topic";
    lines[27] = "  Then read ^Beta^.";
    lines[45] = "$TOPIC beta";
    lines[47] = "  The last one.";
    return lines;
}

class Viewer : public testing::TestWithParam<int> {
  protected:
    void SetUp() override { start_machine(GetParam()); }
    int top_row() const { return GetParam() == 0x12 ? 8 : 7; }
};

TEST_P(Viewer, FortyLinesScrollOneLineAPressFromZeroToFortyAndBack) {
    std::vector<std::string> lines = {"40", "$topic Contents"};
    for (int i = 2; i <= 70; ++i) lines.push_back("text line " + std::to_string(i));
    const std::string file = write_help(lines);

    std::vector<int> tops;
    bool band_on_top = false;
    std::string top_text_at_40;
    Steps steps = {check([&] {
        band_on_top = help_state().title_bands == 1u << top_row() &&
                      cell_attr(HELP_FIRST_COL + 30, top_row()) == HELP_ATTR_TITLE;
    })};
    for (int i = 0; i < 42; ++i) steps = steps + Steps{key(W_DOWN), record_top(tops)};
    steps.push_back(check([&] { top_text_at_40 = row_text(HELP_FIRST_COL, top_row(), 13); }));
    for (int i = 0; i < 42; ++i) steps = steps + Steps{key(W_UP), record_top(tops)};
    steps.push_back(key(W_ESC));
    show(file, "Contents", steps);

    EXPECT_TRUE(band_on_top);
    std::vector<int> expected;
    for (int i = 1; i <= 42; ++i) expected.push_back(i < 40 ? i : 40);
    for (int i = 39; i >= -2; --i) expected.push_back(i > 0 ? i : 0);
    EXPECT_EQ(tops, expected);
    EXPECT_EQ(top_text_at_40, "text line 41 ");
}

// The scroll bar's down arrow held for a second scrolls as a held key repeats: a line at
// once, the next after 400 ms, then about 15 a second; not a line on every turn of the loop.
TEST_P(Viewer, HeldDownArrowScrollsAtTypingRate) {
    std::vector<std::string> lines = {"60", "$topic Contents"};
    for (int i = 2; i <= 90; ++i) lines.push_back("text line " + std::to_string(i));
    const std::string file = write_help(lines);
    const int y = GetParam() == 0x12 ? 438 : 326;
    int64_t pressed_at = 0;
    int top_after_a_second = -1;
    show(file, "Contents",
         {[&] {
              host_mouse_set(586, y, MOUSE_LEFT);
              pressed_at = host_now_us();
              return true;
          },
          [&] {
              if (host_now_us() < pressed_at + 1000000) return false;
              top_after_a_second = help_state().drawn_top;
              host_mouse_set(586, y, 0);
              return true;
          },
          key(W_ESC)});
    // 1 at once, 1 at 400 ms, 9 more by 1000 ms; the step seen within one tick of a second.
    EXPECT_GE(top_after_a_second, 10);
    EXPECT_LE(top_after_a_second, 12);
}

TEST_P(Viewer, HelpScreenIsFramedWithTitleBarCloseBoxAndButtonBar) {
    const std::string file = write_help(linked_file());
    const bool vga = GetParam() == 0x12;
    const int y0 = vga ? 80 : 42;      // outer outline
    const int c = vga ? 84 : 46;       // close box top
    const int title_y = vga ? 87 : 48; // title glyph top
    const int bar = vga ? 104 : 64;    // button bar top
    const int bar_end = vga ? 125 : 85;
    struct Probe {
        const char* what;
        int x, y;
        uint8_t colour;
    };
    const std::vector<Probe> probes = {
        {"outer outline", 32, y0 + 100, 0},
        {"outer outline top", 300, y0, 0},
        {"grey outline", 33, y0 + 100, 8},
        {"third grey outline", 35, y0 + 100, 8},
        {"inner outline", 36, y0 + 100, 0},
        {"title bar", 400, y0 + 5, 1},
        {"line under the title bar", 400, bar - 1, 0},
        {"close box outline", 36, c, 0},
        {"close box light edge", 37, c + 1, 15},
        {"close box shade", 54, c + 10, 8},
        {"inner box outline", 41, c + 5, 0},
        {"inner box face", 45, c + 9, 7},
        {"button bar", 300, bar + 6, 7},
        {"button bar bottom line", 500, bar_end, 0},
        {"Contents button outline", 37, bar + 10, 0},
        {"scroll bar frame", 577, bar + 100, 0},
        {"scroll bar track", 586, bar + 100, 7},
        {"page", 100, (top_row() + 3) * cell_h + 2, 15},
    };
    std::vector<std::string> failures;
    std::string title;
    int buttons = -1;
    const int n = static_cast<int>(std::strlen(TITLE));
    show(file, "Contents",
         {check([&] {
              for (const Probe& p : probes)
                  if (px(p.x, p.y) != p.colour)
                      failures.push_back(std::string(p.what) + " is " +
                                         std::to_string(px(p.x, p.y)));
              title = glyphs_at(320 - 4 * n, title_y, n, 15, bitmap_font(), 16);
              buttons = button_active_count();
          }),
          key(W_ESC)});
    EXPECT_TRUE(failures.empty()) << testing::PrintToString(failures);
    EXPECT_EQ(title, TITLE);
    EXPECT_EQ(buttons, 3);
}

TEST_P(Viewer, ClickOnAnyCellOfALinkOpensTheFirstTopicItBegins) {
    const std::string file = write_help(linked_file());
    struct Case {
        int offset; // the cell of the link pressed
        int top;    // the top line afterwards
    };
    for (const Case c : {Case{0, 24}, Case{2, 24}, Case{4, 24}, Case{-1, 0}, Case{5, 0}}) {
        SCOPED_TRACE("offset " + std::to_string(c.offset));
        start_machine(GetParam());
        std::vector<int> tops;
        std::string link_look;
        show(file, "Contents",
             Steps{check([&] {
                 const int row = top_row() + 2;
                 link_look.clear();
                 for (int col = 16; col <= 24; ++col)
                     link_look += std::to_string(cell_attr(col, row)) + ":" +
                                  static_cast<char>(cell_char(col, row)) + " ";
             })} +
                 click_link("alpha", c.offset) + Steps{check([] {}), record_top(tops), key(W_ESC)});
        // "  Read about ^alpha^ here": the carets at columns 18 and 24 are blanks, the link
        // text in 19..23 is blue on white.
        EXPECT_EQ(link_look, "240:t 240:  240:  241:a 241:l 241:p 241:h 241:a 241:  ");
        EXPECT_EQ(tops, std::vector<int>{c.top});
    }
}

TEST_P(Viewer, LinkToNoTopicBeepsAndStays) {
    const std::string file = write_help(linked_file());
    std::vector<int> tops;
    int history = 0;
    testing::internal::CaptureStdout();
    show(file, "Contents",
         click_link("Nowhere", 3) + Steps{check([] {}), record_top(tops),
                                          check([&] { history = help_state().history_count; }),
                                          key(W_ESC)});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(tops, std::vector<int>{0});
    EXPECT_EQ(history, 1);
    EXPECT_EQ(out, "\a");
}

TEST_P(Viewer, TabGoesOverTwoLinksIntoTheButtonsAndBack) {
    std::vector<std::string> lines = {"10", "$topic Contents", "", "  ^First^ and ^Second^", ""};
    const std::string file = write_help(lines);
    const int row = top_row() + 2;
    // Per Tab: attribute of the first and the second link, the focused button (-1 none).
    std::vector<std::string> seen;
    auto look = [&] {
        seen.push_back(std::to_string(cell_attr(8, row)) + "/" +
                       std::to_string(cell_attr(20, row)) + "/" +
                       std::to_string(button_focus_index()));
    };
    Steps steps = {check(look)};
    for (int i = 0; i < 7; ++i) steps = steps + Steps{key(W_TAB), check(look)};
    steps.push_back(key(W_ESC));
    show(file, "Contents", steps);
    const std::vector<std::string> expected = {
        "241/241/-1", // no focus
        "31/241/-1",  // Tab: the first link
        "241/31/-1",  // Tab: the second link
        "241/241/0",  // Tab: Contents
        "241/241/1",  // Back
        "241/241/2",  // Done
        "241/241/-1", // the buttons let go (their Tab cycle ends with 0)
        "31/241/-1",  // the first link again
    };
    EXPECT_EQ(seen, expected);
}

TEST_P(Viewer, WithoutLinksTabGoesStraightToTheButtons) {
    const std::string file = write_help({"10", "$topic Contents", "", "  No links here.", ""});
    std::vector<int> focus;
    auto look = [&] { focus.push_back(button_focus_index()); };
    show(file, "Contents",
         {key(W_TAB), check(look), key(W_TAB), check(look), key(W_ENTER), check(look), key(W_ESC)});
    // Enter on the marked Back button goes back: with only the start topic nothing happens.
    EXPECT_EQ(focus, (std::vector<int>{0, 1, -1}));
}

// The fatal messages go to standard output; a death test reads standard error.
void show_to_stderr(const std::string& file) {
    dup2(2, 1);
    show(file, "Contents", {});
}

TEST_P(Viewer, TopicBeyondTheScrollRangeStopsTheProgram) {
    std::vector<std::string> lines(14, "");
    lines[0] = "2";
    lines[10] = "$topic Contents";
    const std::string file = write_help(lines);
    EXPECT_EXIT(show_to_stderr(file), testing::ExitedWithCode(255),
                "num=9 was greater than maxnum=2 from scrbar");
}

TEST_P(Viewer, EnterFollowsTheFocusedLinkAndScrollingDropsTheFocus) {
    const std::string file = write_help(linked_file());
    std::vector<int> tops;
    int focus_after_down = -1;
    show(file, "Contents",
         {key(W_TAB), key(W_DOWN), check([&] { focus_after_down = help_state().link_focus; }),
          key(W_UP), key(W_TAB), key(W_ENTER), check([] {}), record_top(tops), key(W_ESC)});
    EXPECT_EQ(focus_after_down, 0);
    EXPECT_EQ(tops, std::vector<int>{24});
}

TEST_P(Viewer, BackWalksTheHistoryAndStopsAtTheStartTopic) {
    const std::string file = write_help(linked_file());
    std::vector<int> tops;
    Steps steps = click_link("alpha") + Steps{record_top(tops)} + click_link("Beta") +
                  Steps{record_top(tops)};
    for (int i = 0; i < 3; ++i) steps = steps + Steps{key(W_ALT_B), record_top(tops)};
    steps.push_back(key(W_ESC));
    show(file, "Contents", steps);
    EXPECT_EQ(tops, (std::vector<int>{24, 44, 24, 0, 0}));
}

TEST_P(Viewer, ContentsDoesNotEnterTheHistory) {
    const std::string file = write_help(linked_file());
    std::vector<int> tops;
    show(file, "Help on Help",
         click_link("Alpha") + Steps{record_top(tops), key(W_ALT_C), record_top(tops), key(W_ALT_B),
                                     record_top(tops), key(W_ESC)});
    EXPECT_EQ(tops, (std::vector<int>{24, 0, 4}));
}

TEST_P(Viewer, TheFortyFirstNameDropsTheOldest) {
    std::vector<std::string> lines = {"10", "$topic Contents", "", "  See ^Contents^.", ""};
    const std::string file = write_help(lines);
    Steps steps = {key(W_TAB)};
    for (int i = 0; i < 45; ++i) steps.push_back(key(W_ENTER));
    int count = 0;
    std::string first, last;
    steps.push_back(check([&] {
        count = help_state().history_count;
        first = help_state().history[0];
        last = help_state().history[count - 1];
    }));
    steps.push_back(key(W_ESC));
    show(file, "contents", steps);
    EXPECT_EQ(count, HELP_HISTORY);
    EXPECT_EQ(first, "Contents"); // the start topic "contents" has gone
    EXPECT_EQ(last, "Contents");
}

struct CloseCase {
    const char* name;
    Steps steps;
};

TEST_P(Viewer, EveryWayToCloseClosesAndPutsTheScreenBack) {
    const std::string file = write_help(linked_file());
    const int y0 = GetParam() == 0x12 ? 84 : 46;  // the close box's top
    const int by = GetParam() == 0x12 ? 114 : 74; // inside the buttons
    const std::vector<CloseCase> cases = {
        {"Alt+D", {key(W_ALT_D)}},
        {"d", {key(W_D)}},
        {"Esc", {key(W_ESC)}},
        {"Done click", {mouse(232, by, true), mouse(232, by, false)}},
        {"double click on the close box",
         {mouse(45, y0 + 9, true), mouse(45, y0 + 9, false), mouse(45, y0 + 9, true)}},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        start_machine(GetParam());
        // A main screen with one button of its own.
        for (int r = 1; r < screen_rows; ++r)
            for (int col = 0; col < screen_cols; ++col)
                cell_put(col, r, static_cast<uint8_t>('a' + (col + r) % 26), 0x1E);
        const int main_button = button_create("^Count", 1010, 1004, 60, 23, 'c', KEY_ALT_C);
        mouse_show();
        mouse_cursor(MC_HIDE);
        const std::vector<uint8_t> before = frame();
        mouse_cursor(MC_SHOW);
        int suspended = -1;
        Steps steps = {check([&] { suspended = button_slot(main_button).active; })};
        for (const auto& s : c.steps) steps.push_back(s);
        const size_t ran = show(file, "Contents", steps);
        EXPECT_EQ(ran, steps.size());
        EXPECT_EQ(suspended, 0);
        EXPECT_EQ(button_slot(main_button).active, 1);
        EXPECT_EQ(button_active_count(), 1);
        EXPECT_EQ(win_stack_count(), 0);
        EXPECT_EQ(help_state().file, nullptr);
        mouse_cursor(MC_HIDE);
        EXPECT_TRUE(frame() == before);
        EXPECT_EQ(row_text(10, 10, 4), "uvwx");
    }
}

TEST_P(Viewer, OneClickOnTheCloseBoxOrADoubleClickElsewhereKeepsItOpen) {
    const std::string file = write_help(linked_file());
    const int y = (GetParam() == 0x12 ? 84 : 46) + 9;
    const size_t ran =
        show(file, "Contents",
             {mouse(45, y, true), mouse(45, y, false), check([] {}), check([] {}), check([] {}),
              check([] {}), check([] {}), check([] {}), mouse(45, y, true), mouse(45, y, false),
              check([] {}), mouse(300, 300, true), mouse(300, 300, false), mouse(300, 300, true),
              mouse(300, 300, false), check([] {}), key(W_ESC)});
    EXPECT_EQ(ran, 17u);
}

TEST_P(Viewer, MissingFileShowsItsNameForThreeSecondsThenTheScreenReturns) {
    char dir_template[] = "/tmp/pelkora_help_empty_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir_template), 0);
    help_search_installed(false);

    const std::vector<uint8_t> before = frame();
    const std::string message = "Cannot Open PLKRHELP file";
    std::string shown;
    Actor actor;
    actor.steps = {[] { return host_now_us() > 1000000; },
                   check([&] { shown = glyphs_at(312 - 4 * 25, 250, 25, 15); })};
    const int64_t start = host_now_us();
    actor_start(actor);
    help_show(TITLE, "PLKRHELP", "Contents");
    actor_stop(actor);
    const int64_t ms = (host_now_us() - start) / 1000;
    mouse_cursor(MC_HIDE); // the windows show the pointer again when they close

    ASSERT_EQ(chdir(cwd), 0);
    rmdir(dir_template);
    EXPECT_EQ(shown, message);
    EXPECT_GE(ms, 2999); // time stamps of whole milliseconds
    EXPECT_LT(ms, 3200);
    EXPECT_TRUE(frame() == before);
}

INSTANTIATE_TEST_SUITE_P(BothModes, Viewer, testing::Values(0x12, 0x10),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == 0x12 ? std::string("Lines480")
                                                       : std::string("Lines350");
                         });

} // namespace
