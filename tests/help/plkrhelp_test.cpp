// The shipped help file: every line can be shown, every link reaches a topic within the
// scroll range, and the start topics of the Help menu are there.
#include <gtest/gtest.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "help/help.h"
#include "machine.h"
#include "screen/board.h"

namespace {

struct Topic {
    std::string name;
    int top;
};

struct HelpFile {
    std::vector<std::string> lines; // as read, lines[0] the number
    std::vector<Topic> topics;
    int max_top = 0;
    FILE* file = nullptr;

    HelpFile() {
        file = std::fopen(PELKORA_SOURCE_DIR "/PLKRHELP", "r");
        if (!file) return;
        char buf[HELP_LINE_BUF];
        while (help_read_line(file, buf)) lines.push_back(buf);
        if (!lines.empty()) max_top = help_parse_max(lines[0].c_str());
        for (size_t k = 1; k < lines.size(); ++k)
            if (strncasecmp(lines[k].c_str(), "$topic", 6) == 0)
                topics.push_back({lines[k].size() > 7 ? lines[k].substr(7) : "", int(k) - 1});
    }
    ~HelpFile() {
        if (file) std::fclose(file);
    }
};

bool begins_with(const std::string& name, const std::string& prefix) {
    return name.size() >= prefix.size() &&
           strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) == 0;
}

TEST(ShippedHelp, StartTopicsAndEveryLinkResolveWithinTheScrollRange) {
    HelpFile help;
    ASSERT_NE(help.file, nullptr);
    ASSERT_GE(help.max_top, 1);
    for (const char* start : {"Contents", "Help on Help"}) {
        int16_t t = -1;
        ASSERT_EQ(help_find_topic(start, help.file, &t), 0) << start;
        EXPECT_LE(t, help.max_top) << start;
    }
    int links = 0;
    for (size_t k = 1; k < help.lines.size(); ++k) {
        char buf[HELP_LINE_BUF];
        std::strcpy(buf, help.lines[k].c_str());
        HelpLinks table{};
        ASSERT_GE(help_prepare_line_checked(buf, table, HELP_FIRST_COL, 8), 0) << "line " << k;
        for (int i = 0; i < table.count; ++i) {
            const HelpLink& l = table.link[i];
            const std::string text(buf + (l.col - HELP_FIRST_COL), static_cast<size_t>(l.len));
            int16_t t = -1;
            ASSERT_EQ(help_find_topic(text.c_str(), help.file, &t), 0)
                << "line " << k << ": link " << text;
            EXPECT_LE(t, help.max_top) << text;
            EXPECT_EQ(help_link_shown(l), l.len) << "line " << k << ": link " << text;
            // A link names one topic only, so that no later topic is hidden behind it.
            int targets = 0;
            for (const Topic& topic : help.topics) targets += begins_with(topic.name, text);
            EXPECT_EQ(targets, 1) << text;
            ++links;
        }
    }
    EXPECT_GT(links, 50);
    for (const Topic& topic : help.topics) EXPECT_LE(topic.top, help.max_top) << topic.name;
}

TEST(ShippedHelp, TheScrollMaximumFollowsTheFilesLength) {
    // The last page starts nine text lines above the end, as it always has: a number left behind
    // when the file grows hides its last lines from scrolling, one left too high shows a blank
    // page.
    HelpFile help;
    ASSERT_NE(help.file, nullptr);
    EXPECT_EQ(help.max_top, static_cast<int>(help.lines.size()) - 10)
        << "set the first line of PLKRHELP to " << help.lines.size() - 10;
}

TEST(ShippedHelp, EveryLineFitsThePageAndTitlesStandApart) {
    HelpFile help;
    ASSERT_NE(help.file, nullptr);
    for (size_t k = 1; k < help.lines.size(); ++k) {
        const std::string& line = help.lines[k];
        // Nothing is cut off at the page's right edge; no physical line is split in two.
        EXPECT_LE(line.size(), static_cast<size_t>(HELP_COLS)) << "line " << k;
        if (strncasecmp(line.c_str(), "$topic", 6) != 0) continue;
        EXPECT_LE(line.size() - 7, static_cast<size_t>(HELP_NAME_MAX)) << line;
        // The title band blanks the rows above and below it.
        if (k > 1) {
            EXPECT_EQ(help.lines[k - 1], "") << line;
        }
        if (k + 1 < help.lines.size()) {
            EXPECT_EQ(help.lines[k + 1], "") << line;
        }
    }
}

TEST(ShippedHelp, EveryTopicIsReachableFromContents) {
    HelpFile help;
    ASSERT_NE(help.file, nullptr);
    ASSERT_FALSE(help.topics.empty());
    EXPECT_EQ(help.topics[0].name, "Contents");
    // The links of each topic: those on its lines up to the next topic line.
    std::vector<bool> seen(help.topics.size(), false);
    std::vector<size_t> todo = {0};
    seen[0] = true;
    while (!todo.empty()) {
        const size_t i = todo.back();
        todo.pop_back();
        const size_t from = static_cast<size_t>(help.topics[i].top) + 1;
        const size_t to = i + 1 < help.topics.size()
                              ? static_cast<size_t>(help.topics[i + 1].top) + 1
                              : help.lines.size();
        for (size_t k = from; k < to; ++k) {
            char buf[HELP_LINE_BUF];
            std::strcpy(buf, help.lines[k].c_str());
            HelpLinks table{};
            help_prepare_line_checked(buf, table, HELP_FIRST_COL, 8);
            for (int l = 0; l < table.count; ++l) {
                const std::string text(buf + (table.link[l].col - HELP_FIRST_COL),
                                       static_cast<size_t>(table.link[l].len));
                for (size_t j = 0; j < help.topics.size(); ++j) {
                    if (!begins_with(help.topics[j].name, text)) continue;
                    if (!seen[j]) todo.push_back(j);
                    seen[j] = true;
                    break;
                }
            }
        }
    }
    for (size_t j = 0; j < help.topics.size(); ++j)
        EXPECT_TRUE(seen[j]) << help.topics[j].name << " is reached by no link";
}

} // namespace

// Scrolling through the whole file a line at a time, every page shows light blue only on the
// title bands of its own topic lines: no piece of an earlier page's band is left behind.
TEST(ShippedHelp, ScrollingLeavesNoPieceOfATitleBand) {
    start_machine(0x12);
    HelpFile help;
    ASSERT_NE(help.file, nullptr);
    help_draw_page(help.file, -1);
    for (int t = 0; t <= help.max_top; ++t) {
        help_draw_page(help.file, t);
        std::vector<bool> band(27, false);
        for (int row = 8; row <= 26; ++row) {
            const size_t k = static_cast<size_t>(t + 1 + row - 8);
            band[row] =
                k < help.lines.size() && strncasecmp(help.lines[k].c_str(), "$topic", 6) == 0;
        }
        int leftovers = 0;
        for (int y = 8 * 16 - 1; y <= 27 * 16; ++y) {
            const int row = y / 16;
            const bool on_band = (row >= 8 && row <= 26 && band[row]) ||
                                 (y % 16 == 15 && row + 1 <= 26 && band[row + 1]) ||
                                 (y % 16 == 0 && row - 1 >= 8 && band[row - 1]);
            if (on_band) continue;
            for (int x = 43; x <= 570; ++x) leftovers += px(x, y) == 9;
        }
        EXPECT_EQ(leftovers, 0) << "page at top line " << t;
    }
}
