// Cells and strings relative to a text window.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/common/machine.h"
#include "window/win.h"

TEST(WindowCells, WinTextPutWithoutWindowWritesAbsoluteCellsOnce) {
    start_board();
    // Window -1 means that column and row count from the corner of the screen. A cell is 8 by 16
    // pixels, so the text covers x 560 to 583 in the last row of the 480-line picture.
    win_text_put(70, 29, "Esc", 0x70, -1);
    const std::string s = "Esc";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cell_char(70 + i, 29), s[i]);
        EXPECT_EQ(cell_attr(70 + i, 29), 0x70);
        expect_glyph(static_cast<uint8_t>(s[i]), (70 + i) * 8, 29 * 16, 0x70);
    }
    // Counts the cells in use over the whole layer, which shows that nothing was written anywhere
    // else.
    int written = 0;
    for (int r = 0; r < LAYER_ROWS; ++r)
        for (int c = 0; c < LAYER_COLS; ++c) written += cell_char(c, r) != 0;
    EXPECT_EQ(written, 3);
    for (int x = 0; x < 560; ++x)
        ASSERT_EQ(px(x, 29 * 16 + 5), 0) << "drawn left of the text at x " << x;
    for (int x = 584; x < 640; ++x)
        ASSERT_EQ(px(x, 29 * 16 + 5), 0) << "drawn right of the text at x " << x;
}

TEST(WindowCells, OnlyCellsInsideTheWindowAreWritten) {
    start_board(VIDEO_MODE_VGA, false);
    const int w = win_open(10, 5, 20, 6, 0x70);
    ASSERT_GE(w, 0);
    const auto before = std::vector<uint8_t>(host_fb(), host_fb() + VIDEO_W * 480);
    struct Case {
        int16_t col, row;
    };
    // Valid cells are columns 0 to 19 and rows 0 to 5, so most cases lie one step over an edge.
    // Column -1 would otherwise land on screen cell 9,5.
    for (const Case& c : {Case{20, 0}, Case{0, -1}, Case{-1, 0}, Case{0, 6}, Case{25, 3}}) {
        win_cell_put(c.col, c.row, 'X', 0x1F, static_cast<int16_t>(w));
        EXPECT_EQ(std::vector<uint8_t>(host_fb(), host_fb() + VIDEO_W * 480), before)
            << "cell " << c.col << "," << c.row << " is outside";
    }
    for (int r = 0; r < LAYER_ROWS; ++r)
        for (int c = 0; c < LAYER_COLS; ++c)
            ASSERT_NE(cell_char(c, r), 'X') << "layer changed at " << c << "," << r;

    // The two opposite corners are still inside: 0,0 becomes screen cell 10,5, and 19,5 becomes
    // 29,10, at pixel 232,160.
    win_cell_put(0, 0, 'X', 0x1F, static_cast<int16_t>(w));
    win_cell_put(19, 5, 'Y', 0x1F, static_cast<int16_t>(w));
    EXPECT_EQ(cell_char(10, 5), 'X');
    EXPECT_EQ(cell_char(29, 10), 'Y');
    expect_glyph('X', 80, 80, 0x1F);
    expect_glyph('Y', 29 * 8, 160, 0x1F);
    win_close(w);
}

TEST(WindowCells, WinTextPutIsCutAtTheWindowsRightEdge) {
    start_board(VIDEO_MODE_VGA, false);
    const int w = win_open(10, 5, 4, 2, 0x70);
    // The window covers screen columns 10 to 13. Text from its column 2 has room for cells 12 and
    // 13 only, so "cd" is dropped.
    win_text_put(2, 1, "abcd", 0x1E, static_cast<int16_t>(w));
    EXPECT_EQ(cell_char(12, 6), 'a');
    EXPECT_EQ(cell_char(13, 6), 'b');
    EXPECT_EQ(cell_char(14, 6), 0) << "right of the window";
    EXPECT_EQ(cell_char(15, 6), 0);
    expect_glyph('b', 13 * 8, 6 * 16, 0x1E);
    win_close(w);
}
