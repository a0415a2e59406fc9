// The line sources and the loader: the built-in descriptor's titles and accelerators, the file
// source with its leading blanks and long lines, the title and accelerator limits, and the
// fatal messages of the loader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "host/machine.h"
#include "menu/menubar.h"
#include "menu_test_util.h"
#include "screen/board.h"
#include "state/events.h"

namespace {

// Feeds menu descriptors from the built-in table, from lines in memory and from files to the
// loader, then checks the tables, the pull-downs and the drawn bar. A test chooses its source
// first and loads second, either with menu_load_tables(), which returns an error code, or with
// menu_poll(MENU_LOAD), which ends the program on an error. Pull-downs and submenus are read from
// the source afterwards, so the source must still be there. The menu state is global, so a test
// that loads twice calls menu_init() in between. The fatal cases run in the child process of a
// death test.
std::string joined(const std::vector<std::string>& lines, const std::string& indent = "") {
    std::string text;
    for (const std::string& l : lines) text += indent + l + "\n";
    return text;
}

// Shared by the tests that load the built-in descriptor in different forms, all of which have to
// give these same tables.
void expect_builtin_tables() {
    const MenuTables& t = menu_tables();
    ASSERT_EQ(t.title_count, 5);
    struct Want {
        const char* label;
        int column, command, key, hot;
    };
    // The first title stands in column 1, and each next one follows after the length of the
    // visible label and two blanks: File 1 + 4 + 2 = 7, Presets 13 + 7 + 2 = 22. The caret is gone
    // from the stored label, but the percent sign stays.
    const Want want[] = {{"%File", 1, 4000, 289, 'F'},
                         {"%Mode", 7, 4100, 306, 'M'},
                         {"%Presets", 13, 4200, 281, 'P'},
                         {"%View", 22, 4300, 303, 'V'},
                         {"%Help", 28, 5000, 291, 'H'}};
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(want[i].label);
        EXPECT_STREQ(t.titles[i].label, want[i].label);
        EXPECT_EQ(t.titles[i].column, want[i].column);
        EXPECT_EQ(t.titles[i].command, want[i].command);
        EXPECT_EQ(t.titles[i].key, want[i].key);
        EXPECT_EQ(t.titles[i].hot, want[i].hot);
        // Index 0 is the percent sign, so the first visible letter has index 1.
        EXPECT_EQ(t.titles[i].hot_index, 1);
    }
    // Only keys of entries are counted here; the keys of the five titles are kept with the titles.
    ASSERT_EQ(t.menu_acc_num, 2);
    EXPECT_EQ(t.acc[0].key, 301);
    EXPECT_EQ(t.acc[0].command, 27);
    EXPECT_EQ(t.acc[1].key, 315);
    EXPECT_EQ(t.acc[1].command, 5010);
}

// The entries of every pull-down and submenu, as one text, to compare two descriptors.
std::string all_entries() {
    // The ASSERT_ macros work only in functions that return nothing, so a failed read is recorded
    // with EXPECT_ and the text is returned all the same.
    std::string out;
    for (int t = 0; t < menu_tables().title_count; t++) {
        MenuPulldown pd;
        EXPECT_EQ(menu_read_pulldown(t, pd, MENU_PULL_ENTRIES), MENU_OK);
        for (int i = 0; i < pd.count; i++) {
            const MenuPullEntry& e = pd.entries[i];
            out += std::to_string(t) + ":" + (e.separator ? "-" : e.label) + "=" +
                   std::to_string(e.command) + " hot " + std::to_string(e.hot) + "\n";
            // 0 marks an entry without a submenu; another value is what menu_read_submenu() needs
            // to find the lines.
            if (e.submenu == 0) continue;
            MenuSubmenu sm;
            EXPECT_EQ(menu_read_submenu(e.submenu, sm, e.label), MENU_OK);
            for (int k = 0; k < sm.count; k++)
                out += "  [" + std::string(sm.entries[k].label) +
                       "]=" + std::to_string(sm.entries[k].command) + "\n";
        }
    }
    return out;
}

class MenuLoad : public ::testing::Test {
  protected:
    void SetUp() override { start_screen(); }
};

TEST_F(MenuLoad, BuiltinDescriptorGivesFiveTitlesAndTwoAccelerators) {
    menu_use_table(1, menu_builtin, menu_builtin_lines);
    // Loading through menu_poll() draws the bar as well, so the colours are set before it.
    set_program_colours();
    menu_poll(MENU_LOAD);
    expect_builtin_tables();
    EXPECT_EQ(menu_builtin_lines, 43);
}

TEST_F(MenuLoad, BuiltinTitlesAreDrawnOnTheBar) {
    start_menu();
    EXPECT_EQ(cells_text(0, 0, 33), " File  Mode  Presets  View  Help ");
    // The columns of the hot letters, the same as in expect_builtin_tables(). The cell to the
    // right of each must already be back in the normal colour.
    for (int col : {1, 7, 13, 22, 28}) {
        SCOPED_TRACE("column " + std::to_string(col));
        EXPECT_EQ(cell_attr(int16_t(col), 0), 0xF4) << "hot letter in red on white";
        EXPECT_EQ(cell_attr(int16_t(col + 1), 0), 0xF0);
    }
    // The bar is filled out to the last column, well past the end of the titles.
    EXPECT_EQ(cell_char(79, 0), ' ');
    EXPECT_EQ(cell_attr(79, 0), 0xF0);
    EXPECT_EQ(cell_char(0, 1), 0) << "the row under the bar is not touched";
}

TEST_F(MenuLoad, BuiltinPulldownsAndSubmenu) {
    start_menu();
    MenuPulldown pd;
    ASSERT_EQ(menu_read_pulldown(0, pd, MENU_PULL_ENTRIES), MENU_OK);
    ASSERT_EQ(pd.count, 6);
    EXPECT_EQ(pd.width, 5);
    EXPECT_TRUE(pd.entries[2].separator);
    EXPECT_TRUE(pd.entries[4].separator);
    EXPECT_STREQ(pd.entries[5].label, "Exit");
    EXPECT_EQ(pd.entries[5].hot, 'X') << "hot letters are upper case";
    // Labels in a pull-down have no percent sign in front, so position 1 is the second letter, the
    // x of Exit.
    EXPECT_EQ(pd.entries[5].hot_pos, 1);

    ASSERT_EQ(menu_read_pulldown(2, pd, MENU_PULL_ENTRIES), MENU_OK);
    ASSERT_EQ(pd.count, 7);
    EXPECT_EQ(pd.width, 17);
    for (int i = 0; i < 6; i++) EXPECT_EQ(pd.entries[i].submenu, 0);
    ASSERT_NE(pd.entries[6].submenu, 0);
    EXPECT_EQ(pd.entries[6].command, -1) << "the submenu's entry has no command of its own";

    MenuSubmenu sm;
    ASSERT_EQ(menu_read_submenu(pd.entries[6].submenu, sm, pd.entries[6].label), MENU_OK);
    ASSERT_EQ(sm.count, 7);
    EXPECT_EQ(sm.width, 17);
    const int commands[] = {4212, 4214, 4216, 4218, 4220, 4222, 4224};
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(sm.entries[i].command, commands[i]);
        // "Counts" has 6 letters and gets 11 blanks to reach the width of 17.
        EXPECT_EQ(std::strlen(sm.entries[i].label), 17u) << "filled with blanks to the width";
        EXPECT_EQ(std::strchr(sm.entries[i].label, '^'), nullptr);
    }
    EXPECT_STREQ(sm.entries[0].label, "Counts           ");
}

TEST_F(MenuLoad, ViewKeepsItsEntriesAndEndsWithPlotStatisticsAndRate) {
    start_menu();
    MenuPulldown pd;
    ASSERT_EQ(menu_read_pulldown(3, pd, MENU_PULL_ENTRIES), MENU_OK);
    const struct {
        const char* label;
        int command, hot;
    } want[] = {{"Counts", 4302, 'C'},     {"Digital CPS", 4304, 'D'}, {"Digital CPM", 4306, 'I'},
                {"Analog CPS", 4308, 'A'}, {"Analog CPM", 4310, 'N'},  {nullptr, 0, 0},
                {"Plot", 4312, 'P'},       {"Statistics", 4314, 'S'},  {"Rate", 4316, 'R'}};
    ASSERT_EQ(pd.count, static_cast<int>(std::size(want)));
    for (int i = 0; i < pd.count; i++) {
        SCOPED_TRACE("entry " + std::to_string(i));
        if (!want[i].label) {
            EXPECT_TRUE(pd.entries[i].separator);
            continue;
        }
        EXPECT_STREQ(pd.entries[i].label, want[i].label);
        EXPECT_EQ(pd.entries[i].command, want[i].command);
        EXPECT_EQ(pd.entries[i].hot, want[i].hot);
    }
}

TEST_F(MenuLoad, CommentsAndEmptyLinesChangeNothing) {
    menu_use_table(1, menu_builtin, menu_builtin_lines);
    // The columns in expect_builtin_tables() count from a first title in column 1, so the margin
    // is set before this direct load.
    menu_set_margin(1);
    ASSERT_EQ(menu_load_tables(false), MENU_OK);
    std::string want = all_entries();

    std::vector<std::string> lines;
    for (const std::string& l : builtin_lines()) {
        // The comment repeats a complete descriptor line, so a loader that read on behind the
        // semicolon would find a second copy of the entry. The added lines also move everything
        // further down, which tests the remembered positions.
        lines.push_back("; before " + l);
        lines.push_back(l);
        lines.push_back("");
    }
    Descriptor d(lines);
    // Clears what the first load left, so the tables checked below can only come from the new
    // descriptor.
    menu_init();
    d.use();
    menu_set_margin(1);
    ASSERT_EQ(menu_load_tables(false), MENU_OK);
    expect_builtin_tables();
    EXPECT_EQ(all_entries(), want);
}

TEST_F(MenuLoad, FileLinesWithLeadingBlanksAreTheSameEntries) {
    menu_use_table(1, menu_builtin, menu_builtin_lines);
    menu_set_margin(1);
    ASSERT_EQ(menu_load_tables(false), MENU_OK);
    std::string want = all_entries();

    // No indent serves as the plain case; the last indent mixes blanks with a tab.
    for (const char* indent : {"", "    ", " \t "}) {
        SCOPED_TRACE(std::string("indent \"") + indent + "\"");
        std::string path = write_file("menu.txt", joined(builtin_lines(), indent));
        menu_init();
        menu_use_file(path.c_str());
        menu_set_margin(1);
        ASSERT_EQ(menu_load_tables(false), MENU_OK);
        expect_builtin_tables();
        // The positions the binary loader remembered are used with a text opening.
        ASSERT_TRUE(menu_source_open("r"));
        // The positions count from the start of the file with its indents, so a wrong one would
        // show up here as missing or shifted entries.
        EXPECT_EQ(all_entries(), want);
        menu_source_close();
        std::remove(path.c_str());
    }
}

TEST_F(MenuLoad, CrLfFileGivesTheSameTables) {
    std::string text;
    // The carriage return stays at the end of the line when the file is read as bytes, and must
    // not disturb the last number or the empty lines.
    for (const std::string& l : builtin_lines()) text += l + "\r\n";
    std::string path = write_file("crlf.txt", text);
    menu_use_file(path.c_str());
    menu_set_margin(1);
    ASSERT_EQ(menu_load_tables(false), MENU_OK);
    expect_builtin_tables();
    std::remove(path.c_str());
}

TEST_F(MenuLoad, MenuOptionReplacesTheBuiltInTable) {
    std::string path = write_file("option.txt", "\"%^Only\" 4000 286\n\"one\" 4002 999\n");
    HostConfig cfg = virtual_config();
    cfg.menu_file = path;
    host_start(cfg);
    menu_init();
    // Asks for the built-in table as usual, but the file named in the host's configuration takes
    // its place.
    menu_use_table(1, menu_builtin, menu_builtin_lines);
    EXPECT_TRUE(menu_source_is_file());
    EXPECT_EQ(menu_file_name(), path);
    ASSERT_EQ(menu_load_tables(false), MENU_OK);
    EXPECT_EQ(menu_tables().title_count, 1);
    // The entry's key 999 is counted, the title's key 286 is not.
    EXPECT_EQ(menu_tables().menu_acc_num, 1);

    // The host is started again without the option, so that the same calls now keep the table.
    cfg.menu_file.clear();
    host_start(cfg);
    menu_init();
    menu_use_table(1, menu_builtin, menu_builtin_lines);
    EXPECT_FALSE(menu_source_is_file()) << "without the option the table stays";
    // A first argument of 0 turns the table off and goes back to a file, here the one with the
    // default name.
    menu_use_table(0, nullptr, 0);
    EXPECT_STREQ(menu_file_name(), MENU_DEFAULT_FILE);
    std::remove(path.c_str());
}

TEST_F(MenuLoad, LongFileLineIsReadAsAFurtherLine) {
    std::string path = write_file("long.txt", std::string(150, 'a') + "\nb\n");
    menu_use_file(path.c_str());
    ASSERT_TRUE(menu_source_open("r"));
    char buf[MENU_LINE_SIZE];
    ASSERT_EQ(menu_read_line(buf, MENU_LINE_SIZE), 0);
    // The buffer holds 99 characters and the closing zero; the rest of the line is left for the
    // next read.
    EXPECT_EQ(std::string(buf), std::string(99, 'a'));
    int32_t second = menu_get_pos();
    // In a file the position is a byte offset, so it can point into the middle of a line.
    EXPECT_EQ(second, 99);
    ASSERT_EQ(menu_read_line(buf, MENU_LINE_SIZE), 0);
    // 150 - 99 = 51 characters remain, and the newline is handed over with them.
    EXPECT_EQ(std::string(buf), std::string(51, 'a') + "\n");
    ASSERT_EQ(menu_read_line(buf, MENU_LINE_SIZE), 0);
    EXPECT_STREQ(buf, "b\n");
    EXPECT_EQ(menu_read_line(buf, MENU_LINE_SIZE), -1);
    menu_set_pos(second);
    ASSERT_EQ(menu_read_line(buf, MENU_LINE_SIZE), 0);
    // Going back to offset 99 gives the same remainder again: 51 characters and the newline.
    EXPECT_EQ(std::strlen(buf), 52u);
    menu_source_close();
    std::remove(path.c_str());
}

TEST_F(MenuLoad, TableSourcePositionsAndLongLines) {
    Descriptor d({"one", std::string(150, 'x'), "three"});
    d.use();
    char buf[MENU_LINE_SIZE];
    EXPECT_EQ(menu_get_pos(), 0);
    ASSERT_EQ(menu_read_line(buf, MENU_LINE_SIZE), 0);
    EXPECT_STREQ(buf, "one");
    ASSERT_EQ(menu_read_line(buf, MENU_LINE_SIZE), 0);
    EXPECT_EQ(std::string(buf), std::string(99, 'x')) << "cut to the buffer, zero kept";
    // In a table the position is a line index. The 51 characters cut from the long line are
    // dropped, unlike in a file, and the next read takes "three".
    EXPECT_EQ(menu_get_pos(), 2);
    ASSERT_EQ(menu_read_line(buf, MENU_LINE_SIZE), 0);
    EXPECT_EQ(menu_read_line(buf, MENU_LINE_SIZE), -1);
    menu_set_pos(1);
    ASSERT_EQ(menu_read_line(buf, MENU_LINE_SIZE), 0);
    EXPECT_EQ(buf[0], 'x');
    // The end of the table is the end of the source, wherever a position points.
    menu_set_pos(3);
    EXPECT_EQ(menu_read_line(buf, MENU_LINE_SIZE), -1);
    menu_set_pos(1000);
    EXPECT_EQ(menu_read_line(buf, MENU_LINE_SIZE), -1);
}

TEST_F(MenuLoad, TitleOnTheTablesLastLineHasNoEntries) {
    Descriptor d({"\"%^A\" 4000 286", "\"x\" 4002", "\"%^B\" 4100 304"});
    d.use();
    ASSERT_EQ(menu_load_tables(false), MENU_OK);
    ASSERT_EQ(menu_tables().title_count, 2);
    MenuPulldown pd;
    // The entries would start past the end of the table; that gives an empty pull-down and is no
    // error.
    EXPECT_EQ(menu_read_pulldown(1, pd, MENU_PULL_ENTRIES), MENU_OK);
    EXPECT_EQ(pd.count, 0);
}

TEST_F(MenuLoad, TitleWithoutCaretHasNoHotLetter) {
    Descriptor d({"\"%Plain\" 4000 286", "\"x\" 4002"});
    set_program_colours();
    d.use();
    menu_poll(MENU_LOAD);
    EXPECT_EQ(menu_tables().titles[0].hot, 0);
    EXPECT_EQ(cells_text(1, 0, 5), "Plain");
    // Every cell from the margin to past the label has the normal colour, so no letter is marked
    // as hot.
    for (int c = 0; c < 8; c++) EXPECT_EQ(cell_attr(int16_t(c), 0), 0xF0) << "column " << c;
}

// Builds n titles with one entry each. For i = 0 the lines are "%^A" 4000 400 and "entry" 5000;
// the doubled percent sign in the format gives a single one in the text.
std::string titles(int n) {
    std::string text;
    for (int i = 0; i < n; i++) {
        char line[64];
        std::snprintf(line, sizeof line, "\"%%^%c\" %d %d\n\"entry\" %d\n", 'A' + i, 4000 + i,
                      400 + i, 5000 + i);
        text += line;
    }
    return text;
}

TEST_F(MenuLoad, NineTitlesFit) {
    std::string path = write_file("nine.txt", titles(9));
    menu_use_file(path.c_str());
    set_program_colours();
    menu_poll(MENU_LOAD);
    EXPECT_EQ(menu_tables().title_count, 9);
    // A label with one visible letter takes three columns, so the ninth title stands at 1 + 8 * 3
    // = 25.
    EXPECT_EQ(menu_tables().titles[8].column, 25);
    std::remove(path.c_str());
}

TEST_F(MenuLoad, TenthTitleIsDrawnThenRefused) {
    std::string path = write_file("ten.txt", titles(10));
    menu_use_file(path.c_str());
    set_program_colours();
    // Called directly, the loader returns its code and does not end the program, so the bar and
    // the count can still be looked at.
    EXPECT_EQ(menu_load_tables(true), MENU_ERR_TITLES);
    // The refused title is included in the count, so after this error the count is one more than
    // the number of titles that fit.
    EXPECT_EQ(menu_tables().title_count, 10);
    EXPECT_EQ(cell_char(28, 0), 'J') << "the tenth title stands on the bar";
    std::remove(path.c_str());
}

// 100 entries with accelerators under five titles: the first 99 are stored.
std::vector<std::string> hundred_accelerators() {
    std::vector<std::string> lines;
    for (int t = 0; t < 5; t++) {
        // The titles have a command but no key, so the accelerators come from the entries alone.
        lines.push_back("\"%^" + std::string(1, char('A' + t)) + "\" " + std::to_string(4000 + t));
        for (int i = 0; i < 20; i++) {
            // Runs from 0 to 99 over all titles; the last entry, with t = 4 and i = 19, is "e99"
            // with command 6099 and key 1099.
            int n = t * 20 + i;
            lines.push_back("\"e" + std::to_string(n) + "\" " + std::to_string(6000 + n) + " " +
                            std::to_string(1000 + n));
        }
    }
    return lines;
}

TEST_F(MenuLoad, NinetyNineAcceleratorsAreKept) {
    Descriptor d(hundred_accelerators());
    d.use();
    ASSERT_EQ(menu_load_tables(false), MENU_OK);
    const MenuTables& t = menu_tables();
    // One place of MAX_ACC stays unused: the 99 accelerators have the indices 0 to 98.
    EXPECT_EQ(t.menu_acc_num, MAX_ACC - 1);
    EXPECT_EQ(t.acc[98].key, 1098);
    EXPECT_EQ(t.acc[98].command, 6098);
    EXPECT_EQ(menu_acc_find(1098), 98);
    EXPECT_EQ(menu_acc_find(1099), -1) << "the 100th accelerator is not stored";
    MenuPulldown pd;
    // Pull-downs are read from the descriptor and not from the accelerator table, so the entry
    // that found no place there is still complete.
    ASSERT_EQ(menu_read_pulldown(4, pd, MENU_PULL_ENTRIES), MENU_OK);
    ASSERT_EQ(pd.count, 20);
    EXPECT_STREQ(pd.entries[19].label, "e99");
    EXPECT_EQ(pd.entries[19].command, 6099) << "the entry still works from its pull-down";
}

TEST_F(MenuLoad, EntryLinesPastTheAcceleratorLimitAreNotExamined) {
    std::vector<std::string> lines = hundred_accelerators();
    // Such a line is fatal in a descriptor with few accelerators. Here it follows the entry that
    // met the limit, so the load still succeeds.
    lines.push_back("\"unclosed 1 2");
    Descriptor d(lines);
    d.use();
    EXPECT_EQ(menu_load_tables(false), MENU_OK);
}

// ---- fatal messages -----------------------------------------------------------------------

// In the child of a death test: console output to standard error, where the test can read
// it, and a key that comes only once the program waits for one (after the screen was cleared
// for the message), announced on standard error.
void expect_console_on_stderr(bool give_key) {
    dup2(2, 1);
    if (!give_key) return;
    // Created once and never deleted, so the driver outlives this function and is still there when
    // the program waits for its key.
    static IdleDriver* driver = new IdleDriver;
    // The drawn bar has attribute 0xF0 and an untouched cell holds character 0, so neither can
    // pass for the cleared screen.
    driver->when([] { return cell_attr(0, 0) == 7 && cell_char(0, 0) == ' '; },
                 [] {
                     // Written before the key is pushed, so the expected text proves that the
                     // message was out before the wait ended.
                     std::fputs("[waiting for a key]", stderr);
                     push_keys({13});
                 });
}

TEST_F(MenuLoad, TooManyTitlesIsFatalWithKeyWait) {
    std::string path = write_file("ten.txt", titles(10));
    menu_use_file(path.c_str());
    set_program_colours();
    // The load runs in a child process, so the exit does not end the test program, and the parent
    // goes on to remove the file.
    EXPECT_EXIT(
        {
            expect_console_on_stderr(true);
            menu_poll(MENU_LOAD);
        },
        ::testing::ExitedWithCode(255), "\n too many menu titles \\[waiting for a key\\]");
    std::remove(path.c_str());
}

TEST_F(MenuLoad, UnclosedQuoteIsFatalWithQuoteCountOne) {
    // The last line has an opening quote and no closing one, which is the s=1 in the message. The
    // line itself is shown between two carets.
    Descriptor d({"\"%^File\" 4000 289", "\"^New\" 4002", "\"^Bad 4003"});
    d.use();
    EXPECT_EXIT(
        {
            expect_console_on_stderr(true);
            menu_poll(MENU_LOAD);
        },
        ::testing::ExitedWithCode(255),
        "\n the following line in the menu descriptor file is illegal\n var s=1 and "
        "\\^\"\\^Bad 4003\\^\\[waiting for a key\\]");
}

TEST_F(MenuLoad, ControlBytesOfAnIllegalLineReachTheTerminalEscaped) {
    // The escape byte must come out as the four characters \x1b, so that the terminal does not act
    // on the sequence. In the literal, the bracket ends the hexadecimal digits.
    Descriptor d({"\"%^File\" 4000 289", "\"^New\" 4002", "\"^Bad\x1b[2J 4003"});
    d.use();
    EXPECT_EXIT(
        {
            expect_console_on_stderr(true);
            menu_poll(MENU_LOAD);
        },
        ::testing::ExitedWithCode(255),
        "var s=1 and \\^\"\\^Bad\\\\x1b\\[2J 4003\\^\\[waiting for a key\\]");
}

TEST_F(MenuLoad, IllegalTitleIsFatal) {
    // The quote is missing on the title line this time, and the message is the same as for an
    // entry.
    Descriptor d({"\"%^File 4000 289", "\"^New\" 4002"});
    d.use();
    EXPECT_EXIT(
        {
            expect_console_on_stderr(true);
            menu_poll(MENU_LOAD);
        },
        ::testing::ExitedWithCode(255), "is illegal\n var s=1 and");
}

TEST_F(MenuLoad, TitleLabelTooLongIsFatal) {
    // The quotes are in order here, so the line passes that check and fails on the length of its
    // label.
    Descriptor d({"\"%^A title far longer than the bar\" 4000 289", "\"^New\" 4002"});
    d.use();
    EXPECT_EXIT(
        {
            expect_console_on_stderr(true);
            menu_poll(MENU_LOAD);
        },
        ::testing::ExitedWithCode(255), "label too long for the menu\n \\^\"%\\^A title far");
}

TEST_F(MenuLoad, MissingFileIsFatalWithKeyWait) {
    // Choosing the file does not open it yet; the error comes with the load inside the child
    // process.
    menu_use_file("no_such_menu_file");
    EXPECT_EXIT(
        {
            expect_console_on_stderr(true);
            menu_poll(MENU_LOAD);
        },
        ::testing::ExitedWithCode(255),
        "\n cannot open no_such_menu_file file \n press a key to exit to dos "
        "\\[waiting for a key\\]");
}

} // namespace
