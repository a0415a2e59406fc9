// Charts in the display area, drawn with the graphics library for the Plot, Statistics and
// Rate views: the face with its title row, text in the 8x8 default font, axes with dotted grid,
// ticks and labels, and data in the axes' units, clipped to the plot's frame so that nothing
// is drawn over the axes or the display area's frame.
//
// Sections: rows · face and text · axes · data
#pragma once
#include "analysis/analysis.h"

// ---- rows ---------------------------------------------------------------------------------

// Where the text rows and the plot's frame lie in the layout's display area (pixels; a row's
// y is the top of its 8-pixel text).
struct ChartRows {
    int title_y;   // the view's title
    int y_title_y; // the y axis' title, over its labels
    int plot_top;  // the plot's frame
    int plot_bottom;
    int x_label_y;   // tick labels under the plot
    int x_title_y;   // the x axis' title
    int figures_y;   // the line of figures
    int table_pitch; // rows of a table of figures
};
ChartRows chart_rows();

constexpr int CHART_TEXT_H = 8; // the default font at size 1

// ---- face and text ------------------------------------------------------------------------

void chart_face(); // the display area framed in ink and cleared to paper
// Text in the default font at size 1, its top at y, justified LEFT_TEXT, CENTER_TEXT or
// RIGHT_TEXT about x; cut at the right so it ends before max_x.
void chart_text(int x, int y, const char* text, int colour, int hjust, int max_x = 9999);
void chart_title(const char* left, const char* right); // the title row, both ends
void chart_message(const char* text); // a short text in the middle of the display area

// ---- axes ---------------------------------------------------------------------------------

struct Chart {
    int left = 0, top = 0, right = 0, bottom = 0; // the plot's frame
    int pad_x = 0, pad_y = 0; // the axes' ends lie this far inside it, so end points show
    AnAxis x, y;
    int px(double v) const; // screen x of a value of the x axis (may lie outside the frame)
    int py(double v) const;
    bool inside_x(int x) const { return x > left && x < right; }
};

// The widest tick label of an axis, in pixels.
int chart_label_width(const AnAxis& axis);
// Draws the grid at the inner ticks, the frame, ticks, tick labels and both titles.
void chart_axes(const Chart& c, const char* x_title, const char* y_title);

// ---- data ---------------------------------------------------------------------------------

// A line between two points in axis units, clipped to the inside of the frame; current style.
void chart_line(const Chart& c, double x1, double y1, double x2, double y2, int colour);
void chart_vline(const Chart& c, double x, int colour, int style); // across the plot
void chart_hline(const Chart& c, double y, int colour, int style);
void chart_band_x(const Chart& c, double x1, double x2, int colour); // a shaded column
void chart_band_y(const Chart& c, double y1, double y2, int colour); // a shaded row
// A point with its error bar (value ± error; caps when `caps`); a point above the axis is an
// arrow at the top of the frame.
void chart_point(const Chart& c, double x, double y, double error, int colour, bool caps);
void chart_marker(int x, int y, int colour); // a 5x5 diamond about (x, y)
// A label beside a vertical mark at x, in text row `row` from the top of the plot, on the side
// where it fits, on paper.
void chart_mark_label(const Chart& c, double x, int row, const char* text, int colour);
