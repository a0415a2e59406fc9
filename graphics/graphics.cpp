// The graphics library: start-up on the machine's video modes, error results, drawing state,
// lines, arcs, ellipses, fills and images. Text lives in text.cpp.
#include "graphics/graphics.h"
#include "graphics/graphics_internal.h"
#include "graphics/large_font.h"
#include "host/video.h"

#include <cmath>
#include <numbers>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

// The colours, styles, target, registrations and pending result live in this one object, so a
// setter such as setcolor works only through what it leaves here for later drawing calls.
GrState gr_state;

namespace {

// A reference, so graphics_init's assignment through gr overwrites gr_state itself.
GrState& gr = gr_state;

constexpr uint32_t DRIVER_MAGIC = 0x56474145; // "EAGV"
constexpr uint32_t FONT_MAGIC = 0x4752414C;   // "LARG"
constexpr int EGAVGA_DRIVER_NUMBER = 1;

// The 16-pixel masks of the predefined line styles, most significant bit first.
constexpr uint16_t LINE_PATTERNS[] = {0xFFFF, 0xCCCC, 0xFF18, 0xFFF0};

// The 8x8 fill patterns, one byte a row, bit 7 leftmost; EMPTY_FILL paints nothing set.
constexpr uint8_t FILL_PATTERNS[12][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, // empty
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, // solid
    {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}, // horizontal lines
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}, // light /
    {0x03, 0x06, 0x0C, 0x18, 0x30, 0x60, 0xC0, 0x81}, // /
    {0xC0, 0x60, 0x30, 0x18, 0x0C, 0x06, 0x03, 0x81}, // backslash
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, // light backslash
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88}, // hatch
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}, // cross-hatch
    {0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33}, // interleaved
    {0x80, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00}, // wide dots
    {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00}, // close dots
};
// USER_FILL is the first number past the table, so each lower pattern that setfillstyle admits has
// a row set here, and fill_color_at takes USER_FILL from gr.user_pattern instead.
static_assert(std::size(FILL_PATTERNS) == USER_FILL);

// Reads outside the target give 0, so getimage stores 0 for the part of a rectangle that hangs
// over the edge.
int pixel_at(int x, int y) {
    const GrTarget& t = gr.target;
    int lx = x - t.origin_x, ly = y - t.origin_y;
    if (lx < 0 || ly < 0 || lx >= t.width || ly >= t.height) return 0;
    return t.pixels[ly * t.stride + lx];
}

// Target rows [first, end) were written.
void drawn(int first, int end) {
    const GrTarget& t = gr.target;
    // Rows arrive relative to the target and go out as frame buffer rows, end exclusive; one row
    // ly is passed as ly, ly + 1. A target that is not the screen needs no marking.
    if (t.screen) host_fb_mark(first + t.origin_y, end + t.origin_y);
}

// Clips, marks the row and writes one pixel. Any mode but XOR_PUT copies, and the result is cut to
// 4 bits. XOR undoes itself: 5 ^ 3 is 6, and 6 ^ 3 is 5 again.
void plot_mode(int x, int y, int color, int mode) {
    const GrTarget& t = gr.target;
    int lx = x - t.origin_x, ly = y - t.origin_y;
    if (lx < 0 || ly < 0 || lx >= t.width || ly >= t.height) return;
    drawn(ly, ly + 1);
    uint8_t& p = t.pixels[ly * t.stride + lx];
    p = static_cast<uint8_t>(mode == XOR_PUT ? (p ^ color) & 15 : color & 15);
}

// The fill colour of pixel (x, y) under the current fill pattern.
int fill_color_at(int x, int y) {
    const uint8_t* rows =
        gr.fill_pattern == USER_FILL ? gr.user_pattern : FILL_PATTERNS[gr.fill_pattern];
    // The pattern is anchored to the coordinates, not to the shape, so neighbouring fills join
    // without a seam. In row 0 of LTSLASH_FILL (0x01) only columns with x & 7 == 7 get the fill
    // colour. Clear bits yield colour 0 and so overwrite what was there.
    return (rows[y & 7] >> (7 - (x & 7))) & 1 ? gr.fill_color : 0;
}

// One-pixel line with a 16-bit style pattern, from (x1, y1) to (x2, y2), both ends drawn.
void pattern_line(int x1, int y1, int x2, int y2, int color, uint16_t pattern, int mode) {
    // Bresenham's algorithm for all directions, with dy kept negative so that one error term
    // serves both axes. From (0,0) to (3,1) err starts at 3 - 1 = 2, and the pixels are (0,0),
    // (1,0), (2,1), (3,1).
    int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
    int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    for (int i = 0;; ++i) {
        // The pattern advances with each step from the start point and repeats after 16, so 0xFFF0
        // gives 12 pixels and a gap of 4. Gaps leave the pixel as it is, and swapping the ends can
        // shift the dashes.
        if ((pattern >> (15 - (i & 15))) & 1) plot_mode(x1, y1, color, mode);
        // Tested after plotting and before stepping, so the end point is included and a line of
        // zero length is one pixel.
        if (x1 == x2 && y1 == y2) break;
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x1 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y1 += sy;
        }
    }
}

// A line in the current style: thick lines are three parallel lines, one pixel apart across
// the line's major direction.
void styled_line(int x1, int y1, int x2, int y2, int color, int mode) {
    if (gr.thickness != THICK_WIDTH) {
        pattern_line(x1, y1, x2, y2, color, gr.line_pattern, mode);
        return;
    }
    // The copies are shifted across the line: one from (0,0) to (10,3) is repeated at y - 1 and y
    // + 1. A single point counts as horizontal and becomes three pixels in a column.
    bool mostly_horizontal = std::abs(x2 - x1) >= std::abs(y2 - y1);
    for (int d = -1; d <= 1; ++d) {
        if (mostly_horizontal)
            pattern_line(x1, y1 + d, x2, y2 + d, color, gr.line_pattern, mode);
        else
            pattern_line(x1 + d, y1, x2 + d, y2, color, gr.line_pattern, mode);
    }
}

// The point of the ellipse with radii rx, ry about (x, y) at angle deg.
std::pair<int, int> ellipse_point(int x, int y, double rx, double ry, double deg) {
    // The sine term is subtracted because y grows downwards: at 90 degrees, with ry 10 and y 100,
    // the point lies at row 90.
    double a = deg * std::numbers::pi / 180.0;
    return {x + static_cast<int>(std::lround(rx * std::cos(a))),
            y - static_cast<int>(std::lround(ry * std::sin(a)))};
}

// An elliptic arc drawn as a chain of short solid lines through ellipse points; its first
// and last points are recorded for getarccoords.
void elliptic_arc(int x, int y, int stangle, int endangle, double rx, double ry) {
    // Brings both angles into 0..359, negative ones too: -90 becomes 270.
    int st = ((stangle % 360) + 360) % 360;
    int en = ((endangle % 360) + 360) % 360;
    // The end must lie beyond the start. From 270 to 45 the end becomes 405, a span of 135; from 0
    // to 360 both reduce to 0 and the end becomes 360, the full turn circle relies on. Equal
    // angles also give a full turn.
    if (en <= st || endangle - stangle >= 360) en += 360;
    double span = en - st;
    double r = rx > ry ? rx : ry;
    // About one segment for every two pixels of arc along the larger radius: a full circle of
    // radius 100 takes ceil(314.16) = 315 steps. Very small arcs still get four.
    int steps = static_cast<int>(std::ceil(span * std::numbers::pi / 180.0 * r / 2.0));
    if (steps < 4) steps = 4;
    auto [px, py] = ellipse_point(x, y, rx, ry, st);
    gr.arc_x = x;
    gr.arc_y = y;
    gr.arc_xs = px;
    gr.arc_ys = py;
    // styled_line takes its pattern from gr, so the caller's pattern is set aside here and must be
    // put back before returning. The thickness still applies; the write mode does not, as arcs
    // pass COPY_PUT.
    uint16_t saved_pattern = gr.line_pattern;
    gr.line_pattern = 0xFFFF; // arcs are always solid
    // The loop skips segments of zero length, so without this dot an arc whose points all round to
    // one pixel would draw nothing.
    styled_line(px, py, px, py, gr.color, COPY_PUT);
    for (int i = 1; i <= steps; ++i) {
        auto [qx, qy] = ellipse_point(x, y, rx, ry, st + span * i / steps);
        if (qx != px || qy != py) styled_line(px, py, qx, qy, gr.color, COPY_PUT);
        px = qx;
        py = qy;
    }
    gr.line_pattern = saved_pattern;
    gr.arc_xe = px;
    gr.arc_ye = py;
}

// The vertical radius stays fractional and is rounded only at each point. With xasp 3 and yasp 4,
// radius 100 gives 75.
double aspect_radius(int radius) {
    return static_cast<double>(radius) * gr.xasp / gr.yasp;
}

// The host video mode for a driver and mode, or 0 when the pair is not supported.
int video_mode_for(int driver, int mode) {
    // Mode numbers have meaning only together with a driver: mode 1 is valid for both GR_VGA and
    // GR_EGA, and both pairs lead to the same host mode.
    if (driver == GR_VGA && mode == GR_VGA_HI) return VIDEO_MODE_VGA;
    if (driver == GR_VGA && mode == GR_VGA_MED) return VIDEO_MODE_EGA;
    if (driver == GR_EGA && mode == GR_EGA_HI) return VIDEO_MODE_EGA;
    if (driver == GR_EGAMONO && mode == GR_EGAMONO_HI) return VIDEO_MODE_MONO;
    return 0;
}

} // namespace

const GrDriverImage gr_egavga_driver = {DRIVER_MAGIC, "EGAVGA"};
const GrFontImage gr_large_font = {FONT_MAGIC, &LARGE_FONT_DATA};

void gr_plot(int x, int y, int color) {
    plot_mode(x, y, color, COPY_PUT);
}

// Takes nothing from the current style: solid, one pixel wide and copied, whatever setlinestyle,
// setcolor and setwritemode have set.
void gr_thin_line(int x1, int y1, int x2, int y2, int color) {
    pattern_line(x1, y1, x2, y2, color, 0xFFFF, COPY_PUT);
}

// ---- start-up and errors ------------------------------------------------------------------

void graphics_init() {
    // This drops the registrations too, so registerbgidriver must run again before initgraph can
    // succeed.
    gr = GrState{};
}

int registerbgidriver(const GrDriverImage* driver) {
    if (!driver || driver->magic != DRIVER_MAGIC) {
        gr.result = GR_INVALID_DRIVER;
        return GR_INVALID_DRIVER;
    }
    gr.driver_registered = true;
    return EGAVGA_DRIVER_NUMBER;
}

int registerfarbgifont(const GrFontImage* font) {
    if (!font || font->magic != FONT_MAGIC || !font->data) {
        gr.result = GR_INVALID_FONT;
        return GR_INVALID_FONT;
    }
    const LargeFontData* d = font->data;
    if (d->units_per_em <= 0 || !d->glyphs || !d->contour_ends || !d->points) {
        gr.result = GR_FONT_NOT_LOADED;
        return GR_FONT_NOT_LOADED;
    }
    // Only the pointer is kept, so the font data must stay alive for as long as it is registered.
    gr.large = d;
    return LARGE_FONT;
}

void initgraph(int* driver, int* mode, const char* /*path: the driver is registered*/) {
    // A failure is reported twice, through graphresult and in *driver; *mode keeps the caller's
    // value.
    auto fail = [&](int code) {
        gr.result = code;
        *driver = code;
    };
    // Checked first, so without a registered driver even an unknown driver number gives
    // GR_DRIVER_NOT_REGISTERED.
    if (!gr.driver_registered) return fail(GR_DRIVER_NOT_REGISTERED);
    int d = *driver, m = *mode;
    if (d == GR_DETECT) {
        d = GR_VGA;
        m = GR_VGA_HI;
    }
    if (d != GR_VGA && d != GR_EGA && d != GR_EGAMONO) return fail(GR_INVALID_DRIVER);
    int video_mode = video_mode_for(d, m);
    if (video_mode == 0) return fail(GR_INVALID_MODE);
    // The display is touched only after driver and mode have been accepted.
    if (!host_video_set_mode(video_mode)) {
        const char* why = host_video_error();
        // The host's reason is copied now for a later grapherrormsg; a null or empty one reads
        // "unknown".
        gr.message = std::string("Display cannot be opened: ") + (why && *why ? why : "unknown");
        return fail(GR_DISPLAY_FAILED);
    }
    gr.started = true;
    gr.driver = d;
    gr.mode = m;
    // The height is asked for after the mode switch, since it depends on the mode. The target is
    // the whole screen: origin 0,0 and a stride of VIDEO_W.
    gr.target = GrTarget{
        host_fb_rows(0, host_video_height()), VIDEO_W, VIDEO_W, host_video_height(), 0, 0, true};
    *driver = d;
    *mode = m;
    graphdefaults();
    gr.result = GR_OK;
}

void closegraph() {
    // The registrations stay, so initgraph can be called again without registering anew.
    gr.started = false;
    gr.target = GrTarget{};
}

void graphdefaults() {
    // The defaults come from a new GrState, so its initialisers are the place to change them. The
    // target, the registrations, the user fill pattern and the pending result are left alone.
    GrState fresh;
    gr.color = fresh.color;
    gr.fill_pattern = fresh.fill_pattern;
    gr.fill_color = fresh.fill_color;
    gr.line_style = fresh.line_style;
    gr.line_pattern = fresh.line_pattern;
    gr.thickness = fresh.thickness;
    gr.write_mode = fresh.write_mode;
    gr.xasp = fresh.xasp;
    gr.yasp = fresh.yasp;
    gr.cp_x = gr.cp_y = 0;
    gr.font = fresh.font;
    gr.direction = fresh.direction;
    gr.charsize = fresh.charsize;
    gr.multx = gr.divx = gr.multy = gr.divy = 1;
    gr.hjust = fresh.hjust;
    gr.vjust = fresh.vjust;
}

// Reading clears the result, so a second call gives GR_OK; keep the value if it is needed twice.
// Most setters do not clear an earlier failure.
int graphresult() {
    int r = gr.result;
    gr.result = GR_OK;
    return r;
}

const char* grapherrormsg(int code) {
    switch (code) {
    case GR_OK: return "No error";
    case GR_NO_INIT: return "Graphics not initialised";
    case GR_DISPLAY_FAILED:
        // The text belongs to gr.message, so the pointer holds only until that string changes, as
        // on another display failure or graphics_init.
        return gr.message.empty() ? "Display cannot be opened" : gr.message.c_str();
    case GR_DRIVER_NOT_REGISTERED: return "No graphics driver registered";
    case GR_INVALID_DRIVER: return "Invalid graphics driver";
    case GR_INVALID_MODE: return "Invalid graphics mode for the selected driver";
    case GR_INVALID_FONT: return "Invalid font image";
    case GR_FONT_NOT_LOADED: return "Font data could not be loaded";
    case GR_FONT_NOT_REGISTERED: return "Font not registered";
    case GR_INVALID_PARAMETER: return "Invalid parameter";
    default: return "Unknown graphics error";
    }
}

int getmaxx() {
    return VIDEO_W - 1;
}
int getmaxy() {
    return (gr.started ? gr.target.height : VIDEO_MAX_H) - 1;
}
int getmaxcolor() {
    return 15;
}
int getgraphmode() {
    return gr.mode;
}

// ---- state --------------------------------------------------------------------------------

void setcolor(int color) {
    gr.color = color & 15;
}
int getcolor() {
    return gr.color;
}

void setaspectratio(int xasp, int yasp) {
    // yasp is the divisor in aspect_radius. A refused call keeps the old ratio.
    if (xasp <= 0 || yasp <= 0) {
        gr.result = GR_INVALID_PARAMETER;
        return;
    }
    gr.xasp = xasp;
    gr.yasp = yasp;
}

void getaspectratio(int* xasp, int* yasp) {
    *xasp = gr.xasp;
    *yasp = gr.yasp;
}

void setlinestyle(int style, unsigned pattern, int thickness) {
    // Everything is checked before anything is stored, so a refused call leaves the whole line
    // style as it was.
    if (style < SOLID_LINE || style > USERBIT_LINE ||
        (thickness != NORM_WIDTH && thickness != THICK_WIDTH)) {
        gr.result = GR_INVALID_PARAMETER;
        return;
    }
    gr.line_style = style;
    // LINE_PATTERNS has no entry for USERBIT_LINE, which takes the low 16 bits of the argument;
    // the other styles ignore that argument.
    gr.line_pattern = style == USERBIT_LINE ? static_cast<uint16_t>(pattern) : LINE_PATTERNS[style];
    gr.thickness = thickness;
}

void getlinesettings(linesettingstype* settings) {
    *settings = {gr.line_style, gr.line_pattern, gr.thickness};
}

void setwritemode(int mode) {
    // Any other mode is ignored without setting a result.
    if (mode == COPY_PUT || mode == XOR_PUT) gr.write_mode = mode;
}

void moveto(int x, int y) {
    gr.cp_x = x;
    gr.cp_y = y;
}
int getx() {
    return gr.cp_x;
}
int gety() {
    return gr.cp_y;
}

// ---- lines and shapes ---------------------------------------------------------------------

void putpixel(int x, int y, int color) {
    gr_plot(x, y, color);
}
int getpixel(int x, int y) {
    return pixel_at(x, y);
}

void line(int x1, int y1, int x2, int y2) {
    styled_line(x1, y1, x2, y2, gr.color, gr.write_mode);
}

void lineto(int x, int y) {
    // The line must be drawn before the position moves, as it starts from the old one. Both ends
    // are plotted, so a solid XOR chain hits each joint twice and cancels it there.
    line(gr.cp_x, gr.cp_y, x, y);
    moveto(x, y);
}

void rectangle(int left, int top, int right, int bottom) {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    if (gr.thickness == THICK_WIDTH) {
        line(left, top, right, top);
        line(right, top, right, bottom);
        line(right, bottom, left, bottom);
        line(left, bottom, left, top);
        return;
    }
    // Each pixel once, so that an XOR frame can be taken off again.
    pattern_line(left, top, right, top, gr.color, gr.line_pattern, gr.write_mode);
    // In a frame one row high the bottom edge would fall on the top edge and erase it under XOR.
    if (bottom == top) return;
    pattern_line(left, bottom, right, bottom, gr.color, gr.line_pattern, gr.write_mode);
    if (bottom - top < 2) return;
    // The sides leave out the corner rows, already drawn. A frame over columns 0..4 and rows 0..3
    // takes 5 + 5 + 2 + 2 = 14 pixels.
    pattern_line(left, top + 1, left, bottom - 1, gr.color, gr.line_pattern, gr.write_mode);
    if (right != left)
        pattern_line(right, top + 1, right, bottom - 1, gr.color, gr.line_pattern, gr.write_mode);
}

void arc(int x, int y, int stangle, int endangle, int radius) {
    elliptic_arc(x, y, stangle, endangle, radius, aspect_radius(radius));
}

void circle(int x, int y, int radius) {
    arc(x, y, 0, 360, radius);
}

void getarccoords(arccoordstype* coords) {
    *coords = {gr.arc_x, gr.arc_y, gr.arc_xs, gr.arc_ys, gr.arc_xe, gr.arc_ye};
}

void ellipse(int x, int y, int stangle, int endangle, int xradius, int yradius) {
    elliptic_arc(x, y, stangle, endangle, xradius, yradius);
}

void fillellipse(int x, int y, int xradius, int yradius) {
    int rx = std::abs(xradius), ry = std::abs(yradius);
    // The extra half pixel keeps the extreme points inside and avoids dividing by zero at radius
    // 0. With both radii 2, (2,1) gives 0.64 + 0.16 and is inside, while (2,2) gives 1.28 and is
    // not.
    double ax = rx + 0.5, ay = ry + 0.5;
    auto inside = [&](int dx, int dy) {
        if (dx < -rx || dx > rx || dy < -ry || dy > ry) return false;
        return (dx / ax) * (dx / ax) + (dy / ay) * (dy / ay) <= 1.0;
    };
    for (int dy = -ry; dy <= ry; ++dy)
        for (int dx = -rx; dx <= rx; ++dx) {
            if (!inside(dx, dy)) continue;
            // A pixel is outline when one of its four direct neighbours lies outside the ellipse.
            bool edge = !inside(dx - 1, dy) || !inside(dx + 1, dy) || !inside(dx, dy - 1) ||
                        !inside(dx, dy + 1);
            gr_plot(x + dx, y + dy, edge ? gr.color : fill_color_at(x + dx, y + dy));
        }
}

// ---- fill ---------------------------------------------------------------------------------

void setfillstyle(int pattern, int color) {
    if (pattern < EMPTY_FILL || pattern > USER_FILL) {
        gr.result = GR_INVALID_PARAMETER;
        return;
    }
    gr.fill_pattern = pattern;
    gr.fill_color = color & 15;
}

void setfillpattern(const char* pattern, int color) {
    // The eight rows are copied, so the caller's buffer may go afterwards. It is not a string: all
    // 8 bytes must be readable, and a zero byte is just an empty row.
    std::memcpy(gr.user_pattern, pattern, 8);
    gr.fill_pattern = USER_FILL;
    gr.fill_color = color & 15;
}

void getfillsettings(int* pattern, int* color) {
    *pattern = gr.fill_pattern;
    *color = gr.fill_color;
}

void bar(int left, int top, int right, int bottom) {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    if (gr.fill_pattern == SOLID_FILL) {
        // The common case, a row at a time within the clip rectangle.
        const GrTarget& t = gr.target;
        // Corners become target coordinates, both ends inclusive: left -5 and right 3 at origin 0
        // give columns 0..3, four pixels.
        int x0 = std::max(left - t.origin_x, 0), x1 = std::min(right - t.origin_x, t.width - 1);
        int y0 = std::max(top - t.origin_y, 0), y1 = std::min(bottom - t.origin_y, t.height - 1);
        // A bar wholly outside must stop here, or the memset length could turn negative and wrap
        // to a huge size.
        if (x0 > x1 || y0 > y1) return;
        drawn(y0, y1 + 1);
        for (int y = y0; y <= y1; ++y)
            std::memset(t.pixels + y * t.stride + x0, gr.fill_color & 15, x1 - x0 + 1);
        return;
    }
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) gr_plot(x, y, fill_color_at(x, y));
}

void cleardevice() {
    const GrTarget& t = gr.target;
    drawn(0, t.height);
    // Cleared row by row because the stride may differ from the width.
    for (int y = 0; y < t.height; ++y) std::memset(t.pixels + y * t.stride, 0, t.width);
    moveto(0, 0);
}

void floodfill(int x, int y, int border) {
    const GrTarget& t = gr.target;
    int lx = x - t.origin_x, ly = y - t.origin_y;
    border &= 15;
    if (lx < 0 || ly < 0 || lx >= t.width || ly >= t.height) return;
    if (t.pixels[ly * t.stride + lx] == border) return;
    // Painted pixels need their own record. Their colour cannot show that they are done, since a
    // fill may paint a colour that still counts as open, and the loop would then never end.
    std::vector<uint8_t> done(static_cast<size_t>(t.width) * t.height, 0);
    auto open = [&](int px, int py) {
        return !done[py * t.width + px] && t.pixels[py * t.stride + px] != border;
    };
    std::vector<std::pair<int, int>> stack{{lx, ly}};
    while (!stack.empty()) {
        auto [sx, sy] = stack.back();
        stack.pop_back();
        // An earlier span may have covered this seed after it was pushed.
        if (!open(sx, sy)) continue;
        int l = sx, r = sx;
        while (l > 0 && open(l - 1, sy)) --l;
        while (r < t.width - 1 && open(r + 1, sy)) ++r;
        drawn(sy, sy + 1);
        for (int px = l; px <= r; ++px) {
            done[sy * t.width + px] = 1;
            // The origin is added back so that the pattern lines up with the one bar and
            // fillellipse paint.
            t.pixels[sy * t.stride + px] =
                static_cast<uint8_t>(fill_color_at(px + t.origin_x, sy + t.origin_y));
        }
        // Each run of open pixels above or below the span gets one seed, its leftmost pixel within
        // l..r: open columns 3, 4 and 7 push 3 and 7. When popped, the seed widens to its full
        // run, even past l and r.
        for (int ny : {sy - 1, sy + 1}) {
            if (ny < 0 || ny >= t.height) continue;
            bool run = false;
            for (int px = l; px <= r; ++px) {
                bool o = open(px, ny);
                if (o && !run) stack.push_back({px, ny});
                run = o;
            }
        }
    }
}

// ---- images -------------------------------------------------------------------------------

unsigned imagesize(int left, int top, int right, int bottom) {
    // Corners count and may come in either order: (0,0) to (9,4) needs 4 + 10 * 5 = 54 bytes.
    unsigned w = static_cast<unsigned>(std::abs(right - left)) + 1;
    unsigned h = static_cast<unsigned>(std::abs(bottom - top)) + 1;
    return 4 + w * h;
}

void getimage(int left, int top, int right, int bottom, void* bitmap) {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    auto* out = static_cast<uint8_t*>(bitmap);
    uint16_t w = static_cast<uint16_t>(right - left + 1),
             h = static_cast<uint16_t>(bottom - top + 1);
    // The buffer may have any alignment, so the 16-bit header fields are copied bytewise; putimage
    // reads them back the same way.
    std::memcpy(out, &w, 2);
    std::memcpy(out + 2, &h, 2);
    out += 4;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) *out++ = static_cast<uint8_t>(pixel_at(x, y));
}

void putimage(int left, int top, const void* bitmap, int op) {
    const auto* in = static_cast<const uint8_t*>(bitmap);
    uint16_t w, h;
    std::memcpy(&w, in, 2);
    std::memcpy(&h, in + 2, 2);
    in += 4;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int c = in[y * w + x] & 15;
            int px = left + x, py = top + y;
            // Off the target this reads 0 and gr_plot drops the write, so an image may hang over
            // any edge.
            int old = pixel_at(px, py);
            // NOT_PUT inverts the image, not the screen: 5 becomes 10. An op not listed copies
            // like COPY_PUT, and putting the same image twice with XOR_PUT restores the
            // background.
            switch (op) {
            case XOR_PUT: c ^= old; break;
            case OR_PUT: c |= old; break;
            case AND_PUT: c &= old; break;
            case NOT_PUT: c ^= 15; break;
            default: break;
            }
            gr_plot(px, py, c);
        }
}
