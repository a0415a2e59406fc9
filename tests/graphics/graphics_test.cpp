// The graphics library on the virtual machine: start-up and its failures, the shapes' exact
// pixels, arcs on the aspect-corrected ellipse, text placement and size, flood fill, images,
// and the LARGE font's digits as closed outlines that fill solid from their seeds.
#include "graphics/graphics.h"
#include "graphics/large_font.h"
#include "host/machine.h"
#include "host/video.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The corners are inclusive. They start inverted and far beyond the screen, so the first pixel
// taken in through min and max sets both corners at once. With no pixel taken in, x0 stays at
// 1048576 and x1 at -1048576, which is what empty() detects.
struct Box {
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -(1 << 20), y1 = -(1 << 20);
    bool empty() const { return x0 > x1; }
};

// SetUp starts a headless machine and calls graphics_init(), but leaves the driver unregistered
// and graphics closed. Tests of a normal screen then call start(), while the start-up tests call
// registerbgidriver() and initgraph() themselves so that they can see the failures.
class Graphics : public ::testing::Test {
  protected:
    void SetUp() override {
        // One script file a test: ctest runs the tests side by side.
        script = std::string(PELKORA_BINARY_DIR) + "/test_graphics_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".script";
        // The temporary stream is destroyed at the end of this statement, so the text is flushed
        // and the file closed before host_start() receives its path.
        std::ofstream(script) << "# no input\n";
        HostConfig cfg;
        cfg.headless = true;
        cfg.script = script;
        host_start(cfg);
        graphics_init();
    }
    void TearDown() override {
        // The machine is shut down before its script file is deleted. A test that restarts the
        // machine itself, as the display failure test does, must leave the new one for this call
        // to close.
        host_shutdown();
        std::remove(script.c_str());
    }

    std::string script;

    // Registers the driver and the font and starts graphics; expects success.
    void start(int driver, int mode) {
        // The order matters: initgraph() needs a registered driver, and the font is added once
        // graphics is running. An ASSERT that fails here returns from this helper only, so the
        // calling test goes on. The driver and mode are by-value copies, so what initgraph()
        // writes back is not seen by the caller.
        ASSERT_GE(registerbgidriver(&gr_egavga_driver), 0);
        initgraph(&driver, &mode, "");
        ASSERT_EQ(graphresult(), GR_OK);
        ASSERT_EQ(registerfarbgifont(&gr_large_font), LARGE_FONT);
    }

    static void fill_screen(int color) {
        // This replaces the current fill style and leaves it set to the background colour. A test
        // that fills something afterwards must call setfillstyle() again after clearing, or its
        // shape would take the background's colour.
        setfillstyle(SOLID_FILL, color);
        bar(0, 0, getmaxx(), getmaxy());
    }

    // The bounding box of the pixels of the given colour.
    static Box box_of(int color) {
        // The scan goes by colour alone, so a test must draw its shape in a colour that appears
        // nowhere else on the screen. If the colour is absent, the returned box is empty().
        Box b;
        for (int y = 0; y <= getmaxy(); ++y)
            for (int x = 0; x <= getmaxx(); ++x)
                if (getpixel(x, y) == color) {
                    b.x0 = std::min(b.x0, x);
                    b.y0 = std::min(b.y0, y);
                    b.x1 = std::max(b.x1, x);
                    b.y1 = std::max(b.y1, y);
                }
        return b;
    }

    static int count_of(int color) {
        int n = 0;
        // The comparison yields 0 or 1, so adding it counts the matching pixels. Both limits are
        // inclusive, because getmaxx() and getmaxy() give the last coordinate and not the size.
        for (int y = 0; y <= getmaxy(); ++y)
            for (int x = 0; x <= getmaxx(); ++x) n += getpixel(x, y) == color;
        return n;
    }
};

// ---- start-up and errors ------------------------------------------------------------------

TEST_F(Graphics, DriversChooseTheVideoModes) {
    // The first two fields are the request; the others are what must come out of it. maxy is the
    // last row, so 479 means 480 rows. The chosen pair is what initgraph() must write back, which
    // for GR_DETECT differs from the driver asked for.
    struct Case {
        int driver, mode, video_mode, maxy, chosen_driver, chosen_mode;
    };
    const Case cases[] = {
        {GR_DETECT, 0, VIDEO_MODE_VGA, 479, GR_VGA, GR_VGA_HI},
        {GR_VGA, GR_VGA_HI, VIDEO_MODE_VGA, 479, GR_VGA, GR_VGA_HI},
        {GR_EGA, GR_EGA_HI, VIDEO_MODE_EGA, 349, GR_EGA, GR_EGA_HI},
        {GR_EGAMONO, GR_EGAMONO_HI, VIDEO_MODE_MONO, 349, GR_EGAMONO, GR_EGAMONO_HI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("driver " + std::to_string(c.driver) + " mode " + std::to_string(c.mode));
        // Each row starts over from an initialised library, so the driver has to be registered
        // again before initgraph().
        graphics_init();
        ASSERT_GE(registerbgidriver(&gr_egavga_driver), 0);
        // initgraph() writes through both pointers, so it is given local copies and the const
        // table keeps the request.
        int driver = c.driver, mode = c.mode;
        initgraph(&driver, &mode, "");
        EXPECT_EQ(graphresult(), GR_OK);
        EXPECT_EQ(driver, c.chosen_driver);
        EXPECT_EQ(mode, c.chosen_mode);
        EXPECT_EQ(host_video_mode(), c.video_mode);
        EXPECT_EQ(getmaxx(), 639);
        EXPECT_EQ(getmaxy(), c.maxy);
        EXPECT_EQ(registerfarbgifont(&gr_large_font), LARGE_FONT);
    }
}

TEST_F(Graphics, StartWithoutDriverFailsWithMessage) {
    EXPECT_LT(registerbgidriver(nullptr), 0);
    // The forged image is a copy of the real one with the lowest bit of its magic flipped. XOR
    // with 1 changes the number whatever its value, so the rejection can only come from that
    // field.
    GrDriverImage forged = gr_egavga_driver;
    forged.magic ^= 1;
    EXPECT_LT(registerbgidriver(&forged), 0);
    // The driver and mode asked for are valid ones. The failure therefore comes from having
    // nothing registered, since both registrations above were refused.
    int driver = GR_VGA, mode = GR_VGA_HI;
    initgraph(&driver, &mode, "");
    // Reading the result also clears it, so it is kept in a variable for the checks that follow.
    // The last check reads it again and must get GR_OK. A failed initgraph() also stores the error
    // code in the driver variable.
    int result = graphresult();
    EXPECT_NE(result, GR_OK);
    EXPECT_EQ(driver, result);
    EXPECT_STRNE(grapherrormsg(result), "");
    EXPECT_STRNE(grapherrormsg(result), grapherrormsg(GR_OK));
    EXPECT_EQ(graphresult(), GR_OK) << "the result is reported once";
}

TEST_F(Graphics, DisplayThatCannotOpenIsAStartUpFailure) {
    // A window on a video back end that does not exist cannot open.
    host_shutdown();
    const char* saved = std::getenv("SDL_VIDEODRIVER");
    // The value is copied because setenv() may invalidate the pointer that getenv() returned.
    // After this, saved only tells whether the variable existed, which decides between setting it
    // back and unsetting it.
    std::string saved_value = saved ? saved : "";
    setenv("SDL_VIDEODRIVER", "no-such-video-driver", 1);
    HostConfig cfg;
    // A headless machine would not need a window, so the bad back end only matters with this
    // switched off. graphics_init() is not called again after the restart; the driver is simply
    // registered anew.
    cfg.headless = false;
    cfg.script = script;
    host_start(cfg);
    ASSERT_GE(registerbgidriver(&gr_egavga_driver), 0);
    int driver = GR_DETECT, mode = 0;
    initgraph(&driver, &mode, "");
    int result = graphresult();
    if (saved)
        setenv("SDL_VIDEODRIVER", saved_value.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
    EXPECT_EQ(result, GR_DISPLAY_FAILED);
    EXPECT_EQ(driver, GR_DISPLAY_FAILED);
    std::string message = grapherrormsg(result);
    EXPECT_NE(message.find("Display cannot be opened"), std::string::npos) << message;
    EXPECT_NE(message.find(host_video_error()), std::string::npos) << message;
    // Searching for an empty string succeeds at position 0, so the check before this one proves
    // something only if the host's error text is not empty.
    EXPECT_GT(std::string(host_video_error()).size(), 0u);
}

TEST_F(Graphics, UnsupportedDriverOrModeFails) {
    ASSERT_GE(registerbgidriver(&gr_egavga_driver), 0);
    // The driver stays registered through the whole loop, so these failures come from the pairs
    // themselves. Reading graphresult() in each pass also clears the error before the next pair is
    // tried.
    const int pairs[][2] = {{GR_EGA, 0}, {GR_VGA, 0}, {GR_EGAMONO, 1}, {7, 0}};
    for (const auto& p : pairs) {
        int driver = p[0], mode = p[1];
        initgraph(&driver, &mode, "");
        int result = graphresult();
        EXPECT_LT(result, 0) << "driver " << p[0] << " mode " << p[1];
        EXPECT_STRNE(grapherrormsg(result), grapherrormsg(GR_OK));
    }
}

TEST_F(Graphics, FontRegistrationFailsCleanly) {
    start(GR_VGA, GR_VGA_HI);
    // Graphics is initialised and started a second time to show that the font can be registered
    // again after graphics_init().
    graphics_init();
    start(GR_VGA, GR_VGA_HI);
    EXPECT_LT(registerfarbgifont(nullptr), 0);
    const LargeFontData missing = {0, 0, 0, 0, nullptr, nullptr, nullptr};
    // The magic is the genuine one, so the image passes as a font header and the refusal must come
    // from the empty table behind it. These are the same contents the font generator writes when
    // it finds no font.
    const GrFontImage unloaded = {gr_large_font.magic, &missing};
    graphics_init();
    ASSERT_GE(registerbgidriver(&gr_egavga_driver), 0);
    // Graphics is opened by hand here because start() would register the real font, and the steps
    // below need LARGE_FONT to be unavailable.
    int driver = GR_VGA, mode = GR_VGA_HI;
    initgraph(&driver, &mode, "");
    ASSERT_EQ(graphresult(), GR_OK);
    int r = registerfarbgifont(&unloaded);
    EXPECT_LT(r, 0);
    EXPECT_STRNE(grapherrormsg(r), grapherrormsg(GR_OK));
    // The failure is reported twice, as the return value and through graphresult(). Reading it
    // here clears it, so the next check sees only the error raised by settextstyle().
    EXPECT_LT(graphresult(), 0);
    settextstyle(LARGE_FONT, HORIZ_DIR, 0); // not registered: the default font stays
    EXPECT_LT(graphresult(), 0);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 2);
    // Three characters, 8 pixels wide, at size 2 give 3 * 8 * 2 = 48, so text still works in the
    // default font after the failures.
    EXPECT_EQ(textwidth("000"), 48);
}

// ---- lines and shapes ---------------------------------------------------------------------

TEST_F(Graphics, ArcStartIsTheEllipsePointAtTheStartAngle) {
    struct Layout {
        int driver, mode, xasp, yasp, pivot_y;
    };
    const Layout layouts[] = {{GR_VGA, GR_VGA_HI, 125, 100, 459},
                              {GR_EGA, GR_EGA_HI, 90, 100, 334}};
    for (const Layout& l : layouts) {
        graphics_init();
        start(l.driver, l.mode);
        setaspectratio(l.xasp, l.yasp);
        for (int r : {150, 285, 290, 300, 302})
            for (int a : {30, 40, 45, 89, 90, 97, 135, 150}) {
                SCOPED_TRACE("aspect " + std::to_string(l.xasp) + " r " + std::to_string(r) +
                             " angle " + std::to_string(a));
                // The screen is wiped for each arc, so that box_of(14) below measures this arc and
                // none of the earlier ones.
                fill_screen(1);
                setcolor(14);
                arc(301, l.pivot_y, a, a + 1, r);
                arccoordstype ac;
                getarccoords(&ac);
                // The ellipse point: horizontal radius r, vertical radius r * xasp / yasp.
                double rad = a * M_PI / 180, ry = r * static_cast<double>(l.xasp) / l.yasp;
                EXPECT_EQ(ac.x, 301);
                EXPECT_EQ(ac.y, l.pivot_y);
                // For aspect 125:100, r 150 and angle 30, ry is 187.5. The start is x = 301 +
                // round(129.9) = 431 and y = 459 - round(93.75) = 365. The sine term is subtracted
                // because screen rows grow downwards.
                EXPECT_EQ(ac.xstart, 301 + std::lround(r * std::cos(rad)));
                EXPECT_EQ(ac.ystart, l.pivot_y - std::lround(ry * std::sin(rad)));
                double rad1 = (a + 1) * M_PI / 180;
                EXPECT_EQ(ac.xend, 301 + std::lround(r * std::cos(rad1)));
                EXPECT_EQ(ac.yend, l.pivot_y - std::lround(ry * std::sin(rad1)));
                EXPECT_EQ(getpixel(ac.xstart, ac.ystart), 14);
                EXPECT_EQ(getpixel(ac.xend, ac.yend), 14);
                // A one-degree arc: only pixels between its ends.
                Box b = box_of(14);
                // The ends have to be sorted because their order changes with the angle. Over 30
                // to 151 degrees x never grows from start to end, but y falls on the screen before
                // 90 degrees and rises after it.
                EXPECT_EQ(b.x0, std::min(ac.xstart, ac.xend));
                EXPECT_EQ(b.x1, std::max(ac.xstart, ac.xend));
                EXPECT_EQ(b.y0, std::min(ac.ystart, ac.yend));
                EXPECT_EQ(b.y1, std::max(ac.ystart, ac.yend));
            }
    }
}

TEST_F(Graphics, CircleFollowsTheAspectRatio) {
    start(GR_VGA, GR_VGA_HI);
    setaspectratio(125, 100);
    setcolor(2);
    circle(320, 240, 40);
    // The horizontal radius stays 40 and the vertical one becomes 40 * 125 / 100 = 50, so the
    // columns run from 280 to 360 and the rows from 190 to 290.
    Box b = box_of(2);
    EXPECT_EQ(b.x0, 280);
    EXPECT_EQ(b.x1, 360);
    EXPECT_EQ(b.y0, 190);
    EXPECT_EQ(b.y1, 290);
}

TEST_F(Graphics, FillEllipseIsAnOutlinedDisc) {
    start(GR_VGA, GR_VGA_HI);
    setaspectratio(125, 100); // does not stretch a filled ellipse with equal radii
    for (int r : {5, 6}) {
        SCOPED_TRACE("radius " + std::to_string(r));
        fill_screen(0);
        setcolor(15);
        setfillstyle(SOLID_FILL, 8);
        fillellipse(118, 388, r, r);
        EXPECT_EQ(getpixel(118, 388), 8);
        EXPECT_EQ(getpixel(118 + r - 2, 388), 8);
        for (auto [dx, dy] : {std::pair{r, 0}, {-r, 0}, {0, r}, {0, -r}})
            EXPECT_EQ(getpixel(118 + dx, 388 + dy), 15) << dx << "," << dy;
        // The pixels one step beyond the four extremes must be background. The corner at (r, r)
        // must be too, which tells a disc from a filled square.
        for (auto [dx, dy] : {std::pair{r + 1, 0}, {-r - 1, 0}, {0, r + 1}, {0, -r - 1}, {r, r}})
            EXPECT_EQ(getpixel(118 + dx, 388 + dy), 0) << dx << "," << dy;
        Box b = box_of(15);
        EXPECT_EQ(b.x0, 118 - r);
        EXPECT_EQ(b.x1, 118 + r);
        EXPECT_EQ(b.y0, 388 - r);
        EXPECT_EQ(b.y1, 388 + r);
        // The outline encloses the fill: no fill pixel touches the background.
        for (int y = 388 - r; y <= 388 + r; ++y)
            for (int x = 118 - r; x <= 118 + r; ++x) {
                // Only the four direct neighbours are checked, since an outline may step
                // diagonally and still enclose the fill.
                if (getpixel(x, y) != 8) continue;
                EXPECT_NE(getpixel(x - 1, y), 0);
                EXPECT_NE(getpixel(x + 1, y), 0);
                EXPECT_NE(getpixel(x, y - 1), 0);
                EXPECT_NE(getpixel(x, y + 1), 0);
            }
        // Symmetric about its centre.
        for (int y = -r; y <= r; ++y)
            for (int x = -r; x <= r; ++x)
                EXPECT_EQ(getpixel(118 + x, 388 + y), getpixel(118 - x, 388 - y));
    }
}

TEST_F(Graphics, BarIsFilledWithoutFrameAndRectangleIsAFrame) {
    start(GR_VGA, GR_VGA_HI);
    setcolor(15);
    setfillstyle(SOLID_FILL, 4);
    bar(30, 40, 10, 20); // corners in any order
    // Both corners belong to the bar, so 10 to 30 is 21 columns and 20 to 40 is 21 rows. No pixel
    // of colour 15 may appear, because bar() uses the fill colour and ignores the drawing colour.
    EXPECT_EQ(count_of(4), 21 * 21);
    EXPECT_EQ(count_of(15), 0);
    Box b = box_of(4);
    EXPECT_EQ(b.x0, 10);
    EXPECT_EQ(b.y0, 20);
    EXPECT_EQ(b.x1, 30);
    EXPECT_EQ(b.y1, 40);

    setcolor(2);
    rectangle(50, 60, 70, 80);
    // The top and bottom edges have 21 pixels each. The sides add only the 19 rows between them,
    // so the corners are counted once and the total is 80.
    EXPECT_EQ(count_of(2), 2 * 21 + 2 * 19);
    for (int x = 50; x <= 70; ++x) {
        EXPECT_EQ(getpixel(x, 60), 2);
        EXPECT_EQ(getpixel(x, 80), 2);
    }
    for (int y = 60; y <= 80; ++y) {
        EXPECT_EQ(getpixel(50, y), 2);
        EXPECT_EQ(getpixel(70, y), 2);
    }
    EXPECT_EQ(getpixel(51, 61), 0);
    EXPECT_EQ(getpixel(69, 79), 0);

    setwritemode(XOR_PUT); // an XOR frame drawn twice leaves nothing
    // Colour 2 XOR 2 is 0, so the frame vanishes only if each of its pixels is written exactly
    // once. A corner drawn by both of its edges would be flipped twice and remain visible.
    rectangle(50, 60, 70, 80);
    EXPECT_EQ(count_of(2), 0);
    setwritemode(COPY_PUT);
}

TEST_F(Graphics, ThickLinesAreThreePixelsWide) {
    start(GR_VGA, GR_VGA_HI);
    setcolor(14);
    setlinestyle(SOLID_LINE, 0, THICK_WIDTH);
    line(100, 100, 200, 100);
    // Three rows of 101 pixels, for columns 100 to 200 inclusive. The exact count also shows that
    // thickness does not lengthen the line at its ends.
    EXPECT_EQ(count_of(14), 3 * 101);
    for (int y : {99, 100, 101}) EXPECT_EQ(getpixel(150, y), 14);
    EXPECT_EQ(getpixel(150, 98), 0);
    EXPECT_EQ(getpixel(150, 102), 0);

    fill_screen(0);
    line(300, 50, 300, 150);
    for (int x : {299, 300, 301}) EXPECT_EQ(getpixel(x, 100), 14);
    EXPECT_EQ(getpixel(298, 100), 0);
    EXPECT_EQ(getpixel(302, 100), 0);

    // A slanted needle: every column of a mostly horizontal line and every row of a mostly
    // vertical one carries three pixels.
    fill_screen(0);
    line(0, 10, 100, 50);
    for (int x = 0; x <= 100; ++x) {
        int n = 0;
        for (int y = 0; y < 70; ++y) n += getpixel(x, y) == 14;
        EXPECT_EQ(n, 3) << "column " << x;
    }
    fill_screen(0);
    line(301, 459, 250, 200);
    for (int y = 200; y <= 459; ++y) {
        int n = 0;
        for (int x = 200; x < 320; ++x) n += getpixel(x, y) == 14;
        EXPECT_EQ(n, 3) << "row " << y;
    }

    fill_screen(0);
    setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
    line(0, 10, 100, 50);
    // The line covers 100 columns across and 40 rows down, so it advances by column and sets one
    // pixel in each. Columns 0 to 100 make 101.
    EXPECT_EQ(count_of(14), 101);
}

// ---- text ---------------------------------------------------------------------------------

TEST_F(Graphics, DefaultFontJustification) {
    start(GR_VGA, GR_VGA_HI);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 2);
    EXPECT_EQ(textwidth("8888"), 64);
    EXPECT_EQ(textheight("8"), 16);

    // Where the glyph's own pixels are, in its 8x8 cell.
    const uint8_t* glyph = host_font(8) + 'H' * 8;
    Box cell;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            if ((glyph[r] >> (7 - c)) & 1) {
                cell.x0 = std::min(cell.x0, c);
                cell.x1 = std::max(cell.x1, c);
                cell.y0 = std::min(cell.y0, r);
                cell.y1 = std::max(cell.y1, r);
            }
    ASSERT_FALSE(cell.empty()) << "the 8x8 glyph table has no H";

    struct Case {
        // At size 2 the box is 16 by 16. Right justification gives 300 - 16 = 284 and centring
        // gives 300 - 8 = 292. Bottom gives 200 - 16 = 184, so the box's last row is 199, just
        // above the reference point.
        int h, v, left, top; // where the text box starts for outtextxy(300, 200, "H")
    };
    const Case cases[] = {
        {LEFT_TEXT, TOP_TEXT, 300, 200},     {CENTER_TEXT, TOP_TEXT, 292, 200},
        {RIGHT_TEXT, TOP_TEXT, 284, 200},    {LEFT_TEXT, BOTTOM_TEXT, 300, 184},
        {RIGHT_TEXT, BOTTOM_TEXT, 284, 184}, {CENTER_TEXT, BOTTOM_TEXT, 292, 184},
        {LEFT_TEXT, CENTER_TEXT, 300, 192},  {CENTER_TEXT, CENTER_TEXT, 292, 192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("justify " + std::to_string(c.h) + "," + std::to_string(c.v));
        fill_screen(1);
        setcolor(14);
        settextjustify(c.h, c.v);
        outtextxy(300, 200, "H");
        Box b = box_of(14);
        EXPECT_EQ(b.x0, c.left + 2 * cell.x0);
        // A cell pixel c is drawn as two screen pixels, 2c and 2c + 1, so the far edge needs the
        // extra 1 that the near edge does not.
        EXPECT_EQ(b.x1, c.left + 2 * cell.x1 + 1);
        EXPECT_EQ(b.y0, c.top + 2 * cell.y0);
        EXPECT_EQ(b.y1, c.top + 2 * cell.y1 + 1);
        // The two colours together must cover the whole screen. This catches a text routine that
        // paints the glyph's cell in some third colour, which the box of colour 14 would not show.
        EXPECT_EQ(count_of(1) + count_of(14), 640 * 480) << "background kept";
    }
}

TEST_F(Graphics, LargeFontJustificationMovesTheTextBox) {
    start(GR_VGA, GR_VGA_HI);
    settextstyle(LARGE_FONT, HORIZ_DIR, 0);
    setusercharsize(5, 4, 2, 1);
    setcolor(14);
    // Each call clears the screen and draws the same string at the same point, so the boxes can be
    // compared with one another. The differences then depend only on the justification and not on
    // the glyphs' shapes.
    auto drawn = [&](int h, int v) {
        fill_screen(1);
        settextjustify(h, v);
        outtextxy(300, 200, "H0");
        return box_of(14);
    };
    int w = textwidth("H0"), th = textheight("H0");
    Box lb = drawn(LEFT_TEXT, BOTTOM_TEXT);
    ASSERT_FALSE(lb.empty());
    // Unlike the default font, whose box ends one row above the reference, this font puts its
    // baseline on the reference row itself.
    EXPECT_EQ(lb.y1, 200) << "bottom: the digit's lowest row on the reference line";
    EXPECT_GE(lb.x0, 300);
    EXPECT_LE(lb.x1, 300 + w);
    EXPECT_GT(lb.y0, 200 - th) << "the ascent holds the glyphs";
    Box cb = drawn(CENTER_TEXT, BOTTOM_TEXT);
    // Moving from left to centre shifts the ink by exactly half the text width, rounded down, and
    // leaves the rows alone. For right justification the shift is the full width.
    EXPECT_EQ(cb.x0, lb.x0 - w / 2);
    EXPECT_EQ(cb.y1, lb.y1);
    Box rb = drawn(RIGHT_TEXT, BOTTOM_TEXT);
    EXPECT_EQ(rb.x0, lb.x0 - w);
    Box lt = drawn(LEFT_TEXT, TOP_TEXT);
    EXPECT_EQ(lt.x0, lb.x0);
    EXPECT_GE(lt.y0, 200) << "top: everything below the reference";
    EXPECT_LT(lt.y1, 200 + th);
    Box lc = drawn(LEFT_TEXT, CENTER_TEXT);
    EXPECT_EQ(lc.y0 - lt.y0, -(th / 2));
}

TEST_F(Graphics, DigitSizesFitTheDigitCells) {
    // The LARGE font at the layouts' digit sizes: the width of "0", and every digit's ink
    // inside the rectangle its image is saved from when written where the digit views write it.
    struct Case {
        const char* name;
        int driver, mode, mx, dx, my, dy;
        int x, y;               // where the digit is written, left and bottom
        // The rectangle is inclusive. In the first row the digit is written at column 25 with its
        // bottom at 181, while the rectangle starts at column 24 and ends at row 182, leaving one
        // pixel of margin on those two sides.
        int cx0, cy0, cx1, cy1; // the saved rectangle
        int width_lo, width_hi; // textwidth("0")
    };
    const Case cases[] = {
        {"480-line large", GR_VGA, GR_VGA_HI, 10, 2, 5, 1, 25, 181, 24, 63, 95, 182, 66, 80},
        {"480-line small", GR_VGA, GR_VGA_HI, 5, 4, 2, 1, 20, 121, 17, 78, 44, 122, 18, 28},
        {"350-line large", GR_EGA, GR_EGA_HI, 9, 2, 3, 1, 25, 118, 24, 53, 95, 122, 60, 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        graphics_init();
        start(c.driver, c.mode);
        settextstyle(LARGE_FONT, HORIZ_DIR, 0);
        // The size is given as two fractions, mx / dx for the width and my / dy for the height.
        // For example, 10 / 2 and 5 / 1 scale both ways by 5, while 9 / 2 and 3 / 1 make wider,
        // lower digits.
        setusercharsize(c.mx, c.dx, c.my, c.dy);
        settextjustify(LEFT_TEXT, BOTTOM_TEXT);
        setcolor(14);
        int w = textwidth("0");
        // A range is accepted instead of one number because the advance comes from the outline
        // font that the table was generated from.
        EXPECT_GE(w, c.width_lo);
        EXPECT_LE(w, c.width_hi);
        for (const char* d : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "."}) {
            fill_screen(1);
            outtextxy(c.x, c.y, d);
            Box b = box_of(14);
            ASSERT_FALSE(b.empty()) << d;
            EXPECT_GE(b.x0, c.cx0) << d;
            EXPECT_GE(b.y0, c.cy0) << d;
            EXPECT_LE(b.x1, c.cx1) << d;
            EXPECT_LE(b.y1, c.cy1) << d;
            // w is the width of "0", so the narrow "1" and "." are held to the same limit as the
            // other digits.
            EXPECT_LE(b.x1 - c.x, w) << d << " stays within its advance";
        }
    }
}

TEST_F(Graphics, SmallDigitsFitTheBoxesOfBothLayouts) {
    // 480-line: the boxes are textheight("H") high and hold images of 44 rows at top + 8.
    start(GR_VGA, GR_VGA_HI);
    settextstyle(LARGE_FONT, HORIZ_DIR, 0);
    setusercharsize(5, 4, 2, 1);
    int hh = textheight("H");
    // An image of 44 rows that starts 8 rows down ends after 52 rows, so a height of at least 53
    // still holds it.
    EXPECT_GE(hh, 53);
    EXPECT_LE(hh, 62);

    // 350-line: the small cell is textheight("H") high; the image keeps the rows from 16
    // below the cell top down to one below the baseline.
    graphics_init();
    start(GR_EGA, GR_EGA_HI);
    settextstyle(LARGE_FONT, HORIZ_DIR, 0);
    setusercharsize(5, 3, 2, 1);
    settextjustify(LEFT_TEXT, BOTTOM_TEXT);
    setcolor(14);
    int h = textheight("H");
    // The limit is reached at h = 62, where 141 + 2 * 58 + 25 = 282. A taller "H" would make the
    // check fail.
    EXPECT_LE(141 + 2 * (h - 4) + 25, 282) << "both boxes inside the display area";
    for (const char* d : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "."}) {
        fill_screen(1);
        // The cell's top is row 52 and the text is bottom justified, so the reference row is the
        // top plus the cell height.
        outtextxy(20, 52 + h, d);
        Box b = box_of(14);
        EXPECT_GE(b.y0, 52 + 16) << d;
        EXPECT_LE(b.y1, 52 + h + 1) << d;
        EXPECT_GE(b.x0, 17) << d;
        EXPECT_LE(b.x1, 16 + 30 + 4) << d;
    }
}

// ---- fill ---------------------------------------------------------------------------------

TEST_F(Graphics, FloodFillIsFourConnectedUpToTheBorder) {
    start(GR_VGA, GR_VGA_HI);
    // A diamond of diagonal lines: its pixels touch only corner to corner.
    setcolor(4);
    line(100, 50, 150, 100);
    line(150, 100, 100, 150);
    line(100, 150, 50, 100);
    line(50, 100, 100, 50);
    putpixel(100, 120, 7); // another colour inside is filled over
    // The border is counted before the fill, so that the same count afterwards proves the fill did
    // not recolour any of it.
    int border = count_of(4);
    setfillstyle(SOLID_FILL, 2);
    floodfill(100, 100, 4);
    EXPECT_EQ(getpixel(100, 100), 2);
    EXPECT_EQ(getpixel(100, 120), 2);
    EXPECT_EQ(getpixel(50, 100), 4);
    EXPECT_EQ(getpixel(51, 100), 2);
    EXPECT_EQ(count_of(4), border);
    int inside = 0; // pixels strictly inside the diamond
    // A pixel is inside when its horizontal and vertical distances from (100, 100) add up to less
    // than 50, which gives 4901 pixels. A fill that also moved diagonally would slip between the
    // border's corner-to-corner pixels and exceed this.
    for (int y = 51; y < 150; ++y)
        for (int x = 51; x < 150; ++x) inside += std::abs(x - 100) + std::abs(y - 100) < 50;
    EXPECT_EQ(count_of(2), inside) << "no leak through the diagonal steps";
    EXPECT_EQ(getpixel(100, 48), 0);
    EXPECT_EQ(getpixel(0, 0), 0);

    // A seed on the border colour fills nothing.
    floodfill(50, 100, 4);
    EXPECT_EQ(count_of(2), inside);
}

TEST_F(Graphics, FloodFillStopsOnlyAtTheBorderColour) {
    start(GR_VGA, GR_VGA_HI);
    setcolor(5);
    rectangle(10, 10, 60, 60);
    setcolor(6); // a line of another colour does not stop the fill
    // The line spans the full inner height, rows 11 to 59. A fill that stopped at it would never
    // reach (50, 50) on the other side.
    line(35, 11, 35, 59);
    setfillstyle(SOLID_FILL, 3);
    floodfill(20, 20, 5);
    EXPECT_EQ(getpixel(50, 50), 3);
    EXPECT_EQ(getpixel(35, 30), 3);
    // The frame occupies 10 and 60, which leaves 11 to 59 inside, 49 pixels each way. The count
    // includes the 49 pixels of the line, now recoloured.
    EXPECT_EQ(count_of(3), 49 * 49);
    EXPECT_EQ(getpixel(61, 61), 0);
}

TEST_F(Graphics, DigitSeedsFillTheGlyphsSolid) {
    // Each digit (and the full stop) at the digit views' sizes and positions: the seed lies in
    // the glyph, the fill from it stays inside the outline, and leaves no enclosed background
    // but the glyph's counters.
    struct Case {
        const char* name;
        int driver, mode, mx, dx, my, dy, x, y;
        // Says whether the full stop is tried at this size as well; it lengthens the loop below
        // from 10 characters to 11.
        bool stop;
    };
    const Case cases[] = {
        {"480-line large", GR_VGA, GR_VGA_HI, 10, 2, 5, 1, 25, 181, false},
        {"480-line small", GR_VGA, GR_VGA_HI, 5, 4, 2, 1, 20, 121, true},
        {"350-line large", GR_EGA, GR_EGA_HI, 9, 2, 3, 1, 25, 118, false},
        {"350-line small", GR_EGA, GR_EGA_HI, 5, 3, 2, 1, 20, 110, true},
        {"meter unit", GR_VGA, GR_VGA_HI, 5, 2, 2, 1, 280, 354, false},
    };
    // Indexed by the same i as the characters, with the full stop last. "8" has two holes, "0",
    // "4", "6" and "9" have one, and the rest have none.
    const int counters[] = {1, 0, 0, 0, 1, 0, 1, 0, 2, 1, 0}; // holes of 0..9 and "."
    for (const Case& c : cases) {
        graphics_init();
        start(c.driver, c.mode);
        settextstyle(LARGE_FONT, HORIZ_DIR, 0);
        setusercharsize(c.mx, c.dx, c.my, c.dy);
        settextjustify(LEFT_TEXT, BOTTOM_TEXT);
        setcolor(14);
        for (int i = 0; i < (c.stop ? 11 : 10); ++i) {
            char d[2] = {i < 10 ? static_cast<char>('0' + i) : '.', 0};
            SCOPED_TRACE(std::string(c.name) + " '" + d + "'");
            fill_screen(1);
            outtextxy(c.x, c.y, d);
            Box outline = box_of(14);
            int sx = -1, sy = -1;
            // The seed must be asked for at the position the glyph was drawn at, with the same
            // text settings still in force. The starting values of -1 lie off the screen.
            ASSERT_EQ(glyph_seed(d[0], c.x, c.y, &sx, &sy), 1);
            // The seed must still show the background, because a fill that starts on its border
            // colour does nothing.
            EXPECT_EQ(getpixel(sx, sy), 1) << "the seed is not on the outline";
            EXPECT_GE(sx, outline.x0);
            EXPECT_LE(sx, outline.x1);
            int before = count_of(14);
            // Fill and border share one colour, so the finished glyph can be measured as a single
            // shape. The style has to be set here because fill_screen() has just changed it.
            setfillstyle(SOLID_FILL, 14);
            floodfill(sx, sy, 14);
            EXPECT_GT(count_of(14), before);
            Box after = box_of(14);
            // The fill must not enlarge the outline's box. A gap in the outline would let it run
            // out to the screen's edges, which the two corner pixels below would also reveal.
            EXPECT_EQ(after.x0, outline.x0);
            EXPECT_EQ(after.y0, outline.y0);
            EXPECT_EQ(after.x1, outline.x1);
            EXPECT_EQ(after.y1, outline.y1);
            EXPECT_EQ(getpixel(0, 0), 1);
            EXPECT_EQ(getpixel(639, getmaxy()), 1);

            // Background regions left inside the glyph's box that the outside cannot reach.
            int w = outline.x1 - outline.x0 + 3, h = outline.y1 - outline.y0 + 3;
            std::vector<int> seen(w * h, 0);
            // Grid cells are numbered row by row, so i % w is the column and i / w the row. Cell 0
            // is the margin pixel above and to the left of the outline's box.
            auto bg = [&](int i) {
                return getpixel(outline.x0 - 1 + i % w, outline.y0 - 1 + i / w) == 1;
            };
            int holes = 0, specks = 0;
            // Each cell not yet seen starts a search that measures one whole background region.
            // Inside this loop the name start hides the fixture's start() helper.
            for (int start = 0; start < w * h; ++start) {
                if (seen[start] || !bg(start)) continue;
                int size = 0;
                std::vector<int> stack{start};
                // Cells are marked when they are pushed and not when they are popped, so none
                // enters the stack twice and size counts each pixel once.
                seen[start] = 1;
                while (!stack.empty()) {
                    int k = stack.back();
                    stack.pop_back();
                    ++size;
                    int kx = k % w, ky = k / w;
                    // The search steps only to direct neighbours, as floodfill() does, so regions
                    // that touch at a corner count as separate.
                    for (auto [nx, ny] :
                         {std::pair{kx - 1, ky}, {kx + 1, ky}, {kx, ky - 1}, {kx, ky + 1}}) {
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                        int n = ny * w + nx;
                        if (!seen[n] && bg(n)) {
                            seen[n] = 1;
                            stack.push_back(n);
                        }
                    }
                }
                // The margin surrounds the glyph without a break, so the search from cell 0 takes
                // in all the background connected to the outside. What later searches find is
                // enclosed by the glyph.
                if (start == 0) continue; // the outside, from the box's margin
                // Regions of more than 3 pixels count as holes, while smaller ones add their sizes
                // together. Two specks of 2 pixels therefore total 4 and exceed the limit checked
                // below.
                if (size > 3)
                    ++holes;
                else
                    specks += size;
            }
            // Where the two sides of a stroke pinch together a speck may stay unfilled.
            EXPECT_EQ(holes, counters[i]) << "enclosed background besides the outside";
            EXPECT_LE(specks, 3) << "pixels left unfilled inside the strokes";
        }
    }
}

// ---- images -------------------------------------------------------------------------------

TEST_F(Graphics, ImagesRoundTripToAnotherPlace) {
    start(GR_VGA, GR_VGA_HI);
    for (int y = 10; y <= 30; ++y)
        for (int x = 10; x <= 40; ++x) putpixel(x, y, (x * 7 + y * 3) & 15);
    unsigned size = imagesize(10, 10, 40, 30);
    EXPECT_EQ(size, imagesize(40, 30, 10, 10));
    // Dropping one column of a 21-row image saves 21 bytes, which means one byte for each pixel.
    EXPECT_EQ(imagesize(10, 10, 40, 30) - imagesize(10, 10, 39, 30), 21u);
    // The 16 extra bytes hold a known pattern, so a getimage() that writes more than imagesize()
    // promised is caught by the loop below.
    std::vector<uint8_t> image(size + 16, 0xA5);
    getimage(10, 10, 40, 30, image.data());
    for (size_t i = size; i < image.size(); ++i) ASSERT_EQ(image[i], 0xA5) << "wrote past its size";

    putimage(300, 200, image.data(), COPY_PUT);
    for (int y = 0; y <= 20; ++y)
        for (int x = 0; x <= 30; ++x)
            ASSERT_EQ(getpixel(300 + x, 200 + y), ((x + 10) * 7 + (y + 10) * 3) & 15);
    EXPECT_EQ(getpixel(299, 200), 0);
    // The image is 31 by 21, so at (300, 200) it ends at column 330 and row 220. This pixel and
    // the other two lie just outside it.
    EXPECT_EQ(getpixel(331, 200), 0);
    EXPECT_EQ(getpixel(300, 221), 0);

    putimage(300, 200, image.data(), XOR_PUT); // XOR with itself clears it
    for (int y = 0; y <= 20; ++y)
        for (int x = 0; x <= 30; ++x) ASSERT_EQ(getpixel(300 + x, 200 + y), 0);

    putimage(625, 470, image.data(), COPY_PUT); // partly off the screen: clipped
    // Only 15 columns and 10 rows fit on the screen, so the last visible pixel is the image's (14,
    // 9). Its colour is (24 * 7 + 19 * 3) & 15 = 225 & 15 = 1.
    EXPECT_EQ(getpixel(639, 479), ((14 + 10) * 7 + (9 + 10) * 3) & 15);
}

} // namespace

// ---- the font table -----------------------------------------------------------------------

TEST(LargeFontTable, DigitsAreClosedContoursFromTheOutlineFont) {
    const LargeFontData& d = LARGE_FONT_DATA;
    // This has to stop the test, because an empty table has null pointers that the loop below
    // would follow.
    ASSERT_GT(d.units_per_em, 0) << "the build found no outline font";
    const struct {
        char ch;
        // A glyph has one outer contour and one more for each hole, so "8" has 3 and "0" has 2.
        // This agrees with the hole counts expected after filling.
        int contours;
    } cases[] = {{'0', 2}, {'1', 1}, {'4', 2}, {'6', 2}, {'8', 3}, {'9', 2}, {'.', 1}, {'H', 1}};
    for (const auto& c : cases) {
        const LargeGlyph& g = d.glyphs[c.ch - LARGE_FIRST_CHAR];
        EXPECT_EQ(g.contour_count, c.contours) << c.ch;
        EXPECT_GT(g.advance, 0) << c.ch;
        for (int k = g.first_contour; k < g.first_contour + g.contour_count; ++k) {
            // contour_ends holds running totals over the whole table, so a contour begins where
            // the one before it ended. The very first has no predecessor and begins at 0. Ends of
            // 12 and 20, for example, would give the second contour 8 points.
            uint32_t begin = k == 0 ? 0 : d.contour_ends[k - 1];
            EXPECT_GE(d.contour_ends[k] - begin, 3u) << c.ch << " contour " << k;
        }
    }
    EXPECT_GT(d.ascender, d.cap_height);
    // Heights are measured upwards from the baseline, so the descender, which lies below it, is
    // negative.
    EXPECT_LT(d.descender, 0);
}

TEST(LargeFontTable, GeneratorWritesAnEmptyTableForAMissingFont) {
    std::string dir = PELKORA_BINARY_DIR;
    std::string out = dir + "/test_graphics_missing_font.cpp";
    std::string cmd = dir + "/gen_large_font " + dir + "/no-such-font.ttf " + out + " 2>/dev/null";
    // The generator must exit with 0 even though its input does not exist, and write a table that
    // compiles. The lack of a font then shows up at run time, when registerfarbgifont() refuses
    // the empty table.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("LARGE_FONT_DATA = {0, 0, 0, 0, nullptr, nullptr, nullptr}"),
              std::string::npos)
        << text;
    std::remove(out.c_str());
}
