// Charts in the display area, drawn with the graphics library for the Plot, Statistics and
// Rate views: the face with its title row, text in the 8x8 default font, axes with dotted grid,
// ticks and labels, and data in the axes' units, clipped to the plot's frame so that nothing
// is drawn over the axes or the display area's frame.
//
// Sections: rows · face and text · axes · data
#pragma once
#include <cstdint>
#include <span>
#include <vector>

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
// A point with its error bar (value ± error; caps when `caps`). A point above the axis is an
// arrow up at the top of the frame (true is returned): its value is written by
// chart_off_scale_labels.
bool chart_point(const Chart& c, double x, double y, double error, int colour, bool caps);
void chart_marker(int x, int y, int colour); // a 5x5 diamond about (x, y)

// A point above the axis: where it is and what it is.
struct ChartValue {
    double x = 0, y = 0;
};
// The value of each point above the axis under its arrow, in two rows so that none covers
// another; a label that finds no room in either row is left out.
void chart_off_scale_labels(const Chart& c, std::span<const ChartValue> points, int colour);
constexpr int CHART_OFF_SCALE_ROWS = 2;
int chart_label_y(const Chart& c, int row); // the top of off-scale row 0 or 1, under the arrows
// What a mark's label must leave visible: the data's lines, error bars and points (screen
// pixels) and the labels placed before it.
struct ChartRoom {
    struct Box {
        int left, top, right, bottom;
    };
    std::vector<Box> lines; // a line's ends as left/top and right/bottom
    std::vector<Box> labels;
    int ceiling = 0; // labels stay under this row (0: the frame's top)
    void line(double x1, double y1, double x2, double y2) {
        lines.push_back({static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2),
                         static_cast<int>(y2)});
    }
    bool free(const Box& box) const; // covers no line and no label
};
// A label on paper beside a vertical mark, right of it where it fits, else left. Its row counts
// up from the foot of the plot, which a plateau's marks leave free of points; where both sides
// would cover data or another label, it goes up a row at a time until one is free, and failing
// that it stands over its line at the frame's right.
void chart_mark_label(const Chart& c, double x, int row, const char* text, int colour,
                      ChartRoom& room);
// A label beside a vertical mark at x, in text row `row` counted from the top of the plot, on
// the side where it fits, on paper (the Rate view's run boundaries, which have the top free).
void chart_mark_label_top(const Chart& c, double x, int row, const char* text, int colour);
int chart_mark_label_y(const Chart& c, int row); // the top of a mark label in that row

void chart_corner_note(const Chart& c, const char* text); // in the top right corner, on paper

// Where the points of a long series fall, one pixel column at a time: the highest and lowest
// rate of each column, so a redraw draws one mark a column however many runs there are.
// Points are added once each, in any order; the columns are bound to one chart.
struct ChartColumns {
    Chart chart;                      // the chart the columns were made for
    std::vector<int16_t> top, bottom; // per column from chart.left: screen rows, top <= bottom
    int points = 0;                   // added so far
    void reset(const Chart& c);
    void add(double x, double y);
    bool same_chart(const Chart& c) const;
};
void chart_columns(const ChartColumns& columns, int colour); // one stroke a column
