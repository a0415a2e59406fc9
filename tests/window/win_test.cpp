// Window table and stack, save and restore, the drag, cell boxes and XOR drawing.
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "host/keyboard.h"
#include "host/mouse.h"
#include "input/input.h"
#include "screen/fatal.h"
#include "screen/vga.h"
#include "tests/common/machine.h"
#include "window/win.h"

namespace {

// Fatal messages go to standard output; death tests read standard error.
void console_to_stderr() {
    // Text still in the buffer must leave before the descriptor changes, or it would come out on
    // standard error and mix with the message under test.
    std::fflush(stdout);
    // Descriptor 1 now leads to standard error. The death tests call this inside the child
    // process, so the parent's output is not redirected.
    dup2(2, 1);
    host_key_push(0x1C0D); // the key the fatal exit waits for
}

TEST(SaveSize, Examples) {
    // Corners are inclusive: 0 to 160 is 161 pixels and 0 to 144 is 145 rows. The second example
    // has the same width and one row more, and the size grows by 90 bytes.
    EXPECT_EQ(save_size(0, 0, 160, 144), 13055);
    EXPECT_EQ(save_size(0, 16, 160, 161), 13145);
}

TEST(SaveSize, HoldsEveryImage) {
    start_machine("", 0x12, false);
    std::vector<uint8_t> buf(80000);
    // The left edges and widths lie on and around multiples of 8, where an image starts or ends
    // inside a byte and takes an extra one in each row.
    for (int x1 : {0, 1, 3, 5, 7, 8, 13, 100}) {
        for (int w : {1, 2, 7, 8, 9, 15, 16, 17, 63, 161}) {
            for (int h : {1, 2, 17}) {
                const int x2 = x1 + w - 1, y2 = 10 + h - 1;
                const int written = vga_get_image(x1, 10, x2, y2, buf.data());
                // The size is an upper bound, not an exact count. If it fell below what
                // vga_get_image() writes, a buffer allocated by it would overflow.
                EXPECT_LE(written, save_size(x1, 10, x2, y2)) << x1 << " " << w << " " << h;
            }
        }
    }
}

TEST(Window, InitMarksEverySlotFree) {
    start_machine("", 0x12, false);
    // A window is opened first so that win_init() has a used slot to clear. A null cells pointer
    // is the mark of a free slot.
    win_open(1, 1, 4, 4, 0x70);
    win_init();
    EXPECT_EQ(win_stack_count(), 0);
    for (int h = 0; h < WIN_SLOTS; ++h) EXPECT_EQ(win_slot(h).cells, nullptr) << h;
}

TEST(Window, OpenDrawsABlankFramedBox) {
    start_machine("", 0x12, false);
    busy_screen();
    const auto before_fb = frame();
    // Two bytes a cell, character then attribute, 80 cells a row: the attribute of column 9 in row
    // 5 is at (5 * 80 + 9) * 2 + 1 = 819.
    const auto before_cells = cells();
    const int h = win_open(10, 5, 20, 6, 0x1E);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(win_stack_count(), 1);
    EXPECT_EQ(win_stack_handle(0), h);
    // Position and size are in cells, so 20 x 6 at (10, 5) covers columns 10 to 29 and rows 5 to
    // 10, which is pixels 80 to 239 across and 80 to 175 down.
    for (int r = 5; r < 11; ++r) {
        for (int c = 10; c < 30; ++c) {
            EXPECT_EQ(cell_char(c, r), ' ');
            EXPECT_EQ(cell_attr(c, r), 0x1E);
        }
    }
    EXPECT_EQ(cell_attr(9, 5), before_cells[(5 * 80 + 9) * 2 + 1]); // outside: kept
    EXPECT_EQ(cell_char(30, 5), before_cells[(5 * 80 + 30) * 2]);
    // Background 1 inside, frame 14 on the edges; the bottom edge is on the next cell row.
    EXPECT_EQ(px(100, 100), 1);
    EXPECT_EQ(px(80, 100), 14);
    EXPECT_EQ(px(239, 100), 14);
    EXPECT_EQ(px(100, 80), 14);
    EXPECT_EQ(px(100, 176), 14);
    EXPECT_EQ(px(100, 177), before_fb[177 * 640 + 100]);
    EXPECT_EQ(px(240, 100), before_fb[100 * 640 + 240]);
}

TEST(Window, CloseRestoresPixelsAndCells) {
    start_machine("", 0x12, false);
    busy_screen();
    const auto before_fb = frame();
    const auto before_cells = cells();
    const int a = win_open(10, 5, 20, 6, 0x70);
    text_put(11, 6, "inside A", 0x70);
    // This window overlaps the first in columns 20 to 29 and rows 8 to 10, so what it saves
    // includes part of A. Closing in reverse order puts A back first and then the screen under it.
    const int b = win_open(20, 8, 30, 10, 0x1F);
    text_put(21, 9, "inside B", 0x1F);
    // Drawn as pixels inside B without going through the text calls. It must vanish too, so the
    // pixels have to be saved apart from the cells.
    fill_box(170, 140, 300, 200, 4);
    win_close(b);
    win_close(a);
    EXPECT_EQ(win_stack_count(), 0);
    EXPECT_TRUE(frame() == before_fb);
    EXPECT_TRUE(cells() == before_cells);
}

TEST(Window, CloseRestoresIn350LineMode) {
    start_machine("", 0x10, false);
    busy_screen();
    const auto before_fb = frame();
    const auto before_cells = cells();
    const int a = win_open(0, 20, 80, 5, 0x70); // down to the last row and the right edge
    win_close(a);
    EXPECT_TRUE(frame() == before_fb);
    EXPECT_TRUE(cells() == before_cells);
}

// The help viewer's order: two windows side by side, the lower (left) one closed first.
TEST(Window, ClosingTheLowerWindowFirst) {
    start_machine("", 0x12, false);
    busy_screen();
    const auto before_fb = frame();
    const auto before_cells = cells();
    // The left window covers columns 4 to 38 and the right one 39 to 74. They touch but share no
    // cell, so closing the lower one need not disturb the upper.
    const int left = win_open(4, 5, 35, 23, 0xFF);
    const int right = win_open(39, 5, 36, 23, 0xFF);
    win_close(left);
    ASSERT_EQ(win_stack_count(), 1);
    EXPECT_EQ(win_stack_handle(0), right); // the window still open stays on the stack
    EXPECT_EQ(cell_attr(50, 10), 0xFF);
    EXPECT_EQ(cell_attr(10, 10), before_cells[(10 * 80 + 10) * 2 + 1]);
    win_close(right);
    EXPECT_EQ(win_stack_count(), 0);
    EXPECT_TRUE(frame() == before_fb);
    EXPECT_TRUE(cells() == before_cells);
}

TEST(Window, PointerOverTheWindowLeavesNoTrace) {
    start_machine("", 0x12, true);
    // The window opened below covers pixels 240 to 399 across and 192 to 287 down, so the pointer
    // at (300, 220) lies inside it.
    host_mouse_set(300, 220, 0);
    busy_screen();
    mouse_show();
    mouse_cursor(MC_HIDE);
    // Taken with the pointer hidden, and compared after hiding it again. Had the window saved the
    // pointer's pixels with the background, closing would leave a copy of them behind.
    const auto before_fb = frame();
    mouse_cursor(MC_SHOW);
    ASSERT_TRUE(frame() != before_fb); // the pointer is drawn over the area
    const int h = win_open(30, 12, 20, 6, 0x1F);
    text_put(31, 13, "under the pointer", 0x1F);
    win_close(h);
    mouse_cursor(MC_HIDE);
    EXPECT_TRUE(frame() == before_fb);
}

TEST(Window, AttributeMinusOneChangesNothing) {
    start_machine("", 0x12, false);
    busy_screen();
    const auto before_fb = frame();
    const auto before_cells = cells();
    // An attribute of -1 skips the drawing but not the saving: the text written afterwards is gone
    // once the window is closed.
    const int h = win_open(3, 3, 10, 10, -1);
    EXPECT_TRUE(frame() == before_fb);
    EXPECT_TRUE(cells() == before_cells);
    text_put(4, 4, "scribble", 0x4F);
    win_close(h);
    EXPECT_TRUE(frame() == before_fb);
    EXPECT_TRUE(cells() == before_cells);
}

TEST(Window, TwentyOpenAndTheSlotIsReused) {
    start_machine("", 0x12, false);
    // Slots are handed out from 0 upwards, so the handle equals the loop counter.
    for (int i = 0; i < WIN_SLOTS; ++i) EXPECT_EQ(win_open(i, 1, 3, 2, 0x70), i);
    EXPECT_EQ(win_stack_count(), 20);
    // With the other slots taken, the one just freed is all that the next open can get.
    win_close(19);
    EXPECT_EQ(win_open(0, 5, 3, 3, 0x70), 19);
}

TEST(WindowDeath, TwentyFirstIsOutOfHandles) {
    start_machine("", 0x12, false);
    // The bound is inclusive, so the loop opens one window more than there are slots, and the last
    // call ends the process.
    EXPECT_EXIT(
        {
            console_to_stderr();
            for (int i = 0; i <= WIN_SLOTS; ++i) win_open(1, 1, 3, 2, 0x70);
        },
        testing::ExitedWithCode(255), "\n out of window handles");
}

TEST(WindowDeath, RaiseOfAWindowNotOpen) {
    start_machine("", 0x12, false);
    win_open(1, 1, 3, 2, 0x70);
    // Handle 0 is the one open window, so 5 is in range but not on the stack.
    EXPECT_EXIT(
        {
            console_to_stderr();
            win_raise(5);
        },
        testing::ExitedWithCode(255), "\n cannot activate window handle 5");
}

TEST(Window, RaiseBringsAWindowToTheTopAsABlankBox) {
    start_machine("", 0x12, false);
    busy_screen();
    const auto before_cells = cells();
    const int a = win_open(5, 5, 10, 5, 0x70);
    const int b = win_open(10, 7, 10, 5, 0x1F);
    const int c = win_open(40, 7, 10, 5, 0x4F);
    text_put(6, 6, "A", 0x70);
    // Raising takes a out of the bottom place and puts it on top while b and c keep their order.
    // The contents are not kept: the "A" written above is lost.
    win_raise(a);
    ASSERT_EQ(win_stack_count(), 3);
    EXPECT_EQ(win_stack_handle(0), b);
    EXPECT_EQ(win_stack_handle(1), c);
    EXPECT_EQ(win_stack_handle(2), a);
    EXPECT_EQ(cell_char(6, 6), ' ');   // redrawn blank
    EXPECT_EQ(cell_attr(12, 7), 0x70); // a lies over b now
    // Closed from the top of the new order down. The cells must come back even though a was opened
    // first and now covers part of b.
    win_close(a);
    win_close(c);
    win_close(b);
    EXPECT_TRUE(cells() == before_cells);
}

TEST(Window, RaiseDoesNothingWhileAMenuIsActive) {
    start_machine("", 0x12, false);
    const int a = win_open(5, 5, 10, 5, 0x70);
    const int b = win_open(10, 7, 10, 5, 0x1F);
    // With this flag set win_raise() returns with the stack as it was, so b stays on top.
    win_menu_active = 1;
    win_raise(a);
    EXPECT_EQ(win_stack_handle(1), b);
}

// ---- cell boxes ---------------------------------------------------------------------------

TEST(Boxes, FillUsesTheFillCharacter) {
    start_machine("", 0x12, false);
    // The arguments are two inclusive corners, not a size: columns 2 to 4 and rows 3 to 5. Column
    // 5 is therefore untouched.
    box_fill(2, 3, 4, 5, 0x1F);
    EXPECT_EQ(cell_char(2, 3), ' ');
    EXPECT_EQ(cell_attr(4, 5), 0x1F);
    EXPECT_EQ(cell_attr(5, 5), 0);
    fill_char_set('*');
    box_fill(10, 1, 10, 1, 0x70);
    EXPECT_EQ(cell_char(10, 1), '*');
    EXPECT_EQ(cell_attr(10, 1), 0x70);
}

TEST(Boxes, RecolourKeepsTheCharacters) {
    start_machine("", 0x12, false);
    text_put(5, 5, "abc", 0x70);
    // Here the last two numbers before the attribute are a width and a height, unlike in
    // box_fill(). Two columns change and the "c" in column 7 keeps its colour.
    box_recolour(5, 5, 2, 1, 0x4F);
    EXPECT_EQ(cell_char(5, 5), 'a');
    EXPECT_EQ(cell_attr(5, 5), 0x4F);
    EXPECT_EQ(cell_attr(6, 5), 0x4F);
    EXPECT_EQ(cell_attr(7, 5), 0x70);
    const uint8_t* glyph = host_font(16) + 16 * 'a';
    for (int row = 0; row < 16; ++row) {
        for (int col = 0; col < 8; ++col) {
            // A glyph is 16 bytes, one a row with bit 7 leftmost. Attribute 0x4F draws set bits in
            // 15 and the rest in 4. Cell (5, 5) starts at pixel (40, 80).
            EXPECT_EQ(px(40 + col, 80 + row), (glyph[row] & (0x80 >> col)) ? 15 : 4);
        }
    }
}

TEST(Boxes, BarPaintEndsAreSevenPixelsEachSide) {
    start_machine("", 0x12, false);
    text_put(10, 4, "x", 0x70);
    box_fill(0, 4, 20, 5, 0x70);
    // The bar covers one cell, pixels 80 to 87. Its ends add 73 to 79 and 88 to 94, so pixels 72
    // and 95 still show the old background.
    bar_paint(10, 4, 1, 2, 0x1F);
    EXPECT_EQ(cell_attr(10, 4), 0x1F);
    EXPECT_EQ(cell_attr(10, 5), 0x1F);
    for (int y : {64, 79}) {
        EXPECT_EQ(px(72, y), 7) << y;
        for (int x = 73; x <= 79; ++x) EXPECT_EQ(px(x, y), 1) << x << "," << y;
        for (int x = 88; x <= 94; ++x) EXPECT_EQ(px(x, y), 1) << x << "," << y;
        EXPECT_EQ(px(95, y), 7) << y;
    }
    // Only the first row gets the ends.
    EXPECT_EQ(px(75, 85), 7);
    EXPECT_EQ(px(90, 85), 7);
}

TEST(Boxes, WindowBarStaysInsideTheWindow) {
    start_machine("", 0x12, false);
    const int h = win_open(10, 5, 6, 4, 0x70);
    win_text_put(1, 1, "abcd", 0x70, h);
    // The bar would run over screen columns 11 to 18, but the window ends at column 15, so column
    // 16 keeps attribute 0.
    win_bar_paint(1, 1, 8, 1, 0x1F, h); // runs past the window's right edge
    EXPECT_EQ(cell_char(11, 6), 'a');
    EXPECT_EQ(cell_attr(11, 6), 0x1F);
    EXPECT_EQ(cell_attr(15, 6), 0x1F);
    EXPECT_EQ(cell_attr(16, 6), 0);
    EXPECT_EQ(px(11 * 8 - 3, 6 * 16 + 2), 1); // the left end at the absolute place
}

// ---- window-relative cells ----------------------------------------------------------------

TEST(WindowCells, CellPutInsideTheWindowOnly) {
    start_machine("", 0x12, false);
    const int h = win_open(10, 5, 6, 4, 0x70);
    win_cell_put(0, 0, 'a', 0x1F, h);
    // The last cell of a 6 x 4 window: columns run from 0 to 5 and rows from 0 to 3. The four puts
    // further down each miss by one and must be dropped without a change.
    win_cell_put(5, 3, 'b', 0x1F, h);
    EXPECT_EQ(cell_char(10, 5), 'a');
    EXPECT_EQ(cell_char(15, 8), 'b');
    const auto before = cells();
    win_cell_put(6, 0, 'x', 0x1F, h); // the window's width
    win_cell_put(0, 4, 'x', 0x1F, h);
    win_cell_put(0, -1, 'x', 0x1F, h);
    win_cell_put(-1, 0, 'x', 0x1F, h);
    EXPECT_TRUE(cells() == before);
    win_close(h);
    const auto closed = cells();
    win_cell_put(0, 0, 'x', 0x1F, h); // a closed window has no cells
    EXPECT_TRUE(cells() == closed);
}

TEST(WindowCells, TextPutRelativeAndAbsolute) {
    start_machine("", 0x12, false);
    const int h = win_open(10, 5, 6, 4, 0x70);
    // Window column 3 is screen column 13, which leaves room for "abc" before the edge at column
    // 15.
    win_text_put(3, 1, "abcdef", 0x1F, h); // cut at the window's right edge
    EXPECT_EQ(cell_char(13, 6), 'a');
    EXPECT_EQ(cell_char(15, 6), 'c');
    EXPECT_EQ(cell_char(16, 6), 0);
    // A handle of -1 makes the position absolute.
    win_text_put(70, 29, "Esc", 0x70, -1);
    int written = 0;
    for (int r = 0; r < 30; ++r) {
        for (int c = 0; c < 80; ++c) written += cell_char(c, r) != 0 && cell_char(c, r) != ' ';
    }
    // Three letters from each call. Zero cells and the window's blanks are not counted, so stray
    // text anywhere would raise the sum.
    EXPECT_EQ(written, 6);
    EXPECT_EQ(cell_char(72, 29), 'c');
    EXPECT_EQ(cell_attr(72, 29), 0x70);
}

TEST(WindowCells, ErrorScreenClearBlanksEveryCell) {
    start_machine("", 0x10, false);
    busy_screen();
    // The mode has 25 rows, and all of them are blanked with attribute 7. Its background is 0,
    // hence the black pixels checked below.
    error_screen_clear();
    for (int r = 0; r < 25; ++r) {
        for (int c = 0; c < 80; ++c) {
            ASSERT_EQ(cell_char(c, r), ' ') << c << "," << r;
            ASSERT_EQ(cell_attr(c, r), 7) << c << "," << r;
        }
    }
    EXPECT_EQ(px(100, 100), 0);
    EXPECT_EQ(px(639, 349), 0);
}

// ---- XOR drawing --------------------------------------------------------------------------

TEST(Xor, FramesTwiceRestore) {
    start_machine("", 0x12, false);
    busy_screen();
    const auto before = frame();
    xor_frames(3, 100, 100, 200, 150, 7);
    EXPECT_NE(frame(), before);
    EXPECT_EQ(px(150, 100), before[100 * 640 + 150] ^ 7);
    EXPECT_EQ(px(150, 102), before[102 * 640 + 150] ^ 7);
    EXPECT_EQ(px(150, 103), before[103 * 640 + 150]);
    // The raster operation must be back at 0, or later drawing would still be combined with the
    // screen.
    EXPECT_EQ(raster_op, 0);
    xor_frames(3, 100, 100, 200, 150, 7);
    EXPECT_TRUE(frame() == before);
}

TEST(Xor, BoxTwiceRestores) {
    start_machine("", 0x12, false);
    busy_screen();
    const auto before = frame();
    // The box is filled, so a point well inside it changes too. Applying the same colour again
    // cancels it, since v ^ 4 ^ 4 = v.
    xor_box(10, 10, 20, 15, 4);
    EXPECT_EQ(px(15, 12), before[12 * 640 + 15] ^ 4);
    EXPECT_EQ(px(21, 12), before[12 * 640 + 21]);
    xor_box(10, 10, 20, 15, 4);
    EXPECT_TRUE(frame() == before);
}

// ---- drag ---------------------------------------------------------------------------------

// Calls win_drag until it reports something or the session script has had time to act.
int drag_turns() {
    // In the tests below -2 reports a finished move and -1 that nothing was dragged.
    return turns_until([] { return win_drag(); });
}

TEST(Drag, NoWindowNothingToDo) {
    start_machine("", 0x12, true);
    EXPECT_EQ(win_drag(), -1);
}

TEST(Drag, FirstRowMovesTheWindowWithItsContents) {
    // Window at cells (10, 5), 20 x 6: its first row is pixel rows 80..95.
    start_machine("move 100 85\nwait 50\npress\nmove 180 133\nwait 50\nrelease\n", 0x12, true);
    busy_screen();
    const auto before_cells = cells();
    const int h = win_open(10, 5, 20, 6, 0x70);
    win_text_put(2, 2, "content", 0x70, h);
    // The pointer goes 80 pixels right and 48 down while pressed, which is 10 columns and 3 rows:
    // (10, 5) becomes (20, 8).
    EXPECT_EQ(drag_turns(), -2);
    EXPECT_EQ(win_column(h), 20);
    EXPECT_EQ(win_row(h), 8);
    EXPECT_EQ(cell_char(22, 10), 'c');
    EXPECT_EQ(cell_char(28, 10), 't');
    EXPECT_EQ(cell_attr(22, 10), 0x70);
    EXPECT_EQ(cell_char(12, 7), before_cells[(7 * 80 + 12) * 2]); // the old place is back
    // The release left the pointer near the pixel read next, so it is taken off the screen first.
    mouse_cursor(MC_HIDE);
    EXPECT_EQ(px(200, 150), 7); // the window's background at its new place
    EXPECT_EQ(click_state, CLICK_IDLE);
    // Closing must restore what lay under the new place, so the move has to save that area afresh.
    win_close(h);
    EXPECT_TRUE(cells() == before_cells);
}

TEST(Drag, OutlineCannotReachRowZero) {
    start_machine("move 100 85\nwait 50\npress\nmove 100 0\nwait 50\nmove 20 2\nwait 50\nrelease\n",
                  0x12, true);
    const int h = win_open(10, 5, 20, 6, 0x70);
    // The pointer ends 80 pixels left of the press and 83 above it. That gives column 0 exactly,
    // but a top edge above the screen, which is held at row 1.
    EXPECT_EQ(drag_turns(), -2);
    EXPECT_EQ(win_row(h), 1);
    EXPECT_EQ(win_column(h), 0);
}

TEST(Drag, OutlineStaysOnTheScreen) {
    start_machine("move 100 85\nwait 50\npress\nmove 639 479\nwait 50\nrelease\n", 0x12, true);
    const int h = win_open(10, 5, 20, 6, 0x70);
    // The pointer's path would carry the window past both edges. It stops at column 60 and row 24,
    // where 60 + 20 = 80 and 24 + 6 = 30.
    EXPECT_EQ(drag_turns(), -2);
    EXPECT_EQ(win_column(h) + win_width(h), 80);
    EXPECT_EQ(win_row(h) + win_height(h), 30);
}

TEST(Drag, LockStopsADrag) {
    start_machine("move 100 85\nwait 50\npress\nmove 180 133\nwait 50\nrelease\n", 0x12, true);
    const int h = win_open(10, 5, 20, 6, 0x70);
    // The script makes the same press and move as a working drag, so the lock alone accounts for
    // the window staying put.
    win_drag_lock = 1;
    EXPECT_EQ(drag_turns(), -1);
    EXPECT_EQ(win_column(h), 10);
    EXPECT_EQ(win_row(h), 5);
}

TEST(Drag, PressInsideThenOntoTheFirstRowDoesNotDrag) {
    start_machine("move 100 120\nwait 50\npress\nwait 50\nmove 100 85\nwait 50\nmove 180 133\n"
                  "wait 50\nrelease\n",
                  0x12, true);
    const int h = win_open(10, 5, 20, 6, 0x70);
    EXPECT_EQ(drag_turns(), -1);
    EXPECT_EQ(win_column(h), 10);
    EXPECT_EQ(win_row(h), 5);
}

TEST(Drag, PressOnALowerWindowRaisesIt) {
    start_machine("move 30 50\nwait 50\npress\nwait 50\nrelease\n", 0x12, true);
    const int a = win_open(2, 2, 6, 3, 0x70);
    const int b = win_open(30, 10, 6, 3, 0x1F);
    // The press at pixel (30, 50) is cell (3, 3), the second row of a. It raises the window
    // without moving it, and b drops to the bottom of the stack.
    EXPECT_EQ(drag_turns(), 0);
    EXPECT_EQ(win_stack_handle(1), a);
    EXPECT_EQ(win_stack_handle(0), b);
}

} // namespace
