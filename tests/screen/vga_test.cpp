// The video routines on the frame buffer: pixel sets of lines, frames, boxes and ellipses,
// glyphs at any x, and the two planar buffer formats.
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <utility>
#include <vector>

#include "tests/common/machine.h"
#include "screen/vga.h"

namespace {

using PixelSet = std::set<std::pair<int, int>>;

// The pixels that are not 0 in the picture.
PixelSet lit() {
    // Only positions are kept, not colours, so the tests check colours apart with px. The set also
    // hides the order of drawing and pixels drawn twice.
    PixelSet s;
    for (int y = 0; y < host_video_height(); ++y)
        for (int x = 0; x < VIDEO_W; ++x)
            if (px(x, y) != 0) s.insert({x, y});
    return s;
}

// Copies the frame buffer, one byte a pixel, so that a later comparison is with the old picture
// and not with live memory.
std::vector<uint8_t> picture() {
    return {host_fb(), host_fb() + VIDEO_W * host_video_height()};
}

// Both corners are inclusive and x1 <= x2, y1 <= y2 must hold, or a loop adds nothing. The four
// corner pixels are inserted by both loops and kept once: 10,10 to 20,15 gives 2 * 11 + 2 * 4 = 30
// pixels.
PixelSet rect_outline(int x1, int y1, int x2, int y2) {
    PixelSet s;
    for (int x = x1; x <= x2; ++x) s.insert({x, y1}), s.insert({x, y2});
    for (int y = y1; y <= y2; ++y) s.insert({x1, y}), s.insert({x2, y});
    return s;
}

// Corners are inclusive and in ascending order here too. With y1 equal to y2 it is a horizontal
// line, which is how the line tests use it.
PixelSet rect_filled(int x1, int y1, int x2, int y2) {
    PixelSet s;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) s.insert({x, y});
    return s;
}

} // namespace

TEST(Primitives, FrameIsAnElevenBySixOutline) {
    // Without a mouse no pointer can be drawn, so its pixels cannot turn up in lit().
    start_board(VIDEO_MODE_VGA, false);
    draw_frame(10, 10, 20, 15, 4);
    EXPECT_EQ(lit(), rect_outline(10, 10, 20, 15));
    EXPECT_EQ(px(10, 10), 4);
    EXPECT_EQ(px(20, 15), 4);
}

TEST(Primitives, BoxFillsElevenBySixWithTheCornersGivenUpsideDown) {
    start_board(VIDEO_MODE_VGA, false);
    // The first corner is the lower one (y 15 before y 10), so the routine has to order the rows
    // itself. The expected set is given in ascending order because rect_filled needs it.
    fill_box(10, 15, 20, 10, 4);
    EXPECT_EQ(lit(), rect_filled(10, 10, 20, 15));
    EXPECT_EQ(px(15, 12), 4);
}

TEST(Primitives, RawFormsDrawTheSame) {
    start_board(VIDEO_MODE_VGA, false);
    draw_frame_raw(30, 40, 35, 48, 9);
    fill_box_raw(100, 100, 103, 101, 9);
    draw_line_raw(200, 5, 210, 5, 9);
    // The three shapes do not overlap, so their union is the exact picture and a stray pixel from
    // one of them shows up as a difference.
    PixelSet want = rect_outline(30, 40, 35, 48);
    for (auto p : rect_filled(100, 100, 103, 101)) want.insert(p);
    for (auto p : rect_filled(200, 5, 210, 5)) want.insert(p);
    EXPECT_EQ(lit(), want);
}

TEST(Primitives, DrawingHidesThePointerAndShowsItAfterwards) {
    start_board();
    // The pointer lies inside the box to be drawn. If fill_box left it on the screen, hiding it
    // later would put back the black pixels saved by MC_SHOW and leave a hole in the box.
    host_mouse_set(12, 12, 0);
    mouse_cursor(MC_SHOW);
    fill_box(0, 0, 40, 40, 2); // under the pointer
    EXPECT_TRUE(mouse_cursor_drawn());
    mouse_cursor(MC_HIDE);
    // The pointer saved the box, not the black screen that was there before.
    EXPECT_EQ(lit(), rect_filled(0, 0, 40, 40));
    EXPECT_EQ(px(12, 12), 2);
}

TEST(Primitives, APointerHiddenBeforeIsShownAfterwards) {
    start_board();
    host_mouse_set(300, 200, 0);
    // No MC_SHOW has been sent, yet draw_line ends with the pointer drawn: it shows the pointer
    // after drawing whatever its state was before.
    ASSERT_FALSE(mouse_cursor_drawn());
    draw_line(0, 0, 5, 0, 3);
    EXPECT_TRUE(mouse_cursor_drawn());
    // The pointer's own colours at its position are 0 at the hot corner and 15 one pixel further
    // in. After MC_HIDE only the six pixels of the line may be left, so the background at 300,200
    // was saved properly.
    EXPECT_EQ(px(300, 200), 0);
    EXPECT_EQ(px(301, 201), 15);
    mouse_cursor(MC_HIDE);
    EXPECT_EQ(lit(), rect_filled(0, 0, 5, 0));
}

TEST(Primitives, XorFrameTwiceRestoresThePicture) {
    start_board(VIDEO_MODE_VGA, false);
    fill_pattern();
    const auto before = picture();
    // raster_op is a global that draw_frame and fill_box read. It has to go back to RASTER_REPLACE
    // before the test ends, or later drawing would be in XOR too.
    raster_op = RASTER_XOR;
    draw_frame(5, 7, 60, 33, 11);
    EXPECT_NE(picture(), before) << "one XOR frame changes the picture";
    // At 30,7 the pattern is (210 + 21) % 16 = 7, and 7 ^ 11 = 12. The second frame gives 12 ^ 11
    // = 7 again.
    EXPECT_EQ(px(30, 7), pattern_at(30, 7) ^ 11);
    draw_frame(5, 7, 60, 33, 11);
    fill_box(70, 70, 90, 80, 6);
    fill_box(70, 70, 90, 80, 6);
    raster_op = RASTER_REPLACE;
    EXPECT_EQ(picture(), before);
}

TEST(Lines, SinglePoint) {
    start_board();
    // The mouse is present here, but vga_line is called directly and must not bring up the pointer
    // as draw_line does, or lit() would hold more than this pixel.
    vga_line(5, 5, 5, 5, 12, RASTER_REPLACE);
    EXPECT_EQ(lit(), (PixelSet{{5, 5}}));
    EXPECT_EQ(px(5, 5), 12);
}

TEST(Lines, EndsSwappedGiveTheSamePixels) {
    struct Case {
        int16_t x1, y1, x2, y2;
    };
    // The cases cover a shallow, a steep, an exactly diagonal and a steep leftward line, and one
    // across the whole width with a single minor step.
    for (const Case& c : {Case{10, 3, 20, 8}, Case{3, 10, 8, 30}, Case{40, 50, 10, 20},
                          Case{100, 10, 90, 40}, Case{0, 0, 639, 1}}) {
        start_board();
        vga_line(c.x1, c.y1, c.x2, c.y2, 7, RASTER_REPLACE);
        const PixelSet forward = lit();
        // A fresh start gives a black picture again, so the second set holds no pixels of the
        // first line.
        start_board();
        vga_line(c.x2, c.y2, c.x1, c.y1, 7, RASTER_REPLACE);
        const PixelSet backward = lit();
        EXPECT_EQ(forward, backward) << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2;
        EXPECT_TRUE(forward.count({c.x1, c.y1}) && forward.count({c.x2, c.y2})) << "both ends";
        const int dx = std::abs(c.x2 - c.x1), dy = std::abs(c.y2 - c.y1);
        // The major axis advances one pixel a step with both ends included: 10,3 to 20,8 has 11
        // pixels, 0,0 to 639,1 has 640.
        EXPECT_EQ(static_cast<int>(forward.size()), std::max(dx, dy) + 1) << "one pixel a step";
    }
}

TEST(Lines, BresenhamPixelsOfAShallowLine) {
    start_board();
    // At x 11 the exact y is 3.5 and the table wants 4. The swapped-ends test draws this line from
    // 20,8 as well, so a tie must go to the larger y from either end and not simply away from the
    // start.
    vga_line(10, 3, 20, 8, 7, RASTER_REPLACE);
    // D = 10, d = 5: the minor step falls on every second pixel from the first.
    const PixelSet want = {{10, 3}, {11, 4}, {12, 4}, {13, 5}, {14, 5}, {15, 6},
                           {16, 6}, {17, 7}, {18, 7}, {19, 8}, {20, 8}};
    EXPECT_EQ(lit(), want);
}

TEST(Lines, HorizontalWithinOneByteChangesOnlyItsPixels) {
    start_board();
    fill_pattern();
    // Pixels 3 and 4 share a byte of the planes with six others, so both ends of the line must be
    // masked within that one byte. The loop also looks at the next byte, up to x 15.
    vga_line(3, 9, 4, 9, 15, RASTER_REPLACE);
    for (int x = 0; x < 16; ++x) {
        const uint8_t want = (x == 3 || x == 4) ? 15 : pattern_at(x, 9);
        EXPECT_EQ(px(x, 9), want) << "x " << x;
    }
}

TEST(Lines, XorFunctionAndVerticalLines) {
    start_board();
    fill_pattern();
    // Drawn upwards, from y 40 to 20, with both ends included. The loop checks two rows beyond
    // each end, where the pattern must be untouched.
    vga_line(33, 40, 33, 20, 5, RASTER_XOR);
    for (int y = 18; y < 43; ++y) {
        const uint8_t want = (y >= 20 && y <= 40) ? pattern_at(33, y) ^ 5 : pattern_at(33, y);
        EXPECT_EQ(px(33, y), want) << "y " << y;
    }
}

TEST(Ellipse, RadiusOneSetsFourPixelsAndNotTheCentre) {
    start_board();
    vga_ellipse(100, 100, 1, 1, 3);
    EXPECT_EQ(lit(), (PixelSet{{100, 99}, {100, 101}, {99, 100}, {101, 100}}));
}

TEST(Ellipse, RadiusZeroSetsTheCentreAlone) {
    start_board();
    // The smallest case: with both radii 0 the four mirrored points fall together on the centre,
    // which must still be set.
    vga_ellipse(100, 100, 0, 0, 3);
    EXPECT_EQ(lit(), (PixelSet{{100, 100}}));
}

TEST(Ellipse, OutlineIsSymmetricAndTouchesItsAxes) {
    start_board();
    vga_ellipse(200, 150, 30, 12, 14);
    const PixelSet s = lit();
    for (auto p : {std::pair{170, 150}, {230, 150}, {200, 138}, {200, 162}})
        EXPECT_TRUE(s.count(p)) << p.first << "," << p.second;
    for (auto [x, y] : s) {
        // Mirroring about the centre 200,150 takes x to 400 - x and y to 300 - y, so 170 pairs
        // with 230 and 138 with 162.
        EXPECT_TRUE(s.count({400 - x, y}) && s.count({x, 300 - y})) << x << "," << y;
        EXPECT_TRUE(x >= 170 && x <= 230 && y >= 138 && y <= 162) << x << "," << y;
    }
    EXPECT_FALSE(s.count({200, 150})) << "an outline, not a disc";
}

TEST(Glyph, UnalignedXChangesOnlyItsEightColumns) {
    start_board();
    fill_pattern();
    const int h = host_char_height();
    // Columns 13 to 20 span two bytes: the last three pixels of byte 1 and the first five of byte
    // 2. The glyph is opaque, so its clear bits are painted in colour 2 and the pattern does not
    // show through.
    vga_glyph('A', 13, 40, 4, 2);
    for (int y = 38; y < 40 + h + 2; ++y)
        for (int x = 0; x < 32; ++x) {
            uint8_t want = pattern_at(x, y);
            if (x >= 13 && x <= 20 && y >= 40 && y < 40 + h)
                want = glyph_bit('A', x - 13, y - 40) ? 4 : 2;
            ASSERT_EQ(px(x, y), want) << x << "," << y;
        }
}

TEST(Glyph, HeightFollowsTheMode) {
    start_board(VIDEO_MODE_EGA);
    vga_glyph(219, 0, 0, 9, 0); // the full block: every pixel set
    // The expected rows end at 13, so a glyph is 14 rows high in this mode; the 16 rows of the VGA
    // mode would light two more.
    EXPECT_EQ(lit(), rect_filled(0, 0, 7, 13));
}

TEST(Pixels, SetAndXor) {
    start_board();
    vga_pixel(7, 8, 10);
    // Pixel 7,8 holds 10 when XORed with 3, giving 9; pixel 9,8 is still black, so XOR leaves the
    // plain colour 6.
    vga_pixel_xor(7, 8, 3);
    vga_pixel_xor(9, 8, 6);
    EXPECT_EQ(px(7, 8), 10 ^ 3);
    EXPECT_EQ(px(9, 8), 6);
    EXPECT_EQ(lit(), (PixelSet{{7, 8}, {9, 8}}));
}

TEST(Image, HeaderOfTheTenBySixteenRectangle) {
    start_board();
    fill_pattern();
    std::vector<uint8_t> buf(300, 0xAA);
    // Ten pixels need 2 bytes a row, so the size is 5 header bytes + 4 planes * 16 rows * 2 = 133.
    // Two pixels fall in the last byte, hence the mask 0xC0. The buffer is filled with 0xAA
    // beforehand so that a write past the end shows.
    EXPECT_EQ(vga_get_image(3, 0, 12, 15, buf.data()), 133);
    EXPECT_EQ(buf[0] | buf[1] << 8, 16) << "rows";
    EXPECT_EQ(buf[2] | buf[3] << 8, 2) << "bytes per row";
    EXPECT_EQ(buf[4], 0xC0) << "last-byte mask";
    EXPECT_EQ(buf[133], 0xAA) << "nothing written past the image";
    EXPECT_EQ(image_size(10, 16), 133);
}

TEST(Image, RowsAreLeftAlignedPlaneThreeFirst) {
    start_board();
    fill_pattern();
    std::vector<uint8_t> buf(300);
    vga_get_image(3, 0, 12, 15, buf.data());
    for (int plane = 3; plane >= 0; --plane)
        for (int r = 0; r < 16; ++r)
            for (int i = 0; i < 2; ++i) {
                // After the header each plane takes 16 * 2 = 32 bytes: plane 3 starts at 5, plane
                // 2 at 37, plane 1 at 69, plane 0 at 101.
                const uint8_t byte = buf[5 + (3 - plane) * 32 + r * 2 + i];
                for (int j = 0; j < 8; ++j) {
                    const int x = 3 + i * 8 + j;
                    // Pixel 3 is the top bit of the first byte although it is not byte-aligned on
                    // the screen. The six bits past x 12 are padding and must be 0.
                    const int want = x <= 12 ? (pattern_at(x, r) >> plane) & 1 : 0;
                    ASSERT_EQ((byte >> (7 - j)) & 1, want)
                        << "plane " << plane << " row " << r << " x " << x;
                }
            }
}

TEST(Image, PutChangesExactlyTheImagePixels) {
    start_board();
    fill_pattern();
    std::vector<uint8_t> buf(300);
    vga_get_image(3, 0, 12, 15, buf.data());
    for (int y = 40; y < 80; ++y)
        for (int x = 90; x < 120; ++x) set_px(x, y, 0); // a black field around the target
    vga_put_image(buf.data(), 100, 50);
    for (int y = 40; y < 80; ++y)
        for (int x = 90; x < 120; ++x) {
            const bool inside = x >= 100 && x <= 109 && y >= 50 && y <= 65;
            // The image was taken from 3,0 and put at 100,50, so x - 97 and y - 50 lead back to
            // the source pixel. The two places have different offsets within a byte (3 and 4), so
            // putting has to shift the bits.
            const uint8_t want = inside ? pattern_at(x - 97, y - 50) : 0;
            ASSERT_EQ(px(x, y), want) << x << "," << y;
        }
}

TEST(Image, AlignedRoundTrip) {
    start_board();
    fill_pattern();
    std::vector<uint8_t> buf(image_size(32, 4));
    EXPECT_EQ(vga_get_image(16, 8, 47, 11, buf.data()), image_size(32, 4));
    // A width that is a multiple of 8 fills its last byte, so the mask must be 0xFF and not 0.
    EXPECT_EQ(buf[4], 0xFF);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 64; ++x) set_px(x, y, 0);
    vga_put_image(buf.data(), 16, 8);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool inside = x >= 16 && x <= 47 && y >= 8 && y <= 11;
            ASSERT_EQ(px(x, y), inside ? pattern_at(x, y) : 0) << x << "," << y;
        }
}

TEST(Planes, SaveSizes) {
    start_board();
    std::vector<uint8_t> buf(64, 0xAA);
    // The right and bottom edges are exclusive and there is no header: 2 bytes * 2 rows * 4 planes
    // = 16. Moving the left edge from 8 to 9 narrows the area but is expected to cost a third byte
    // per plane and row.
    EXPECT_EQ(plane_save(8, 0, 24, 2, buf.data()), 16);
    EXPECT_EQ(buf[16], 0xAA);
    EXPECT_EQ(plane_row_bytes(8, 24), 2);
    EXPECT_EQ(plane_save(9, 0, 24, 2, buf.data()), 24) << "3 bytes per plane and row";
    EXPECT_EQ(plane_row_bytes(9, 24), 3);
    EXPECT_EQ(plane_row_bytes(8, 25), 3);
}

TEST(Planes, ScreenBytesPlaneZeroFirst) {
    start_board();
    set_px(8, 0, 1);  // plane 0
    set_px(9, 0, 8);  // plane 3
    set_px(23, 1, 6); // planes 1 and 2
    std::vector<uint8_t> buf(16);
    // The planes are interleaved row by row, unlike the image format with its whole planes. Pixel
    // 9 is bit 0x40 of plane 3, byte 6; pixel 23 is bit 0x01 in bytes 11 and 13 of the buffer.
    plane_save(8, 0, 24, 2, buf.data());
    // Row 0: plane 0 bytes 0-1, plane 1 2-3, plane 2 4-5, plane 3 6-7; row 1 from 8.
    const std::vector<uint8_t> want = {0x80, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0x01, 0, 0x01, 0, 0};
    EXPECT_EQ(buf, want);
}

TEST(Planes, RestorePutsBackTheWholeBytes) {
    start_board();
    fill_pattern();
    std::vector<uint8_t> buf(4 * 3 * 10);
    plane_save(9, 20, 24, 30, buf.data());
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) set_px(x, y, 0);
    plane_restore(9, 20, 24, 30, buf.data());
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            // Bytes 1 to 3 (pixels 8..31) of rows 20..29 come back.
            const bool inside = x >= 8 && x <= 31 && y >= 20 && y <= 29;
            ASSERT_EQ(px(x, y), inside ? pattern_at(x, y) : 0) << x << "," << y;
        }
}

TEST(Planes, SizedRestoreUsesTheDigitSize) {
    start_board();
    fill_pattern();
    // These globals give plane_restore_sized its area. digit_h is the offset of the last row, not
    // the number of rows: 5 brings back the six rows 10 to 15, which is why the save ends at the
    // exclusive row 16.
    digit_w = 16;
    digit_h = 5;
    std::vector<uint8_t> buf(4 * 2 * 6);
    EXPECT_EQ(plane_save(32, 10, 48, 16, buf.data()), 48);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x) set_px(x, y, 0);
    plane_restore_sized(32, 10, buf.data());
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x) {
            const bool inside = x >= 32 && x <= 47 && y >= 10 && y <= 15;
            ASSERT_EQ(px(x, y), inside ? pattern_at(x, y) : 0) << x << "," << y;
        }
    // The sizes outlive the test, so they are cleared for whatever runs next.
    digit_w = 0;
    digit_h = 0;
}
