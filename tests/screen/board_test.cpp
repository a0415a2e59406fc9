// The display board: metrics, the character layer, cell and string drawing, the pointer.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/common/machine.h"
#include "screen/vga.h"

namespace {

// A cell counts as unwritten when both its character and its attribute are zero. Only the layer is
// looked at, so text drawn without being recorded leaves it empty.
bool layer_empty() {
    for (int r = 0; r < LAYER_ROWS; ++r)
        for (int c = 0; c < LAYER_COLS; ++c)
            if (cell_char(c, r) != 0 || cell_attr(c, r) != 0) return false;
    return true;
}

// The arrow as rows of B (black), W (white) and . (not drawn).
const char* const arrow[16] = {
    "BB........", "BWB.......", "BWWB......", "BWWWB.....", "BWWWWB....", "BWWWWWB...",
    "BWWWWWWB..", "BWWWWWWWB.", "BWWWWWWWWB", "BWWWWWBBBB", "BWWBWWB...", "BWB.BWWB..",
    "BBB.BWWB..", ".....BWWB.", ".....BWWB.", "......BBB.",
};

// The picture with the arrow drawn at (x, y) over a patterned screen.
uint8_t arrow_or_pattern(int x0, int y0, int x, int y) {
    // The arrow's tip is its top left pixel, at (x0, y0). Column 639 is left out: with x0 at 635,
    // arrow columns 0 to 3 land on 635 to 638 and column 4 falls back to the pattern, as a '.'
    // does.
    const int c = x - x0, r = y - y0;
    if (c >= 0 && c < 10 && r >= 0 && r < 16 && x < 639) {
        if (arrow[r][c] == 'B') return 0;
        if (arrow[r][c] == 'W') return 15;
    }
    return pattern_at(x, y);
}

// Compares the whole screen, so a stray pixel far from the arrow fails too. The ASSERT leaves only
// this helper at the first wrong pixel; the calling test goes on. Without the arrow, x0 and y0
// have no effect.
void expect_picture(int x0, int y0, bool with_arrow, const char* what) {
    for (int y = 0; y < host_video_height(); ++y)
        for (int x = 0; x < VIDEO_W; ++x) {
            const uint8_t want = with_arrow ? arrow_or_pattern(x0, y0, x, y) : pattern_at(x, y);
            ASSERT_EQ(px(x, y), want) << what << " at " << x << "," << y;
        }
}

} // namespace

TEST(Metrics, FollowTheVideoMode) {
    struct Case {
        int mode;
        int16_t cell_h, screen_h, screen_rows;
    };
    // The rows follow from the heights: 480 / 16 is 30 and 350 / 14 is 25.
    for (const Case& c : {Case{VIDEO_MODE_VGA, 16, 480, 30}, Case{VIDEO_MODE_EGA, 14, 350, 25},
                          Case{VIDEO_MODE_MONO, 14, 350, 25}}) {
        start_board(c.mode);
        EXPECT_EQ(cell_w, 8) << "mode " << c.mode;
        EXPECT_EQ(cell_h, c.cell_h) << "mode " << c.mode;
        EXPECT_EQ(screen_w, 640) << "mode " << c.mode;
        EXPECT_EQ(screen_h, c.screen_h) << "mode " << c.mode;
        EXPECT_EQ(screen_cols, 80) << "mode " << c.mode;
        EXPECT_EQ(screen_rows, c.screen_rows) << "mode " << c.mode;
        EXPECT_EQ(host_char_height(), cell_h) << "glyph height equals the cell height";
    }
}

TEST(Board, InitSetsPaintFlagFillCharacterAndAnEmptyLayer) {
    start_board();
    // Puts the layer, the flag and the fill character in a state that differs from the expected
    // one, so the checks pass only if display_board_init resets all three.
    cell_put(3, 4, 'x', 0x1F);
    paint_flag = 0;
    fill_char = '#';
    display_board_init();
    EXPECT_EQ(paint_flag, 1);
    EXPECT_EQ(fill_char, 32);
    EXPECT_TRUE(layer_empty());
}

TEST(Cells, LastCellOfThe480LineMode) {
    start_board(VIDEO_MODE_VGA);
    cell_put(79, 29, 65, 0x1E);
    // Cell (79, 29) starts at pixel 79 * 8 = 632 across and 29 * 16 = 464 down.
    expect_glyph(65, 632, 464, 0x1E);
    EXPECT_EQ(cell_char(79, 29), 65);
    EXPECT_EQ(cell_attr(79, 29), 0x1E);
    EXPECT_EQ(px(631, 464), 0) << "the cell to the left is untouched";
    EXPECT_EQ(px(632, 463), 0) << "the row above is untouched";
}

TEST(Cells, LastRowOfThe350LineMode) {
    start_board(VIDEO_MODE_EGA);
    cell_put(79, 24, 65, 0x1E);
    // With 14-line cells, row 24 starts at 24 * 14 = 336.
    expect_glyph(65, 632, 336, 0x1E);
    EXPECT_EQ(336 + 14, host_video_height()) << "row 24 is the last on the screen";
    EXPECT_EQ(cell_char(79, 24), 65);
    EXPECT_EQ(cell_attr(79, 24), 0x1E);
}

TEST(Cells, UnwrittenCellsReadZero) {
    start_board();
    cell_put(10, 10, 'Q', 0x70);
    // The left, right and upper neighbours and two opposite corners: a write to the wrong index
    // close by, or at either end of the layer, would show here.
    for (auto [c, r] : {std::pair{0, 0}, {9, 10}, {11, 10}, {10, 9}, {79, 29}}) {
        EXPECT_EQ(cell_char(c, r), 0) << c << "," << r;
        EXPECT_EQ(cell_attr(c, r), 0) << c << "," << r;
    }
}

TEST(Cells, PaintFlagZeroRecordsWithoutDrawing) {
    start_board();
    paint_flag = 0;
    cell_put(5, 5, 'M', 0x4F);
    paint_flag = 1;
    EXPECT_EQ(cell_char(5, 5), 'M');
    EXPECT_EQ(cell_attr(5, 5), 0x4F);
    for (int y = 80; y < 96; ++y)
        for (int x = 40; x < 48; ++x) ASSERT_EQ(px(x, y), 0) << x << "," << y;
}

TEST(Cells, OutsideTheLayerIsIgnored) {
    start_board();
    // Each position is just one step outside. Sweeping the layer afterwards also catches a write
    // that wrapped round into a neighbouring row instead of being dropped.
    cell_put(80, 0, 'Z', 0x1F);
    cell_put(-1, 3, 'Z', 0x1F);
    cell_put(0, 30, 'Z', 0x1F);
    EXPECT_TRUE(layer_empty());
    EXPECT_EQ(cell_char(80, 0), 0);
    EXPECT_EQ(cell_attr(-1, 3), 0);
}

TEST(Strings, TextPutRecordsEveryCharacter) {
    start_board();
    text_put(2, 3, "Run", 0xF4);
    const std::string s = "Run";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cell_char(2 + i, 3), s[i]);
        // 0xF4 has its top bit set, so this also fails if the attribute comes back as a signed
        // byte, which would read as -12.
        EXPECT_EQ(cell_attr(2 + i, 3), 0xF4);
        expect_glyph(static_cast<uint8_t>(s[i]), (2 + i) * 8, 3 * 16, 0xF4);
    }
    EXPECT_EQ(cell_char(5, 3), 0) << "nothing after the terminating zero";
}

TEST(Strings, GtextAtDrawsAdjacentGlyphsWithoutRecording) {
    start_board();
    fill_pattern();
    gtext_at(100, 20, "AB", 0xF0);
    expect_glyph('A', 100, 20, 0xF0);
    expect_glyph('B', 108, 20, 0xF0);
    for (int y = 20; y < 36; ++y) {
        EXPECT_EQ(px(99, y), pattern_at(99, y));
        EXPECT_EQ(px(116, y), pattern_at(116, y));
    }
    for (int x = 100; x < 116; ++x) {
        EXPECT_EQ(px(x, 19), pattern_at(x, 19));
        EXPECT_EQ(px(x, 36), pattern_at(x, 36));
    }
    EXPECT_TRUE(layer_empty());
}

TEST(Strings, PixelAndCellFormsAreNotRecorded) {
    start_board();
    // The first form takes pixels and advances 8 for each character, from 13 to 21; the second
    // takes a cell, so (4, 2) becomes pixel (32, 32).
    text_put_px(13, 7, "ok", 0x1E);
    expect_glyph('o', 13, 7, 0x1E);
    expect_glyph('k', 21, 7, 0x1E);
    gtext_at_cell(4, 2, "hv", 0x2F);
    expect_glyph('h', 32, 32, 0x2F);
    expect_glyph('v', 40, 32, 0x2F);
    EXPECT_TRUE(layer_empty());
}

TEST(Strings, TextPutHidesTheVisiblePointerAndShowsItAgain) {
    start_board();
    // The arrow is 10 pixels wide, so from column 20 it overlaps the first two W cells, at 16 and
    // 24, but not the third, at 32.
    host_mouse_set(20, 16, 0);
    mouse_show();
    ASSERT_TRUE(mouse_cursor_drawn());
    text_put(2, 1, "WWW", 0x1E); // under the pointer's rectangle
    EXPECT_TRUE(mouse_cursor_drawn());
    EXPECT_EQ(px(20, 16), 0) << "the arrow's tip is drawn over the text";
    // Hiding puts back the pixels saved under the arrow. Had text_put drawn without hiding the
    // pointer first, the old background would return here and cut into the letters.
    mouse_hide();
    // What the pointer saved is the new text, not the old background.
    expect_glyph('W', 16, 16, 0x1E);
    expect_glyph('W', 24, 16, 0x1E);
}

TEST(Pointer, ShowDrawsTheArrowAndHideRestores) {
    start_board();
    fill_pattern();
    host_mouse_set(100, 200, 0);
    mouse_cursor(MC_SHOW);
    EXPECT_TRUE(mouse_cursor_drawn());
    expect_picture(100, 200, true, "shown");
    // A second show must not save the background again: it would save the arrow itself, and the
    // hide below would then leave it on the screen.
    mouse_cursor(MC_SHOW); // already drawn: nothing
    expect_picture(100, 200, true, "shown twice");
    mouse_cursor(MC_HIDE);
    EXPECT_FALSE(mouse_cursor_drawn());
    expect_picture(0, 0, false, "hidden");
    mouse_cursor(MC_HIDE); // already hidden: nothing
    expect_picture(0, 0, false, "hidden twice");
}

TEST(Pointer, ColumnSixThirtyNineIsNeverDrawn) {
    start_board();
    fill_pattern();
    host_mouse_set(635, 100, 0);
    mouse_cursor(MC_SHOW);
    expect_picture(635, 100, true, "at the right edge");
    for (int y = 100; y < 116; ++y) EXPECT_EQ(px(639, y), pattern_at(639, y)) << "row " << y;
    EXPECT_EQ(px(638, 108), 15) << "row 8 reaches column 638";
    mouse_cursor(MC_HIDE);
    expect_picture(0, 0, false, "hidden again");
}

TEST(Pointer, AtTheBottomEdgeOnlyScreenRowsChange) {
    start_board();
    fill_pattern();
    host_mouse_set(300, 479, 0);
    mouse_cursor(MC_SHOW);
    EXPECT_EQ(px(300, 479), 0);
    mouse_cursor(MC_HIDE);
    expect_picture(0, 0, false, "hidden at the bottom");
}

TEST(Pointer, TrackFollowsOnlyAMovement) {
    start_board();
    fill_pattern();
    host_mouse_set(50, 60, 0);
    // Showing and then hiding at (50, 60) leaves the pointer hidden with its position known, so
    // the track that follows sees no movement.
    mouse_cursor(MC_SHOW);
    mouse_cursor(MC_HIDE);
    mouse_cursor(MC_TRACK);
    EXPECT_FALSE(mouse_cursor_drawn()) << "no movement: the hidden pointer stays hidden";
    expect_picture(0, 0, false, "after a still track");

    host_mouse_set(52, 61, 0);
    mouse_cursor(MC_TRACK);
    EXPECT_TRUE(mouse_cursor_drawn()) << "a movement draws it";
    expect_picture(52, 61, true, "after a movement");

    host_mouse_set(200, 300, 0);
    mouse_cursor(MC_TRACK);
    // The full comparison also covers (52, 61), where the pattern must be back after the move.
    expect_picture(200, 300, true, "moved while drawn: the old place is restored");
}

TEST(Pointer, WithoutAMouseNothingHappens) {
    start_board(VIDEO_MODE_VGA, false);
    fill_pattern();
    // Action 5 ends the program when there is a mouse, as the last test shows; without one it must
    // return like the others.
    for (int16_t action : {MC_ALLOC, MC_SHOW, MC_TRACK, MC_HIDE, int16_t{5}}) {
        mouse_cursor(action);
        EXPECT_FALSE(mouse_cursor_drawn()) << "action " << action;
    }
    mouse_show();
    EXPECT_EQ(pointer_visible, 0);
    expect_picture(0, 0, false, "without a mouse");
}

TEST(PointerDeathTest, UnknownActionEndsTheProgram) {
    // The threadsafe style runs the test afresh in a child process instead of carrying on from a
    // bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    start_board();
    // An exit status keeps only the low eight bits, so exit(-1) is seen as 255. The empty pattern
    // accepts whatever the child prints.
    EXPECT_EXIT(mouse_cursor(5), testing::ExitedWithCode(255), "");
}
