/*
 * Draws a rate meter in the display area and moves its needle as rates arrive. draw_meter must run
 * first: it reads the unit, fills the point tables in meter from the library's own arcs and leaves
 * the needle at zero on the lowest range. update_meter then turns a rate into an index into those
 * tables. The labels are redrawn only when the range changes.
 */
#include "views/meter.h"

#include <cstdio>

#include "graphics/graphics.h"
#include "input/input.h"
#include "state/acq_state.h"
#include "state/scheme.h"

MeterState meter;

namespace {

// Each CPM entry is 60 times the CPS entry at the same index, so a range covers the same rates in
// either unit.
constexpr int32_t CPS_FULL[6] = {10, 25, 100, 250, 1000, 2500};
constexpr int32_t CPM_FULL[6] = {600, 1500, 6000, 15000, 60000, 150000};
// Keeps CPM labels to four digits: 15000 reads 1500 with x 10, and 150000 reads 1500 with x 100.
// Zero shows no multiplier, and meter_label then divides by 1.
constexpr int CPM_MULTIPLIER[6] = {0, 0, 0, 10, 10, 100};

// The point at angle a on radius r: where the library's arc from a to a + 1 starts, so the
// needle lies on the ellipse the scale is drawn on.
MeterPoint arc_point(int a, int r) {
    // This really draws, in the current colour, so the caller picks one that won't show.
    // getarccoords reports the latest arc, so nothing may be drawn with arc in between.
    arc(layout.pivot_x, layout.pivot_y, a, a + 1, r);
    arccoordstype c;
    getarccoords(&c);
    return MeterPoint{static_cast<int16_t>(c.xstart), static_cast<int16_t>(c.ystart)};
}

// Copy mode overwrites what is there, so the same call with the paper colour erases a needle. The
// position must lie in 0..meter_span of the last draw_meter.
void needle(int position, int colour) {
    setwritemode(COPY_PUT);
    setlinestyle(SOLID_LINE, 0, THICK_WIDTH);
    setcolor(colour);
    const MeterPoint& r = meter.root[position];
    const MeterPoint& t = meter.tip[position];
    line(r.x, r.y, t.x, t.y);
    setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
}

} // namespace

int32_t meter_full_scale(int unit, int scale) {
    return unit ? CPM_FULL[scale] : CPS_FULL[scale];
}

int meter_multiplier(int unit, int scale) {
    return unit ? CPM_MULTIPLIER[scale] : 0;
}

void meter_label(int unit, int scale, int n, char* out, int size) {
    int steps = unit ? 12 : 10;
    int mult = meter_multiplier(unit, scale);
    double value =
        static_cast<double>(meter_full_scale(unit, scale)) * n / steps / (mult ? mult : 1);
    std::snprintf(out, static_cast<size_t>(size), "%g", value);
}

void draw_meter() {
    acq.view_mode = VIEW_METER;
    // The library paints over the pointer: hidden first, or taking it away later would put
    // back what was under it before the face.
    mouse_hide();
    const Rect& a = layout.display_area;
    setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
    setcolor(scheme.display_ink);
    rectangle(a.left, a.top, a.right, a.bottom);
    setfillstyle(SOLID_FILL, scheme.display_paper);
    bar(a.left + 1, a.top + 1, a.right - 1, a.bottom - 1);

    setaspectratio(layout.aspect_x, layout.aspect_y);
    // The span stays fixed until the next draw_meter, while update_meter reads acq.rate_unit
    // afresh, so a change of unit needs the meter drawn again.
    meter.meter_span = acq.rate_unit == 1 ? 120 : 100;
    meter.end_angle = static_cast<int16_t>(90 + meter.meter_span / 2);
    meter.start_angle = static_cast<int16_t>(90 - meter.meter_span / 2);
    int span = meter.meter_span, R = layout.meter_radius;
    for (int i = 0; i <= span; ++i) {
        int angle = meter.start_angle + i;
        // Set on every pass, because a tick leaves the colour at ink and the arcs below would
        // show.
        setcolor(scheme.display_paper);
        MeterPoint tip = arc_point(angle, R - 15);
        MeterPoint root = arc_point(angle, R / 2);
        MeterPoint outer = arc_point(angle, R);
        MeterPoint inner = arc_point(angle, R - 10);
        MeterPoint anchor = arc_point(angle, R + 2);
        // Angles grow from the right end to the left, so the needle tables are filled backwards to
        // put index 0 at the left zero. The anchors keep the drawing order: anchor[0] is full
        // scale, at the right.
        meter.tip[span - i] = tip;
        meter.root[span - i] = root;
        meter.anchor[i] = anchor;
        if (i % 10 == 0) {
            setcolor(scheme.display_ink);
            line(inner.x, inner.y, outer.x, outer.y);
        }
    }
    setcolor(scheme.display_ink);
    arc(layout.pivot_x, layout.pivot_y, meter.start_angle, meter.end_angle, R - 10);
    needle(0, scheme.display_ink);
    meter.needle_position = 0;
    meter.meter_scale = 0;
    draw_scale_labels();
}

void draw_scale_labels() {
    VisiblePointerOff aside;
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 2);
    setfillstyle(SOLID_FILL, scheme.display_paper);
    setcolor(scheme.display_ink);
    int h = textheight("8");
    int span = meter.meter_span, half = span / 2;
    int unit = acq.rate_unit;
    int n = unit ? 12 : 10;
    for (int k = 0; k <= span; k += 10, --n) {
        char text[16];
        meter_label(unit, meter.meter_scale, n, text, sizeof text);
        int x = meter.anchor[k].x, y = meter.anchor[k].y;
        // Room for the longest label of any range, so the bar wipes the previous one: four
        // characters above n = 1 (1500, 22.5), three below (125, 2.5).
        int w = textwidth(n > 1 ? "8888" : "888");
        if (unit == 1 && k == span) {
            bar(x - w / 2, y - h, x, y - 2);
            settextjustify(RIGHT_TEXT, BOTTOM_TEXT);
            outtextxy(x, y, text);
        } else if (k == half) {
            bar(x - w / 2, y - h - 2, x + w / 2, y - 2);
            settextjustify(CENTER_TEXT, BOTTOM_TEXT);
            outtextxy(x, y - 2, text);
        } else if (k == half - 10) {
            bar(x, y - h - 6, x + w, y - 6);
            settextjustify(LEFT_TEXT, BOTTOM_TEXT);
            outtextxy(x, y - 6, text);
        } else if (k == half + 10) {
            bar(x - w, y - h - 6, x, y - 6);
            settextjustify(RIGHT_TEXT, BOTTOM_TEXT);
            outtextxy(x, y - 6, text);
        } else if (k < half) {
            bar(x, y - h, x + w, y);
            settextjustify(LEFT_TEXT, BOTTOM_TEXT);
            outtextxy(x, y, text);
        } else {
            bar(x - w, y - h, x, y);
            settextjustify(RIGHT_TEXT, BOTTOM_TEXT);
            outtextxy(x, y, text);
        }
    }
    draw_meter_unit(unit, meter_multiplier(unit, meter.meter_scale));
}

void draw_meter_unit(int unit, int multiplier) {
    int X = layout.pivot_x, B = layout.display_area.bottom;
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 2);
    int h = textheight("100");
    settextstyle(LARGE_FONT, HORIZ_DIR, 0);
    setusercharsize(5, 2, 2, 1);
    setcolor(scheme.display_ink);
    settextjustify(LEFT_TEXT, BOTTOM_TEXT);
    if (unit == 1) {
        outtextxy(X - textwidth("CPM") / 2, B - 8 - h, "CPM");
        settextstyle(DEFAULT_FONT, HORIZ_DIR, 2);
        int w = textwidth(" x 100");
        setfillstyle(SOLID_FILL, scheme.display_paper);
        // Cleared even when no multiplier follows, or stepping from range 3 down to 2 would leave
        // the x 10 standing.
        bar(X - w / 2, B - h - 4, X - w / 2 + w, B - 4);
    } else {
        outtextxy(X - textwidth("CPS") / 2, B - 4, "CPS ");
    }
    if (multiplier != 0) {
        char text[16];
        std::snprintf(text, sizeof text, " x %-3d", multiplier);
        settextjustify(CENTER_TEXT, BOTTOM_TEXT);
        outtextxy(X, B - 4, text);
    }
    settextjustify(LEFT_TEXT, TOP_TEXT);
}

void update_meter(int32_t rate) {
    int16_t before = meter.meter_scale;
    // Only raises the range; a falling rate leaves it alone. From range 0, 30 CPS passes 10 and 25
    // and stops at 100, so the needle goes to 30 of 100 degrees. Beyond the top range it rests at
    // the end.
    while (meter_full_scale(acq.rate_unit, meter.meter_scale) < rate) {
        if (++meter.meter_scale > 5) {
            meter.meter_scale = 5;
            break;
        }
    }
    if (meter.meter_scale != before) draw_scale_labels();
    double p = static_cast<double>(rate) / meter_full_scale(acq.rate_unit, meter.meter_scale) *
               meter.meter_span;
    if (p > meter.meter_span) p = meter.meter_span;
    if (p < 0) p = 0; // the counter reports no negative rate; the needle stays on the scale
    int position = static_cast<int>(p);
    VisiblePointerOff aside;
    needle(meter.needle_position, scheme.display_paper);
    needle(position, scheme.display_ink);
    meter.needle_position = static_cast<int16_t>(position);
}

// The needle keeps its place until the next update_meter, which also raises the range again if the
// rate exceeds the one chosen here.
void step_meter_scale(int key) {
    int16_t before = meter.meter_scale;
    if (key == KEY_RIGHT && meter.meter_scale < 5) ++meter.meter_scale;
    if (key == KEY_LEFT && meter.meter_scale > 0) --meter.meter_scale;
    if (meter.meter_scale != before) draw_scale_labels();
}
