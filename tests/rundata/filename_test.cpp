// The file-name rules of the save, case by case, and the message of each code.
#include <gtest/gtest.h>

#include "rundata/rundata.h"

TEST(FileName, EveryRuleInItsOrder) {
    const struct {
        const char* name;
        int code;
    } cases[] = {
        {"", -7},
        {"\\", -6},
        {".", -5},
        {"\\\\", -2},
        {"data.tsv", 1},
        {"data.ts", 1},
        {"data.t", 1},
        {"data.", 1},
        {"data.tsvx", -1},
        {"a.b.c", -4},
        {"c:\\runs\\data", 1},
        {"c:\\\\runs", -2},
        {"abcdefgh", 1},
        {"abcdefghi", -3},
        {"mydata01\\run", 1},
        {"c:\\abcdefghi\\x", -3},
        {".abc", 1},
        {"data", 1},
        {"run1", 1},
        {"abcdefgh.tsv", 1},      // the extension is not counted as letters
        {"c:abcdefgh", 1},        // the drive's colon ends a part
        {"ab.cd\\efghijklm", -1}, // more than three characters follow the first point
    };
    for (const auto& c : cases) EXPECT_EQ(check_file_name(c.name), c.code) << '"' << c.name << '"';
}

TEST(FileName, MessagesBelongToTheirCodes) {
    EXPECT_STREQ(file_name_message(-1), "'.' if present must be one of the last four characters.");
    EXPECT_STREQ(file_name_message(-2), "Adjacent '\\' delimiter characters are not allowed.");
    EXPECT_STREQ(file_name_message(-3), "Too many letters between '\\' delimiter characters.");
    EXPECT_STREQ(file_name_message(-4), "Only one '.' is allowed in a filename.");
    EXPECT_STREQ(file_name_message(-5), "'.' alone is not a valid filename.");
    EXPECT_STREQ(file_name_message(-6), "'\\' alone is not a valid filename.");
    EXPECT_STREQ(file_name_message(-7), "No filename entered.");
}
