// Video: the frame buffer of palette indices, the video modes, the standard 16-colour
// palette and the CP437 glyph tables of the current mode.
//
// Sections: modes · frame buffer · glyph tables
#pragma once
#include <cstdint>

// ---- modes --------------------------------------------------------------------------------

constexpr int VIDEO_MODE_TEXT = 3;   // 80x25 text: the program is leaving
constexpr int VIDEO_MODE_MONO = 15;  // 640x350 monochrome graphics
constexpr int VIDEO_MODE_EGA = 0x10; // 640x350, 16 colours
constexpr int VIDEO_MODE_VGA = 0x12; // 640x480, 16 colours

// Sets a video mode (BIOS function 00h): a graphics mode clears the frame buffer and opens the
// display on first use; text mode keeps the last graphics picture for the exit screenshot.
// False when the display cannot be opened (host_video_error says why).
bool host_video_set_mode(int mode);
int host_video_mode(); // BIOS function 0Fh: the current mode
const char* host_video_error();

// ---- frame buffer -------------------------------------------------------------------------

constexpr int VIDEO_W = 640;
constexpr int VIDEO_MAX_H = 480;

// One byte a pixel, palette index 0..15, VIDEO_W bytes a row; rows = host_video_height().
// Read through host_fb. Every writer marks the rows it draws on, through host_fb_rows or
// host_fb_mark, so presenting sends on only those rows and never compares whole pictures.
const uint8_t* host_fb();
uint8_t* host_fb_rows(int first, int end); // rows [first, end) to write, marked: row first
void host_fb_mark(int first, int end);     // rows [first, end) were written (clipped)
int host_video_height();                   // 480 or 350

struct Rgb {
    uint8_t r, g, b;
};
extern const Rgb VIDEO_PALETTE[16]; // the standard EGA/VGA colours

// The picture answers the operator: the machine's next wait shows it at once, however short
// the wait (one between two bytes of the wire shows nothing otherwise) and however soon after
// the last picture. Taking a key says so by itself; a program that answers a key it leaves
// waiting says so here.
void host_video_answer();

// Writes the frame buffer (or the last graphics picture) as a PNG file; false on failure.
bool host_screenshot(const char* path);

// ---- glyph tables -------------------------------------------------------------------------

// CP437 glyphs, 256 characters, one byte a row (bit 7 leftmost), `height` rows each.
const uint8_t* host_font(int height); // height 16, 14 or 8
int host_char_height();               // the BIOS character height of the current mode: 16 or 14
