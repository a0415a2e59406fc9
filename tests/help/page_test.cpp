// The help file format: line reading, preparing lines (title lines, links, escapes), drawing
// a page into the character layer, finding topics, and the fatal unclosed link.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "help/help.h"
#include "machine.h"
#include "screen/board.h"

namespace {

// What one call of help_prepare_line_checked leaves behind, copied into plain containers so that a
// test can compare it with a table entry in one step. len is the raw return value: the length of
// the prepared line, or HELP_UNCLOSED_LINK, in which case only len is checked.
struct Prepared {
    std::string line;
    int len;
    std::vector<std::vector<int>> links; // col, row, len
};

// With the default column 5, a link's column is 5 plus the index of the first character after its
// opening caret: in "See ^Presets^ now" that index is 5, which gives column 10.
Prepared prepare(const std::string& text, int first_col = 5, int row = 9) {
    char buf[HELP_LINE_BUF] = {};
    // strncpy writes no terminator when it cuts the text, so the zeroed buffer has to supply it;
    // this needs HELP_LINE_BUF to be larger than HELP_LINE_MAX.
    std::strncpy(buf, text.c_str(), HELP_LINE_MAX);
    HelpLinks links{};
    Prepared p;
    p.len = help_prepare_line_checked(buf, links, first_col, row);
    p.line = buf;
    for (int i = 0; i < links.count; ++i)
        p.links.push_back({links.link[i].col, links.link[i].row, links.link[i].len});
    return p;
}

std::string title_of(const std::string& name_part) {
    // What a topic line becomes: 67 blanks, the name centred at 33 - len/2, mark first.
    std::string t(67, ' ');
    // The halving rounds down: 8 characters start at 29, 63 characters at 2. Index 0 therefore
    // stays free for the mark at every length up to 63.
    const int at = 33 - static_cast<int>(name_part.size()) / 2;
    t.replace(at, name_part.size(), name_part);
    // Blanks after the name are dropped, so the expected length is the start plus the name; an
    // empty name leaves 33 characters.
    t.resize(at + name_part.size());
    t[0] = static_cast<char>(HELP_TITLE_MARK);
    return t;
}

TEST(PrepareLine, TableOfLines) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
        std::vector<std::vector<int>> links;
    };
    const std::string name63(63, 'n');
    // Preparing keeps the carets and backslashes, so text and length match the input except for
    // stripped ends, titles and a stray mark, which turns into a blank. An escaped caret counts in
    // a link's length: x\^y is 4 long. In a title, link columns are taken after centring: "A ^b^"
    // starts at 31 and its b stands 3 further on.
    const std::vector<Case> cases = {
        {"plain text", "Count the pulses", "Count the pulses", {}},
        {"line end and blanks stripped", "Count  \r\n", "Count", {}},
        {"link in the middle", "See ^Presets^ now", "See ^Presets^ now", {{10, 9, 7}}},
        {"link at the start", "^A^", "^A^", {{6, 9, 1}}},
        {"two links", "^ab^ ^cde^", "^ab^ ^cde^", {{6, 9, 2}, {11, 9, 3}}},
        {"empty link", "x ^^ y", "x ^^ y", {{8, 9, 0}}},
        {"escaped caret", "a \\^ b", "a \\^ b", {}},
        {"escaped caret inside a link", "^x\\^y^", "^x\\^y^", {{6, 9, 4}}},
        {"topic line", "$topic Contents", title_of("Contents"), {}},
        {"topic in any case", "$ToPiC Runs and pauses  ", title_of("Runs and pauses"), {}},
        {"topic with a link in its name", "$topic A ^b^", title_of("A ^b^"), {{5 + 31 + 3, 9, 1}}},
        {"63-character name", "$topic " + name63, title_of(name63), {}},
        {"longer names are cut to 63", "$topic " + name63 + "tail", title_of(name63), {}},
        {"empty topic name", "$topic", title_of(""), {}},
        {"a stray title mark is no title", "\x03 text", "  text", {}},
        {"empty line", "", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Prepared p = prepare(c.in);
        EXPECT_EQ(p.line, c.out);
        EXPECT_EQ(p.len, static_cast<int>(c.out.size()));
        EXPECT_EQ(p.links, c.links);
    }
}

TEST(PrepareLine, ThreeCaretsLeaveALinkOpen) {
    EXPECT_EQ(prepare("^a^ b ^c").len, HELP_UNCLOSED_LINK);
    EXPECT_EQ(prepare("one ^open").len, HELP_UNCLOSED_LINK);
    EXPECT_EQ(prepare("$topic ^name").len, HELP_UNCLOSED_LINK);
}

// Links past the table's size are dropped without an error and the text stays whole. Each "^a^"
// takes 3 characters, so the thirtieth link's text is at index 29 * 3 + 1 = 88, column 93.
TEST(PrepareLine, MoreThanThirtyLinksKeepThirty) {
    std::string line;
    for (int i = 0; i < 32; ++i) line += "^a^";
    const Prepared p = prepare(line);
    EXPECT_EQ(p.len, 96);
    ASSERT_EQ(p.links.size(), static_cast<size_t>(HELP_LINKS));
    EXPECT_EQ(p.links.back(), (std::vector<int>{5 + 29 * 3 + 1, 9, 1}));
}

TEST(ReadLine, LineEndsAndLongLines) {
    const std::string path = temp_path("lines");
    {
        // Binary mode keeps "\r\n" as written, and the inner block closes the stream so that the
        // data is on disk before fopen reads it.
        std::ofstream out(path, std::ios::binary);
        out << "one\r\ntwo\n"
            << std::string(98, 'x') << "\r\n"
            << std::string(120, 'y') << "\nlast";
    }
    FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[HELP_LINE_BUF];
    std::vector<std::string> got;
    while (help_read_line(f, buf)) got.push_back(buf);
    std::fclose(f);
    // A line of exactly 98 characters must not yield an extra empty one, 120 characters come back
    // as 98 and 22, and the last line needs no line end.
    const std::vector<std::string> expected = {
        "one", "two", std::string(98, 'x'), std::string(98, 'y'), std::string(22, 'y'), "last"};
    EXPECT_EQ(got, expected);
}

// Leading blanks are skipped and reading stops at the first other character. No number or a
// negative one gives 0, and a number too large is held at 32767.
TEST(ParseMax, LeadingNumber) {
    struct Case {
        const char* line;
        int n;
    };
    for (const Case c : {Case{"40", 40}, Case{"  12 lines", 12}, Case{"7x", 7}, Case{"", 0},
                         Case{"none", 0}, Case{"-5", 0}, Case{"99999999999", 32767}}) {
        EXPECT_EQ(help_parse_max(c.line), c.n) << c.line;
    }
}

class Page : public testing::Test {
  protected:
    void SetUp() override { start_machine(0x12); }
    void TearDown() override {
        if (file) std::fclose(file);
    }
    // The first entry is the number line, so entry k of the list is top line k - 1 as long as no
    // earlier line is split. Call this once per test, since TearDown closes only the last file. A
    // failed ASSERT here leaves this method, not the test that called it.
    void open(const std::vector<std::string>& lines) {
        file = std::fopen(write_help(lines).c_str(), "r");
        ASSERT_NE(file, nullptr);
    }
    FILE* file = nullptr;
};

TEST_F(Page, FindTopicByPrefixInAnyCaseFirstMatchWins) {
    open({"20", "intro", "$topic Counting", "", "$topic Count rate", "$topic presets",
          std::string(120, 'z'), "$topic After a long line"});
    struct Case {
        const char* name;
        int result, top;
    };
    // "Count" stops at "Counting" because that comes first in the file, while "COUNT RATE" passes
    // over it. A name longer than the topic does not match, and an empty name matches the first
    // topic.
    const std::vector<Case> cases = {
        {"Count", 0, 1},
        {"COUNT RATE", 0, 3},
        {"counting", 0, 1},
        {"Presets", 0, 4},
        {"Counting more", -1, 77},
        {"Nothing", -1, 77},
        {"After a long", 0, 7}, // the long line counts as two lines
        {"", 0, 1},
    };
    for (const Case& c : cases) {
        // 77 is no topic's top line here, so a failed search that wrote to t would show.
        int16_t t = 77;
        EXPECT_EQ(help_find_topic(c.name, file, &t), c.result) << c.name;
        EXPECT_EQ(t, c.top) << c.name;
    }
}

TEST_F(Page, PageShowsTitleBandTextLinksAndLiterals) {
    open({"10", "$topic Contents", "", "Press \\^ then ^Count^.", "plain", ""});
    help_draw_page(file, 0);
    const HelpState& s = help_state();
    EXPECT_EQ(s.title_bands, 1u << 8);
    // The title: white on light blue from column 7, on a band filled with colour 9.
    EXPECT_EQ(row_text(5 + 29, 8, 8), "Contents");
    EXPECT_EQ(cell_attr(5 + 29, 8), HELP_ATTR_TITLE);
    EXPECT_EQ(cell_attr(5, 8), HELP_ATTR_BLANK);
    EXPECT_EQ(cell_attr(5, 9), HELP_ATTR_BLANK);
    EXPECT_EQ(px(44, 8 * 16 + 3), 9);
    EXPECT_EQ(px(43, 8 * 16 + 3), 0);
    EXPECT_EQ(px(300, 8 * 16 - 1), 0);
    EXPECT_EQ(px(300, 9 * 16), 0);
    // A backslash before a caret: a blank, then the caret; the link: blanks for the carets.
    EXPECT_EQ(row_text(5, 10, 23), "Press  ^ then  Count . ");
    // Column 19 holds the blank that replaces the opening caret and has the text colour; the link
    // colour covers only the five letters, columns 20 to 24.
    EXPECT_EQ(cell_attr(5 + 14, 10), HELP_ATTR_TEXT);
    EXPECT_EQ(cell_attr(5 + 15, 10), HELP_ATTR_LINK);
    EXPECT_EQ(cell_attr(5 + 19, 10), HELP_ATTR_LINK);
    EXPECT_EQ(cell_attr(5 + 21, 10), HELP_ATTR_TEXT);
    ASSERT_EQ(s.links.count, 1);
    EXPECT_EQ(s.links.link[0].col, 20);
    EXPECT_EQ(s.links.link[0].row, 10);
    EXPECT_EQ(s.links.link[0].len, 5);
    // Past the end of the file every row is empty.
    EXPECT_EQ(row_text(5, 11, 6), "plain ");
    EXPECT_EQ(row_text(5, 26, 67), std::string(67, ' '));
}

TEST_F(Page, NextPageErasesTheBandAndLeftoverText) {
    open({"10", "$topic Contents", "", "long text on this row", "short", "", "x"});
    help_draw_page(file, 0);
    // Starting two lines further down moves the long text from row 10 to row 8 and puts the empty
    // line on row 10, where the old text has to go.
    help_draw_page(file, 2);
    const HelpState& s = help_state();
    EXPECT_EQ(s.title_bands, 0u);
    EXPECT_EQ(px(300, 8 * 16 - 1), 15); // the band is filled white again
    EXPECT_EQ(px(570, 8 * 16 + 3), 15);
    EXPECT_EQ(px(560, 8 * 16 + 3), 15);
    EXPECT_EQ(row_text(5, 8, 22), "long text on this row ");
    EXPECT_EQ(row_text(5, 9, 22), "short" + std::string(17, ' '));
    // Text left over from the last page is blanked.
    EXPECT_EQ(row_text(5, 10, 22), std::string(22, ' '));
    EXPECT_EQ(cell_attr(5, 10), HELP_ATTR_TEXT);
    help_draw_page(file, -1); // forgets the band, draws nothing
    EXPECT_EQ(row_text(5, 8, 4), "long");
}

// Two topics on one page draw two bands; the next page erases both.
TEST_F(Page, NextPageErasesEveryBandItDrew) {
    open({"10", "$topic One", "", "$topic Two", "", "", "a", "b", "c", "d"});
    help_draw_page(file, 0);
    EXPECT_EQ(px(560, 8 * 16 + 3), 9);
    EXPECT_EQ(px(560, 10 * 16 + 3), 9);
    help_draw_page(file, 5);
    for (int row : {8, 10}) {
        // These lines belong to the neighbouring rows, so repainting only the title rows would
        // leave them standing.
        EXPECT_EQ(px(300, row * 16 - 1), 15) << row; // the outlines, top and bottom
        EXPECT_EQ(px(300, row * 16 + 16), 15) << row;
        EXPECT_EQ(px(560, row * 16 + 3), 15) << row; // the fill
    }
}

TEST_F(Page, OnlySixtySevenCharactersAreShown) {
    // The link's text begins at index 72, which is column 77, while the last column shown is 71.
    // The link still enters the table, but with no cell shown.
    open({"10", std::string(67, 'a') + "bcd ^link^"});
    help_draw_page(file, 0);
    EXPECT_EQ(row_text(5, 8, 67), std::string(67, 'a'));
    EXPECT_EQ(cell_char(72, 8), 0); // never written
    ASSERT_EQ(help_state().links.count, 1);
    EXPECT_EQ(help_link_shown(help_state().links.link[0]), 0);
}

TEST_F(Page, SmallScreenPageHasFifteenRows) {
    start_machine(0x10);
    std::vector<std::string> lines = {"30"};
    for (int i = 1; i <= 30; ++i) lines.push_back("line " + std::to_string(i));
    open(lines);
    help_draw_page(file, 3);
    EXPECT_EQ(row_text(5, 7, 7), "line 4 ");
    EXPECT_EQ(row_text(5, 21, 7), "line 18");
    EXPECT_EQ(cell_char(5, 22), 0);
}

// The fatal message goes to standard output; the death test reads standard error.
void draw_to_stderr(FILE* file) {
    // The death test runs this in a child process, so the test program's own standard output is
    // not redirected.
    dup2(2, 1);
    help_draw_page(file, 0);
}

TEST_F(Page, ThreeCaretsEndTheProgramWhenThePageIsDrawn) {
    open({"10", "$topic Contents", "", "a ^b^ c ^d", ""});
    // Preparing and finding topics do not look at links.
    int16_t t = 5;
    EXPECT_EQ(help_find_topic("Contents", file, &t), 0);
    EXPECT_EXIT(draw_to_stderr(file), testing::ExitedWithCode(255),
                "error in Topic accelerator,  Topic must preceed \\^");
    // The checked variant returns the code where help_draw_page ends the program, so it can run in
    // the test's own process.
    EXPECT_EQ(help_draw_page_checked(file, 0), HELP_UNCLOSED_LINK);
    EXPECT_EQ(help_draw_page_checked(file, 3), HELP_OK); // the faulty line is above the page
}

TEST(Lookup, CurrentDirectoryFirstThenBesideTheProgram) {
    start_machine();
    char dir[] = "/tmp/pelkora_help_lookup_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir), 0);

    // The test program lies in the build directory, beside the copy of the shipped file.
    FILE* beside = help_open("PLKRHELP");
    EXPECT_NE(beside, nullptr);
    char first[HELP_LINE_BUF] = {};
    if (beside) {
        help_read_line(beside, first);
        std::fclose(beside);
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // help_open looks for it.
    std::ofstream("PLKRHELP") << "7\n$topic Contents\n";
    FILE* local = help_open("PLKRHELP");
    ASSERT_NE(local, nullptr);
    char line[HELP_LINE_BUF];
    help_read_line(local, line);
    std::fclose(local);
    EXPECT_STREQ(line, "7");
    EXPECT_STRNE(first, "7");

    std::remove("PLKRHELP");
    // With the local file gone and the second place switched off, nothing is left to find and the
    // result is null.
    help_search_installed(false);
    EXPECT_EQ(help_open("PLKRHELP"), nullptr);
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow.
    ASSERT_EQ(chdir(cwd), 0);
    rmdir(dir);
}

} // namespace
