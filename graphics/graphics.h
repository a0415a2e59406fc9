// The graphics library: frames, the meter, lamps and digit images are drawn with it into the
// machine's frame buffer (palette indices, 640 pixels a row). Coordinates are pixels with y
// downwards; angles are degrees counter-clockwise from the positive x axis. Every drawing
// operation clips to the screen. Two fonts: the 8x8 default bitmap font and the stroked LARGE
// font (closed outlines, so that a glyph can be flood-filled solid).
//
// Sections: start-up and errors · state · lines and shapes · fill · images · text · seeds
#pragma once
#include <cstdint>

// ---- start-up and errors ------------------------------------------------------------------

// The driver and the LARGE font are part of the program; these are their images, handed to
// the register functions as from memory.
struct GrDriverImage {
    uint32_t magic;
    const char* name;
};
struct LargeFontData;
struct GrFontImage {
    uint32_t magic;
    const LargeFontData* data;
};
extern const GrDriverImage gr_egavga_driver;
extern const GrFontImage gr_large_font;

constexpr int GR_DETECT = 0; // drivers
constexpr int GR_EGA = 3;
constexpr int GR_EGAMONO = 5;
constexpr int GR_VGA = 9;
constexpr int GR_EGAMONO_HI = 0; // modes: EGA monochrome 640x350
constexpr int GR_EGA_HI = 1;     // EGA 640x350, 16 colours
constexpr int GR_VGA_MED = 1;    // VGA 640x350, 16 colours
constexpr int GR_VGA_HI = 2;     // VGA 640x480, 16 colours

constexpr int GR_OK = 0; // results; every failure is negative
constexpr int GR_NO_INIT = -1;
constexpr int GR_DISPLAY_FAILED = -2;
constexpr int GR_DRIVER_NOT_REGISTERED = -3;
constexpr int GR_INVALID_DRIVER = -4;
constexpr int GR_INVALID_MODE = -5;
constexpr int GR_INVALID_FONT = -6;
constexpr int GR_FONT_NOT_LOADED = -7;
constexpr int GR_FONT_NOT_REGISTERED = -8;
constexpr int GR_INVALID_PARAMETER = -9;

constexpr int LARGE_FONT = 11; // font number of the LARGE font once registered
constexpr int DEFAULT_FONT = 0;

void graphics_init(); // back to the state at program start: nothing registered, not started

int registerbgidriver(const GrDriverImage* driver); // the driver number, or negative
int registerfarbgifont(const GrFontImage* font);    // LARGE_FONT, or negative
// Sets the graphics mode for driver/mode (GR_DETECT chooses VGA 640x480 and writes the
// choice back); on failure *driver is set to the (negative) result.
void initgraph(int* driver, int* mode, const char* path);
void closegraph();
void graphdefaults();                // colours, styles, aspect, text settings as at start
int graphresult();                   // the last result, then GR_OK again
const char* grapherrormsg(int code); // a message for any code, with the display's reason
int getmaxx();                       // 639
int getmaxy();                       // 479 or 349
int getmaxcolor();                   // 15
int getgraphmode();

// ---- state --------------------------------------------------------------------------------

constexpr int SOLID_LINE = 0; // line styles
constexpr int DOTTED_LINE = 1;
constexpr int CENTER_LINE = 2;
constexpr int DASHED_LINE = 3;
constexpr int USERBIT_LINE = 4;
constexpr int NORM_WIDTH = 1; // thicknesses
constexpr int THICK_WIDTH = 3;
constexpr int COPY_PUT = 0; // write and put modes
constexpr int XOR_PUT = 1;
constexpr int OR_PUT = 2;
constexpr int AND_PUT = 3;
constexpr int NOT_PUT = 4;

void setcolor(int color); // line and text colour, 0..15
int getcolor();
void setaspectratio(int xasp, int yasp); // arcs get a vertical radius of radius * xasp / yasp
void getaspectratio(int* xasp, int* yasp);
void setlinestyle(int style, unsigned pattern, int thickness); // pattern for USERBIT_LINE
struct linesettingstype {
    int linestyle;
    unsigned upattern;
    int thickness;
};
void getlinesettings(linesettingstype* settings);
void setwritemode(int mode); // COPY_PUT or XOR_PUT, for line, lineto and rectangle
void moveto(int x, int y);
int getx();
int gety();

// ---- lines and shapes ---------------------------------------------------------------------

struct arccoordstype {
    int x, y;           // centre
    int xstart, ystart; // the first point the arc drew
    int xend, yend;     // the last point the arc drew
};

void putpixel(int x, int y, int color);
int getpixel(int x, int y); // 0 outside the screen
void line(int x1, int y1, int x2, int y2);
void lineto(int x, int y);
void rectangle(int left, int top, int right, int bottom); // a frame in the line style
// An elliptic arc from stangle to endangle: horizontal radius `radius`, vertical radius
// radius * xasp / yasp. The start point is the ellipse point at stangle.
void arc(int x, int y, int stangle, int endangle, int radius);
void circle(int x, int y, int radius);
void getarccoords(arccoordstype* coords); // of the last arc, circle or ellipse
void ellipse(int x, int y, int stangle, int endangle, int xradius, int yradius);
// A filled ellipse with the given radii (no aspect correction): fill inside, outline in the
// current colour.
void fillellipse(int x, int y, int xradius, int yradius);

// ---- fill ---------------------------------------------------------------------------------

constexpr int EMPTY_FILL = 0; // fill patterns; EMPTY_FILL paints colour 0
constexpr int SOLID_FILL = 1;
constexpr int LINE_FILL = 2;
constexpr int LTSLASH_FILL = 3;
constexpr int SLASH_FILL = 4;
constexpr int BKSLASH_FILL = 5;
constexpr int LTBKSLASH_FILL = 6;
constexpr int HATCH_FILL = 7;
constexpr int XHATCH_FILL = 8;
constexpr int INTERLEAVE_FILL = 9;
constexpr int WIDE_DOT_FILL = 10;
constexpr int CLOSE_DOT_FILL = 11;
constexpr int USER_FILL = 12;

void setfillstyle(int pattern, int color);
void setfillpattern(const char* pattern, int color); // 8 rows, bit 7 leftmost
void getfillsettings(int* pattern, int* color);
void bar(int left, int top, int right, int bottom); // filled, no frame
void cleardevice();                                 // the whole screen to colour 0
// Fills the 4-connected region around the seed whose pixels are not the border colour.
void floodfill(int x, int y, int border);

// ---- images -------------------------------------------------------------------------------

// An image is a 4-byte header (width and height, 16 bits each) and one byte a pixel.
unsigned imagesize(int left, int top, int right, int bottom);
void getimage(int left, int top, int right, int bottom, void* bitmap);
void putimage(int left, int top, const void* bitmap, int op); // op: COPY_PUT .. NOT_PUT

// ---- text ---------------------------------------------------------------------------------

constexpr int HORIZ_DIR = 0;
constexpr int LEFT_TEXT = 0; // horizontal justification
constexpr int CENTER_TEXT = 1;
constexpr int RIGHT_TEXT = 2;
constexpr int BOTTOM_TEXT = 0; // vertical justification
constexpr int TOP_TEXT = 2;

// The default font: 8x8 glyphs scaled by charsize (1..10). The LARGE font: charsize 0 takes
// the user size of setusercharsize, charsize n scales by n/4 both ways.
void settextstyle(int font, int direction, int charsize);
void setusercharsize(int multx, int divx, int multy, int divy);
// The reference point of outtextxy: the text's box is [x0, x0 + width) x [top, top + height)
// with x0 = x (left), x - width / 2 (centre), x - width (right). Vertically, the default
// font's box has top = y (top), y - height / 2 (centre), y - height (bottom); the LARGE
// font's baseline is at y for bottom, and its box (ascent above the baseline, descent below)
// starts at y for top and is centred on y for centre.
void settextjustify(int horiz, int vert);
struct textsettingstype {
    int font, direction, charsize, horiz, vert;
};
void gettextsettings(textsettingstype* settings);
void outtextxy(int x, int y, const char* text); // in the current colour, background kept
void outtext(const char* text); // at the current position, which moves on when left-justified
int textwidth(const char* text);
int textheight(const char* text);

// ---- seeds --------------------------------------------------------------------------------

// A pixel inside the outline of character ch as outtextxy(x, y, ch) draws it with the current
// text settings: enclosed by the outline, not on it, and inside the glyph body (not in a
// counter such as the hole of "0"). 1 with the point, 0 when the glyph has no such pixel.
int glyph_seed(int ch, int x, int y, int* seed_x, int* seed_y);
