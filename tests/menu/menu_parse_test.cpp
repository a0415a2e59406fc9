// The entry parser and the line classes: labels, carets, the skipped character after the
// closing quote, the "%d %d" reading, the illegal-line rule, keyword prefixes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "menu/menubar.h"

namespace {

constexpr int16_t UNTOUCHED = 7777;

struct ParseCase {
    const char* line;
    int strip;
    int result;        // MENU_OK or the error
    const char* label; // expected label (MENU_OK only)
    int16_t command;   // UNTOUCHED when the line gives none
    int16_t key;
    int hot;
    int quotes; // quote count (MENU_ERR_ILLEGAL only)
};

const ParseCase parse_cases[] = {
    {"\"^New\" 4002", 1, MENU_OK, "New", 4002, UNTOUCHED, 'N', 0},
    {"\"^New\"4002", 1, MENU_OK, "New", 2, UNTOUCHED, 'N', 0},
    {"\"E^xit\" 27 301", 1, MENU_OK, "Exit", 27, 301, 'x', 0},
    {"\"E^xit\" 27 301", 0, MENU_OK, "E^xit", 27, 301, 'x', 0},
    {"\"%^File\" 4000 289", 1, MENU_OK, "%File", 4000, 289, 'F', 0},
    {"\"Counts\" 4212", 0, MENU_OK, "Counts", 4212, UNTOUCHED, 0, 0},
    {"\"^KV910 Display\"", 1, MENU_OK, "KV910 Display", UNTOUCHED, UNTOUCHED, 'K', 0},
    {"\"^Save\" 4008\n", 1, MENU_OK, "Save", 4008, UNTOUCHED, 'S', 0},
    {"\"x\" 1 2\r\n", 1, MENU_OK, "x", 1, 2, 0, 0},
    {"\"a\"x 5", 1, MENU_OK, "a", 5, UNTOUCHED, 0, 0},
    {"\"a\" x5", 1, MENU_OK, "a", UNTOUCHED, UNTOUCHED, 0, 0},
    {"\"a\" 12 x", 1, MENU_OK, "a", 12, UNTOUCHED, 0, 0},
    {"\"a\"   -3\t+4", 1, MENU_OK, "a", -3, 4, 0, 0},
    {"\"a\" 70000 65535", 1, MENU_OK, "a", 4464, -1, 0, 0},
    {"\"a\" \"b\"", 1, MENU_OK, "a", UNTOUCHED, UNTOUCHED, 0, 0},
    {"\"\" 9", 1, MENU_OK, "", 9, UNTOUCHED, 0, 0},
    {"\"a^^b\" 3", 1, MENU_OK, "a^b", 3, UNTOUCHED, '^', 0},
    {"\"Open\"", 1, MENU_OK, "Open", UNTOUCHED, UNTOUCHED, 0, 0},
    {"\"abc 4000", 1, MENU_ERR_ILLEGAL, nullptr, 0, 0, 0, 1},
    {"END", 1, MENU_ERR_ILLEGAL, nullptr, 0, 0, 0, 0},
    {"\"a\"\" 1", 1, MENU_ERR_ILLEGAL, nullptr, 0, 0, 0, 3},
    {"\"a\"\"b\" 1", 1, MENU_ERR_ILLEGAL, nullptr, 0, 0, 0, 4},
    // A caret before the closing quote takes the quote as its letter.
    {"\"ab^\" 1", 1, MENU_ERR_ILLEGAL, nullptr, 0, 0, 0, 1},
};

TEST(MenuParse, TableOfLines) {
    for (const ParseCase& c : parse_cases) {
        SCOPED_TRACE(std::string("line ") + c.line + " strip " + std::to_string(c.strip));
        char label[MENU_LINE_SIZE] = {};
        int16_t command = UNTOUCHED, key = UNTOUCHED;
        int hot = -1;
        int r = menu_parse_line(c.line, label, MENU_LINE_SIZE, command, key, c.strip, hot);
        ASSERT_EQ(r, c.result);
        if (r == MENU_ERR_ILLEGAL) {
            EXPECT_EQ(menu_fault().quotes, c.quotes);
            EXPECT_STREQ(menu_fault().text, c.line);
            continue;
        }
        EXPECT_STREQ(label, c.label);
        EXPECT_EQ(command, c.command);
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(hot, c.hot);
    }
}

TEST(MenuParse, LabelNeverPassesItsSlot) {
    char buf[16];
    std::memset(buf, 'Z', sizeof buf);
    int16_t command = 0, key = 0;
    int hot = 0;
    // Seven characters and the zero fit a slot of 8; eight are refused, and the bytes past
    // the slot stay as they were.
    EXPECT_EQ(menu_parse_line("\"abcdefg\" 1", buf, 8, command, key, 1, hot), MENU_OK);
    EXPECT_STREQ(buf, "abcdefg");
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(menu_parse_line("\"abc^defghijk\" 1", buf, 8, command, key, 1, hot), MENU_ERR_LABEL);
    EXPECT_EQ(buf[7], 0);
    for (int i = 8; i < 16; i++) EXPECT_EQ(buf[i], 'Z') << "byte " << i;
}

TEST(MenuParse, LineWithoutTerminatorRoomIsReadSafely) {
    // A full 99-character line ending in the closing quote: nothing after it is read.
    std::string line = "\"" + std::string(97, 'w') + "\"";
    ASSERT_EQ(line.size(), 99u);
    char label[MENU_LINE_SIZE] = {};
    int16_t command = UNTOUCHED, key = UNTOUCHED;
    int hot = 0;
    EXPECT_EQ(menu_parse_line(line.c_str(), label, MENU_LINE_SIZE, command, key, 1, hot), MENU_OK);
    EXPECT_EQ(std::strlen(label), 97u);
    EXPECT_EQ(command, UNTOUCHED);
}

struct KindCase {
    const char* line;
    int kind;
};

const KindCase kind_cases[] = {
    {"LINE", LINE_SEPARATOR},
    {"line", LINE_SEPARATOR},
    {"Lines of text", LINE_SEPARATOR},
    {"LINE\r\n", LINE_SEPARATOR},
    {"SUBMENU", LINE_SUBMENU},
    {"subMenu of x", LINE_SUBMENU},
    {"END", LINE_END},
    {"Endless", LINE_END},
    {"end\n", LINE_END},
    {"EN", LINE_IGNORED},
    {"LIN", LINE_IGNORED},
    {"SUBMEN", LINE_IGNORED},
    {"", LINE_IGNORED},
    {"\n", LINE_IGNORED},
    {"; a comment", LINE_IGNORED},
    {"  \"x\" 1", LINE_IGNORED},
    {"L%", LINE_IGNORED},
    {"\"%^File\" 4000 289", LINE_TITLE},
    {"\"%\"", LINE_TITLE},
    {"\"^New\" 4002", LINE_ENTRY},
    {"\"", LINE_ENTRY},
};

TEST(MenuParse, LineClasses) {
    for (const KindCase& c : kind_cases) {
        SCOPED_TRACE(std::string("line \"") + c.line + "\"");
        EXPECT_EQ(menu_line_kind(c.line), c.kind);
    }
}

} // namespace
