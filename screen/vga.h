// Low-level video: lines, frames, filled boxes, ellipse outlines, pixels and opaque glyphs
// written straight into the frame buffer, and copies of screen rectangles to and from
// memory in the two planar buffer formats the program sizes its buffers by. A pixel's
// colour is a 4-bit number; "plane p" of a pixel is bit p of its colour.
//
// Sections: raster function · drawing primitives · video routines · images · plane copies
#pragma once
#include <cstdint>

// ---- raster function ----------------------------------------------------------------------

constexpr uint8_t RASTER_REPLACE = 0;
constexpr uint8_t RASTER_XOR = 0x18;

// The function the drawing primitives write with: 0 replace (the start value), 0x18 XOR.
extern uint8_t raster_op;

// ---- drawing primitives -------------------------------------------------------------------

// Pixel coordinates, colours 0..15, written with raster_op. No clipping. The plain forms hide
// the software pointer around the drawing and show it afterwards; the _raw forms leave it.
void draw_frame(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour); // 4 lines
void fill_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);   // rows y1..y2
void draw_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
void draw_frame_raw(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
void fill_box_raw(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
void draw_line_raw(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);

// ---- video routines -----------------------------------------------------------------------

// The line from (x1, y1) to (x2, y2), both ends included; function 0 replace, 0x18 XOR.
void vga_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, uint8_t function);
// Outline of the ellipse with centre (xc, yc) and semi-axes rx, ry (midpoint), replace.
void vga_ellipse(int16_t xc, int16_t yc, int16_t rx, int16_t ry, uint8_t colour);
// Glyph ch of the current font at (x, y), 8 x host_char_height() pixels, set bits in fg and
// the others in bg; any x, neighbouring pixels keep their colours.
void vga_glyph(uint8_t ch, int16_t x, int16_t y, uint8_t fg, uint8_t bg);
void vga_pixel(int16_t x, int16_t y, uint8_t colour);
void vga_pixel_xor(int16_t x, int16_t y, uint8_t colour);
void video_mode_set(int16_t mode); // BIOS set mode (3 on the way out)
int16_t video_mode_get();          // the current BIOS video mode (18, 16, 15, 3, 7)

// ---- images -------------------------------------------------------------------------------

// Image buffer: rows (u16, LSB first), bytes per row per plane (u16), last-byte mask (u8),
// then plane 3 (all rows, top to bottom), plane 2, plane 1, plane 0. Rows are aligned to
// the image's left edge (bit 7 = leftmost pixel); bits outside the mask are 0.
constexpr int IMAGE_HEADER = 5;
// Bytes of the image of a rectangle w pixels wide and h high.
constexpr int32_t image_size(int32_t w, int32_t h) {
    return IMAGE_HEADER + 4 * h * ((w - 1) / 8 + 1);
}

// The rectangle (x1, y1)-(x2, y2), corners included, into buffer; returns the bytes written.
int32_t vga_get_image(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* buffer);
// Writes an image with its top-left pixel at (x, y); only the image's own pixels change.
void vga_put_image(const uint8_t* buffer, int16_t x, int16_t y);

// ---- plane copies -------------------------------------------------------------------------

// Plane-copy buffer: no header; for each row top to bottom, the row's screen bytes (8 pixels
// each, byte-aligned, unshifted) of plane 0, then plane 1, plane 2, plane 3.
// Bytes per row: (x2 - x1) / 8, +1 when x1 % 8 != 0, +1 when (x2 - x1) % 8 != 0.
int16_t plane_row_bytes(int16_t x1, int16_t x2);
// Rows y1..y2-1 of the bytes covering pixels x1..x2-1; returns rows * 4 * bytes per row.
int32_t plane_save(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* buffer);
// Writes a plane_save buffer back to the same rectangle.
void plane_restore(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const uint8_t* buffer);

// Size of the large digit images, set by the application's screen layout.
extern int16_t digit_w, digit_h;
// plane_restore of (x, y)-(x + digit_w, y + digit_h + 1): pastes a digit image.
void plane_restore_sized(int16_t x, int16_t y, const uint8_t* buffer);
