// Text of the graphics library: the 8x8 default bitmap font and the stroked LARGE font, their
// justification and measures, and the search for flood-fill seeds inside LARGE glyphs.
#include "graphics/graphics.h"
#include "graphics/graphics_internal.h"
#include "graphics/large_font.h"
#include "host/video.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {

GrState& gr = gr_state;

// The LARGE font's own size at scale 1:1, pixels per em: narrower across than up, so that a
// digit at 10/2 x 5/1 fits its 72-pixel cell and one at 5/4 x 2/1 stays legible.
constexpr double LARGE_EM_X = 24.0;
constexpr double LARGE_EM_Y = 26.0;

bool large_active() {
    return gr.font == LARGE_FONT && gr.large;
}

double large_scale_x() {
    double s = gr.charsize == 0 ? static_cast<double>(gr.multx) / gr.divx : gr.charsize / 4.0;
    return s * LARGE_EM_X / gr.large->units_per_em;
}

double large_scale_y() {
    double s = gr.charsize == 0 ? static_cast<double>(gr.multy) / gr.divy : gr.charsize / 4.0;
    return s * LARGE_EM_Y / gr.large->units_per_em;
}

const LargeGlyph* large_glyph(unsigned char ch) {
    if (ch < LARGE_FIRST_CHAR || ch >= LARGE_FIRST_CHAR + LARGE_CHAR_COUNT) return nullptr;
    return &gr.large->glyphs[ch - LARGE_FIRST_CHAR];
}

double large_advance_units(const char* text) {
    double units = 0;
    for (const char* p = text; *p; ++p)
        if (const LargeGlyph* g = large_glyph(static_cast<unsigned char>(*p))) units += g->advance;
    return units;
}

// Where outtextxy puts a text: its left edge and, for the LARGE font the baseline, for the
// default font the top row.
struct Placement {
    int x0;
    int y0;
};

Placement place(int x, int y, const char* text) {
    int w = textwidth(text), h = textheight(text);
    Placement p{x, y};
    if (gr.hjust == CENTER_TEXT) p.x0 = x - w / 2;
    if (gr.hjust == RIGHT_TEXT) p.x0 = x - w;
    if (large_active()) {
        int ascent = static_cast<int>(std::lround(gr.large->ascender * large_scale_y()));
        if (gr.vjust == TOP_TEXT) p.y0 = y + ascent;
        if (gr.vjust == CENTER_TEXT) p.y0 = y - h / 2 + ascent;
    } else {
        if (gr.vjust == BOTTOM_TEXT) p.y0 = y - h;
        if (gr.vjust == CENTER_TEXT) p.y0 = y - h / 2;
    }
    return p;
}

// Calls f(contour points as screen coordinates) for every contour of the text's glyphs.
template <typename F> void for_each_contour(const char* text, Placement at, F&& f) {
    const LargeFontData& d = *gr.large;
    double kx = large_scale_x(), ky = large_scale_y();
    double pen = 0;
    std::vector<std::pair<double, double>> pts;
    for (const char* p = text; *p; ++p) {
        const LargeGlyph* g = large_glyph(static_cast<unsigned char>(*p));
        if (!g) continue;
        for (int c = g->first_contour; c < g->first_contour + g->contour_count; ++c) {
            uint32_t begin = c == 0 ? 0 : d.contour_ends[c - 1];
            pts.clear();
            for (uint32_t i = begin; i < d.contour_ends[c]; ++i)
                pts.push_back(
                    {at.x0 + (pen + d.points[2 * i]) * kx, at.y0 - d.points[2 * i + 1] * ky});
            f(pts);
        }
        pen += g->advance;
    }
}

void draw_large(const char* text, Placement at) {
    for_each_contour(text, at, [](const std::vector<std::pair<double, double>>& pts) {
        for (size_t i = 0; i < pts.size(); ++i) {
            const auto& a = pts[i];
            const auto& b = pts[(i + 1) % pts.size()];
            gr_thin_line(static_cast<int>(std::lround(a.first)),
                         static_cast<int>(std::lround(a.second)),
                         static_cast<int>(std::lround(b.first)),
                         static_cast<int>(std::lround(b.second)), gr.color);
        }
    });
}

void draw_bitmap(const char* text, Placement at) {
    const uint8_t* font = host_font(8);
    if (!font) return;
    int n = gr.charsize;
    int x = at.x0;
    for (const char* p = text; *p; ++p, x += 8 * n) {
        const uint8_t* rows = font + static_cast<unsigned char>(*p) * 8;
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                if ((rows[r] >> (7 - c)) & 1)
                    for (int dy = 0; dy < n; ++dy)
                        for (int dx = 0; dx < n; ++dx)
                            gr_plot(x + c * n + dx, at.y0 + r * n + dy, gr.color);
    }
}

// Nonzero winding of the text's outlines around point (px, py).
int winding(const char* text, Placement at, double px, double py) {
    int wn = 0;
    for_each_contour(text, at, [&](const std::vector<std::pair<double, double>>& pts) {
        for (size_t i = 0; i < pts.size(); ++i) {
            const auto& a = pts[i];
            const auto& b = pts[(i + 1) % pts.size()];
            double cross =
                (b.first - a.first) * (py - a.second) - (px - a.first) * (b.second - a.second);
            if (a.second <= py) {
                if (b.second > py && cross > 0) ++wn;
            } else if (b.second <= py && cross < 0) {
                --wn;
            }
        }
    });
    return wn;
}

} // namespace

void settextstyle(int font, int direction, int charsize) {
    if (direction != HORIZ_DIR) {
        gr.result = GR_INVALID_PARAMETER;
        return;
    }
    if (font == LARGE_FONT) {
        if (!gr.large) {
            gr.result = GR_FONT_NOT_REGISTERED;
            return;
        }
        gr.charsize = charsize < 0 ? 0 : (charsize > 10 ? 10 : charsize);
    } else if (font == DEFAULT_FONT) {
        gr.charsize = charsize < 1 ? 1 : (charsize > 10 ? 10 : charsize);
    } else {
        gr.result = GR_FONT_NOT_REGISTERED;
        return;
    }
    gr.font = font;
    gr.direction = direction;
}

void setusercharsize(int multx, int divx, int multy, int divy) {
    if (multx <= 0 || divx <= 0 || multy <= 0 || divy <= 0) {
        gr.result = GR_INVALID_PARAMETER;
        return;
    }
    gr.multx = multx;
    gr.divx = divx;
    gr.multy = multy;
    gr.divy = divy;
}

void settextjustify(int horiz, int vert) {
    if (horiz < LEFT_TEXT || horiz > RIGHT_TEXT || vert < BOTTOM_TEXT || vert > TOP_TEXT) {
        gr.result = GR_INVALID_PARAMETER;
        return;
    }
    gr.hjust = horiz;
    gr.vjust = vert;
}

void gettextsettings(textsettingstype* settings) {
    *settings = {gr.font, gr.direction, gr.charsize, gr.hjust, gr.vjust};
}

int textwidth(const char* text) {
    if (!text) return 0;
    if (large_active())
        return static_cast<int>(std::lround(large_advance_units(text) * large_scale_x()));
    int n = 0;
    for (const char* p = text; *p; ++p) ++n;
    return n * 8 * gr.charsize;
}

int textheight(const char* /*text: every text of a font has its height*/) {
    if (large_active())
        return static_cast<int>(
            std::lround((gr.large->ascender - gr.large->descender) * large_scale_y()));
    return 8 * gr.charsize;
}

void outtextxy(int x, int y, const char* text) {
    if (!text) return;
    Placement at = place(x, y, text);
    if (large_active())
        draw_large(text, at);
    else
        draw_bitmap(text, at);
}

void outtext(const char* text) {
    if (!text) return;
    outtextxy(gr.cp_x, gr.cp_y, text);
    if (gr.hjust == LEFT_TEXT) gr.cp_x += textwidth(text);
}

namespace {

// One glyph drawn alone into a scratch raster, with a margin of background all round:
// 1 ink, 0 background, and the marks of the regions found after that.
struct GlyphRaster {
    std::vector<uint8_t> px;
    int left = 0, top = 0, w = 0, h = 0;
};

// Draws the glyph exactly as outtextxy does; false when it has no outline at all.
bool raster_glyph(const char* text, Placement at, GlyphRaster& r) {
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for_each_contour(text, at, [&](const std::vector<std::pair<double, double>>& pts) {
        for (const auto& p : pts) {
            x0 = std::min(x0, p.first);
            x1 = std::max(x1, p.first);
            y0 = std::min(y0, p.second);
            y1 = std::max(y1, p.second);
        }
    });
    if (x0 > x1) return false;
    r.left = static_cast<int>(std::floor(x0)) - 2;
    r.top = static_cast<int>(std::floor(y0)) - 2;
    r.w = static_cast<int>(std::ceil(x1)) + 3 - r.left;
    r.h = static_cast<int>(std::ceil(y1)) + 3 - r.top;
    r.px.assign(static_cast<size_t>(r.w) * r.h, 0);
    GrTarget screen = gr.target;
    int color = gr.color;
    gr.target = GrTarget{r.px.data(), r.w, r.w, r.h, r.left, r.top};
    gr.color = 1;
    draw_large(text, at);
    gr.target = screen;
    gr.color = color;
    return true;
}

// Marks the background reached four ways from the starts; returns the pixels marked.
std::vector<int> flood(GlyphRaster& r, const std::vector<int>& starts, uint8_t mark) {
    std::vector<int> queue, reached;
    auto visit = [&](int i) {
        if (r.px[i] == 0) {
            r.px[i] = mark;
            queue.push_back(i);
        }
    };
    for (int i : starts) visit(i);
    while (!queue.empty()) {
        int i = queue.back();
        queue.pop_back();
        reached.push_back(i);
        int cx = i % r.w, cy = i / r.w;
        if (cx > 0) visit(i - 1);
        if (cx < r.w - 1) visit(i + 1);
        if (cy > 0) visit(i - r.w);
        if (cy < r.h - 1) visit(i + r.w);
    }
    return reached;
}

std::vector<int> raster_border(const GlyphRaster& r) {
    std::vector<int> border;
    for (int i = 0; i < r.w; ++i) {
        border.push_back(i);
        border.push_back((r.h - 1) * r.w + i);
    }
    for (int j = 0; j < r.h; ++j) {
        border.push_back(j * r.w);
        border.push_back(j * r.w + r.w - 1);
    }
    return border;
}

// The pixel of a region farthest from its edge (the first of them in raster order),
// the distance growing inwards one ring at a time.
int farthest_from_edge(const GlyphRaster& r, const std::vector<int>& region, uint8_t mark) {
    const int w = r.w, h = r.h;
    const std::vector<uint8_t>& px = r.px;
    std::vector<int> dist(static_cast<size_t>(w) * h, -1);
    std::vector<int> ring;
    for (int i : region) {
        int cx = i % w, cy = i / w;
        bool edge = cx == 0 || cy == 0 || cx == w - 1 || cy == h - 1 || px[i - 1] != mark ||
                    px[i + 1] != mark || px[i - w] != mark || px[i + w] != mark;
        if (edge) {
            dist[i] = 0;
            ring.push_back(i);
        }
    }
    int far = ring.front();
    for (size_t k = 0; k < ring.size(); ++k) {
        int i = ring[k];
        if (dist[i] > dist[far] || (dist[i] == dist[far] && i < far)) far = i;
        for (int n : {i - 1, i + 1, i - w, i + w})
            if (n >= 0 && n < w * h && px[n] == mark && dist[n] < 0) {
                dist[n] = dist[i] + 1;
                ring.push_back(n);
            }
    }
    return far;
}

} // namespace

int glyph_seed(int ch, int x, int y, int* seed_x, int* seed_y) {
    if (!large_active() || ch <= 0 || ch > 255) return 0;
    char text[2] = {static_cast<char>(ch), 0};
    Placement at = place(x, y, text);
    GlyphRaster r;
    if (!raster_glyph(text, at, r)) return 0;

    // Background reached from the margin is outside; what stays 0 is enclosed by the outline.
    constexpr uint8_t OUTSIDE = 2;
    flood(r, raster_border(r), OUTSIDE);

    // Each enclosed region in turn; the glyph body is where the outline winds round the pixel
    // centres (a counter, such as the hole of "0", has winding 0). The largest body region
    // wins, and in it the pixel farthest from its edge.
    int best_count = 0, best_seed = -1;
    uint8_t mark = 3;
    for (int start = 0; start < r.w * r.h; ++start) {
        if (r.px[start] != 0) continue;
        const std::vector<int> region = flood(r, {start}, mark);
        int inside = 0;
        for (int i : region)
            if (winding(text, at, r.left + i % r.w, r.top + i / r.w) != 0) ++inside;
        if (2 * inside > static_cast<int>(region.size()) && inside > best_count) {
            best_count = inside;
            best_seed = farthest_from_edge(r, region, mark);
        }
        if (mark == 255) break; // a glyph has a handful of regions, never this many
        ++mark;
    }
    if (best_seed < 0) return 0;
    *seed_x = r.left + best_seed % r.w;
    *seed_y = r.top + best_seed / r.w;
    return 1;
}
