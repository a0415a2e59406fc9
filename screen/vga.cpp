/*
 * Draws lines, boxes, ellipse outlines, glyphs and images into a frame buffer that holds one byte
 * a pixel, and copies rectangles out of it and back as bit planes. The shape routines end in one
 * clipped pixel writer; an on-screen glyph and the plane copies write whole rows themselves after
 * their own bounds checks. Writers get their rows through host_fb_rows, which marks them as drawn
 * on, while readers use host_fb and mark nothing. The frame, box and line primitives share
 * raster_op, so a caller that sets it to XOR changes them all until it is set back. Ellipses,
 * glyphs and image pastes ignore it.
 */
#include "screen/vga.h"

#include <utility>

#include "host/video.h"
#include "screen/board.h"

uint8_t raster_op = RASTER_REPLACE;
int16_t digit_w = 0, digit_h = 0;

namespace {

// The frame buffer holds one palette index a pixel. Pixels off the screen are neither read
// (they read 0) nor written, so a stray coordinate cannot reach memory beyond the picture.
bool on_screen(int x, int y) {
    // The height is asked for at each call because it can change with the video mode; the row
    // length VIDEO_W stays fixed.
    return x >= 0 && x < VIDEO_W && y >= 0 && y < host_video_height();
}

// A pixel to write, its row marked as drawn on; nullptr off the screen.
uint8_t* pixel_at(int x, int y) {
    return on_screen(x, y) ? host_fb_rows(y, y + 1) + x : nullptr;
}

uint8_t pixel_read(int x, int y) {
    return on_screen(x, y) ? host_fb()[y * VIDEO_W + x] : 0;
}

// Writes colour with a raster function: bits 3-4 of function select replace, AND, OR, XOR.
void pixel_write(int x, int y, uint8_t colour, uint8_t function) {
    // For example function 0x18 gives (0x18 >> 3) & 3 = 3, the XOR case. The colour is cut to 4
    // bits first, so a larger value cannot set bits above plane 3.
    uint8_t* p = pixel_at(x, y);
    if (p == nullptr) return;
    colour &= 0x0F;
    switch ((function >> 3) & 3) {
    case 0: *p = colour; break;
    case 1: *p &= colour; break;
    case 2: *p |= colour; break;
    default: *p ^= colour; break;
    }
}

// Plane p of a pixel is bit p of its colour.
int plane_bit(int x, int y, int plane) {
    return (pixel_read(x, y) >> plane) & 1;
}

// Changes one bit and keeps the other planes, so a pixel has its final colour only after all four
// planes have been written.
void plane_bit_write(int x, int y, int plane, int bit) {
    uint8_t* p = pixel_at(x, y);
    if (p == nullptr) return;
    *p = static_cast<uint8_t>((*p & ~(1 << plane)) | ((bit & 1) << plane));
}

// Rounds down for negative values too, where plain division would round toward zero: -1 gives -1
// and -9 gives -2. The plane copies need this to find the byte that holds a pixel left of the
// screen.
int floor_div8(int v) {
    return v >= 0 ? v / 8 : -((-v + 7) / 8);
}

// Hides the pointer for the drawing primitives and shows it afterwards.
struct PointerHidden {
    // The destructor shows the pointer again when the scope ends, so each draw function needs just
    // one object around its _raw call, and a frame costs one hide and show instead of four.
    PointerHidden() { mouse_cursor(MC_HIDE); }
    ~PointerHidden() { mouse_cursor(MC_SHOW); }
    PointerHidden(const PointerHidden&) = delete;
    PointerHidden& operator=(const PointerHidden&) = delete;
};

uint16_t read_u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

} // namespace

// ---- drawing primitives -------------------------------------------------------------------

void draw_frame_raw(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
    // Each corner lies on two of the lines. With XOR it is therefore written twice and ends as it
    // was; drawing the same frame again still removes the rest.
    vga_line(x1, y1, x2, y1, colour, raster_op);
    vga_line(x1, y2, x2, y2, colour, raster_op);
    vga_line(x1, y1, x1, y2, colour, raster_op);
    vga_line(x2, y1, x2, y2, colour, raster_op);
}

void fill_box_raw(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
    // The rows may be given in either order; vga_line sorts the x ends itself. Each pixel is
    // written once, so a second XOR fill restores the picture.
    const int top = y1 < y2 ? y1 : y2;
    const int bottom = y1 < y2 ? y2 : y1;
    for (int y = top; y <= bottom; ++y)
        vga_line(x1, static_cast<int16_t>(y), x2, static_cast<int16_t>(y), colour, raster_op);
}

void draw_line_raw(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
    vga_line(x1, y1, x2, y2, colour, raster_op);
}

void draw_frame(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
    PointerHidden hidden;
    draw_frame_raw(x1, y1, x2, y2, colour);
}

void fill_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
    PointerHidden hidden;
    fill_box_raw(x1, y1, x2, y2, colour);
}

void draw_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
    PointerHidden hidden;
    draw_line_raw(x1, y1, x2, y2, colour);
}

// ---- video routines -----------------------------------------------------------------------

void vga_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, uint8_t function) {
    // Vertical lines go first because the swap below orders the ends by x alone. Either order of
    // y1 and y2 is accepted, and a single point (both ends equal) is drawn here as one pixel.
    if (x1 == x2) {
        const int top = y1 < y2 ? y1 : y2;
        const int bottom = y1 < y2 ? y2 : y1;
        for (int y = top; y <= bottom; ++y) pixel_write(x1, y, colour, function);
        return;
    }
    int ax = x1, ay = y1, bx = x2, by = y2;
    if (ax > bx) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    if (ay == by) {
        for (int x = ax; x <= bx; ++x) pixel_write(x, ay, colour, function);
        return;
    }
    // Bresenham along the major axis; x steps right, y by the sign of the rise.
    const int dx = bx - ax;
    const int dy = by > ay ? by - ay : ay - by;
    const int sy = by > ay ? 1 : -1;
    const bool x_major = dx >= dy;
    const int big = x_major ? dx : dy;
    const int small = x_major ? dy : dx;
    // The sign of e tells whether the next step along the major axis also moves the minor one.
    // From (0, 0) to (5, 2), big is 5, small is 2 and e starts at -1; the columns 0 to 5 get the
    // rows 0, 0, 1, 1, 2, 2.
    int e = 2 * small - big;
    int x = ax, y = ay;
    // Runs big + 1 times so that both ends are drawn, each pixel once, which XOR depends on.
    for (int i = 0; i <= big; ++i) {
        pixel_write(x, y, colour, function);
        if (e < 0) {
            e += 2 * small;
        } else {
            e += 2 * small - 2 * big;
            if (x_major)
                y += sy;
            else
                x += 1;
        }
        if (x_major)
            x += 1;
        else
            y += sy;
    }
}

// Walks one quarter from the top (0, ry) to the side and mirrors each point. Points on an axis are
// plotted more than once, which replace tolerates and XOR would not. The terms are 32-bit, so 2 *
// rx * rx * ry has to fit: semi-axes of 1000 do, 1100 do not.
void vga_ellipse(int16_t xc, int16_t yc, int16_t rx, int16_t ry, uint8_t colour) {
    const int32_t a2 = int32_t{rx} * rx;
    const int32_t b2 = int32_t{ry} * ry;
    auto plot4 = [&](int32_t x, int32_t y) {
        pixel_write(xc + x, yc + y, colour, RASTER_REPLACE);
        pixel_write(xc - x, yc + y, colour, RASTER_REPLACE);
        pixel_write(xc + x, yc - y, colour, RASTER_REPLACE);
        pixel_write(xc - x, yc - y, colour, RASTER_REPLACE);
    };
    int32_t x = 0, y = ry;
    int32_t dx = 0;           // 2 b^2 x
    int32_t dy = 2 * a2 * ry; // 2 a^2 y
    int32_t d = a2 / 4 + b2 - a2 * ry;
    // The flat part: x steps each time and y drops when d says the midpoint is outside, until the
    // slope passes 1. For rx 4 and ry 2 this plots (0, 2), (1, 2), (2, 2) and (3, 1).
    while (dx < dy) {
        plot4(x, y);
        ++x;
        if (d >= 0) {
            --y;
            dy -= 2 * a2;
            d -= dy;
        }
        dx += 2 * b2;
        d += dx + b2;
    }
    // Halvings round toward negative infinity (arithmetic shifts).
    d += (((3 * (a2 - b2)) >> 1) - (dx + dy)) >> 1;
    // The steep part: y steps each time down to 0, and x grows only when d is negative. In the
    // same example d enters as 33 and the one point left is (4, 0).
    while (y >= 0) {
        plot4(x, y);
        --y;
        if (d < 0) {
            ++x;
            dx += 2 * b2;
            d += dx;
        }
        dy -= 2 * a2;
        d += a2 - dy;
    }
}

void vga_glyph(uint8_t ch, int16_t x, int16_t y, uint8_t fg, uint8_t bg) {
    const int height = host_char_height();
    // The font stores one byte a row, height bytes a character, with bit 7 as the leftmost pixel.
    // At height 16, character 65 starts at byte 1040.
    const uint8_t* glyph = host_font(height) + ch * height;
    if (x >= 0 && x + 8 <= VIDEO_W && y >= 0 && y + height <= host_video_height()) {
        // On the screen as a whole (text nearly always is): the rows go straight in.
        const uint8_t ink = fg & 0x0F, paper = bg & 0x0F;
        uint8_t* p = host_fb_rows(y, y + height) + x;
        for (int row = 0; row < height; ++row, p += VIDEO_W)
            for (int col = 0; col < 8; ++col) p[col] = (glyph[row] & (0x80 >> col)) ? ink : paper;
        return;
    }
    // A glyph partly off the screen goes pixel by pixel so that each is clipped: at x = -3 the
    // first three columns are dropped and the other five appear.
    for (int row = 0; row < height; ++row) {
        const uint8_t bits = glyph[row];
        for (int col = 0; col < 8; ++col) {
            const bool set = (bits & (0x80 >> col)) != 0;
            pixel_write(x + col, y + row, set ? fg : bg, RASTER_REPLACE);
        }
    }
}

void vga_pixel(int16_t x, int16_t y, uint8_t colour) {
    pixel_write(x, y, colour, RASTER_REPLACE);
}

void vga_pixel_xor(int16_t x, int16_t y, uint8_t colour) {
    pixel_write(x, y, colour, RASTER_XOR);
}

// ---- images -------------------------------------------------------------------------------

int32_t vga_get_image(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* buffer) {
    // Corners in the wrong order give 0 rows or 0 bytes per row, so only the header is written and
    // 5 is returned.
    const int rows = y2 >= y1 ? y2 - y1 + 1 : 0;
    const int per_row = x2 >= x1 ? (x2 - x1) / 8 + 1 : 0;
    // Keeps the used bits of the last byte. A width of 10 gives x2 - x1 = 9, two bytes per row and
    // a mask of 0xC0, the two pixels left over after the first eight.
    const uint8_t mask = x2 >= x1 ? static_cast<uint8_t>(0xFF << (7 - (x2 - x1) % 8)) : 0;
    buffer[0] = static_cast<uint8_t>(rows & 0xFF);
    buffer[1] = static_cast<uint8_t>(rows >> 8);
    buffer[2] = static_cast<uint8_t>(per_row & 0xFF);
    buffer[3] = static_cast<uint8_t>(per_row >> 8);
    buffer[4] = mask;
    uint8_t* out = buffer + IMAGE_HEADER;
    for (int plane = 3; plane >= 0; --plane) {
        for (int r = 0; r < rows; ++r) {
            for (int i = 0; i < per_row; ++i) {
                uint8_t byte = 0;
                for (int j = 0; j < 8; ++j)
                    byte |=
                        static_cast<uint8_t>(plane_bit(x1 + i * 8 + j, y1 + r, plane) << (7 - j));
                if (i == per_row - 1) byte &= mask;
                *out++ = byte;
            }
        }
    }
    return static_cast<int32_t>(out - buffer);
}

void vga_put_image(const uint8_t* buffer, int16_t x, int16_t y) {
    // The size comes from the buffer's own header, so the buffer must hold a complete image as
    // vga_get_image lays it out.
    const int rows = read_u16(buffer);
    const int per_row = read_u16(buffer + 2);
    const uint8_t mask = buffer[4];
    const uint8_t* in = buffer + IMAGE_HEADER;
    for (int plane = 3; plane >= 0; --plane) {
        for (int r = 0; r < rows; ++r) {
            for (int i = 0; i < per_row; ++i) {
                const uint8_t byte = *in++;
                const uint8_t take = i == per_row - 1 ? mask : 0xFF;
                for (int j = 0; j < 8; ++j) {
                    // Pixels outside the mask are skipped, not cleared, which leaves the picture
                    // to the right of the image as it was.
                    if ((take & (0x80 >> j)) == 0) continue;
                    plane_bit_write(x + i * 8 + j, y + r, plane, (byte >> (7 - j)) & 1);
                }
            }
        }
    }
}

// ---- plane copies -------------------------------------------------------------------------

int16_t plane_row_bytes(int16_t x1, int16_t x2) {
    // For x1 = 5 and x2 = 17 the span is 12, which gives 1 + 1 + 1 = 3 bytes. The save and the
    // restore both size their rows by this result, so it must stay the same for both.
    const int span = x2 - x1;
    int bytes = span / 8;
    if (x1 % 8 != 0) ++bytes;
    if (span % 8 != 0) ++bytes;
    return static_cast<int16_t>(bytes);
}

int32_t plane_save(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* buffer) {
    const int per_row = plane_row_bytes(x1, x2);
    const int first = floor_div8(x1) * 8; // the byte that holds pixel x1
    const int height = host_video_height();
    uint8_t* out = buffer;
    for (int y = y1; y < y2; ++y, out += 4 * per_row) {
        // Rows and columns off the screen are stored as 0 and still take their place, so the
        // buffer's size and layout depend on the arguments alone.
        const uint8_t* row = y >= 0 && y < height ? host_fb() + y * VIDEO_W : nullptr;
        for (int i = 0; i < per_row; ++i) {
            uint8_t planes[4] = {0, 0, 0, 0};
            for (int j = 0; j < 8; ++j) {
                int x = first + i * 8 + j;
                uint8_t colour = row && x >= 0 && x < VIDEO_W ? row[x] : 0;
                for (int p = 0; p < 4; ++p)
                    planes[p] |= static_cast<uint8_t>(((colour >> p) & 1) << (7 - j));
            }
            for (int p = 0; p < 4; ++p) out[p * per_row + i] = planes[p];
        }
    }
    return static_cast<int32_t>(out - buffer);
}

void plane_restore(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const uint8_t* buffer) {
    const int per_row = plane_row_bytes(x1, x2);
    const int first = floor_div8(x1) * 8;
    const int height = host_video_height();
    const uint8_t* in = buffer;
    // All four planes of every byte are written, so each pixel takes its whole colour.
    for (int y = y1; y < y2; ++y, in += 4 * per_row) {
        // The loop header still moves the input on, so a skipped row does not shift the rows after
        // it.
        if (y < 0 || y >= height) continue;
        uint8_t* row = host_fb_rows(y, y + 1);
        for (int i = 0; i < per_row; ++i) {
            const uint8_t b0 = in[i], b1 = in[per_row + i], b2 = in[2 * per_row + i],
                          b3 = in[3 * per_row + i];
            for (int j = 0; j < 8; ++j) {
                // Whole bytes go back, including pixels beside the rectangle that share its first
                // or last byte. With x1 = 5 and x2 = 13, pixels 0 to 15 are rewritten with what
                // was saved.
                int x = first + i * 8 + j;
                if (x < 0 || x >= VIDEO_W) continue;
                int s = 7 - j;
                row[x] = static_cast<uint8_t>(((b0 >> s) & 1) | ((b1 >> s) & 1) << 1 |
                                              ((b2 >> s) & 1) << 2 | ((b3 >> s) & 1) << 3);
            }
        }
    }
}

// The row limit is exclusive in plane_restore, so the + 1 pastes digit_h + 1 rows. The bits are
// not shifted: the buffer must have the same bytes per row and the same position within the byte
// as x.
void plane_restore_sized(int16_t x, int16_t y, const uint8_t* buffer) {
    plane_restore(x, y, static_cast<int16_t>(x + digit_w), static_cast<int16_t>(y + digit_h + 1),
                  buffer);
}

void video_mode_set(int16_t mode) {
    host_video_set_mode(mode);
}

int16_t video_mode_get() {
    return static_cast<int16_t>(host_video_mode());
}
