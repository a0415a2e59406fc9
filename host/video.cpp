// The frame buffer, the video modes and the display back end that presents the picture.
#include "host/video.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <png.h>
#include <string>

#include "host/internal.h"
#include "host/machine.h"

// Keeps the picture as palette indices in one shared state and shows it in a window or saves it as
// a PNG. A mode set opens the display and clears the buffer; the program then draws straight into
// the memory host_fb returns, with no call to mark a change. The presentation functions find
// changes by comparing that buffer with a copy of the last picture shown, and limit how often they
// do the work. The buffer outlives the display, so a screenshot can still be taken after the
// window is closed.
const Rgb VIDEO_PALETTE[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

namespace {

constexpr int64_t PRESENT_INTERVAL_US = 16667; // about 60 pictures a second at most

// Written by the mode set, the program's drawing (through host_fb_rows and host_fb_mark) and
// the presentation.
struct VideoState {
    int mode = VIDEO_MODE_TEXT;
    int height = VIDEO_MAX_H; // of the last graphics mode
    uint8_t fb[VIDEO_W * VIDEO_MAX_H] = {};
    uint8_t drawn[VIDEO_MAX_H] = {}; // rows drawn on since the last presentation
    bool any_drawn = false;
    bool shown_valid = false; // a picture of this mode has been presented
    bool answer = false;      // the picture answers the operator: shown at the next wait
    std::unique_ptr<DisplayBackend> display;
    std::chrono::steady_clock::time_point last_present;
    std::string error;
};
VideoState* v = new VideoState;

bool graphics_mode(int mode) {
    return mode == VIDEO_MODE_VGA || mode == VIDEO_MODE_EGA || mode == VIDEO_MODE_MONO;
}

// A fresh picture: all black, every row to be shown.
void clear_picture() {
    std::memset(v->fb, 0, sizeof v->fb);
    host_fb_mark(0, VIDEO_MAX_H);
    v->shown_valid = false;
}

} // namespace

void video_reset() {
    v->display.reset();
    v->mode = VIDEO_MODE_TEXT;
    v->height = VIDEO_MAX_H;
    clear_picture();
    v->error.clear();
}

bool host_video_set_mode(int mode) {
    host_service();
    if (!graphics_mode(mode)) {
        // Text mode: the program is leaving; the last picture stays for the exit screenshot.
        v->mode = mode;
        return true;
    }
    int height = mode == VIDEO_MODE_VGA ? 480 : 350;
    if (!host_config().headless) {
        if (!v->display) v->display = display_sdl_create(host_config().scale);
        if (!v->display || !v->display->open(height, v->error)) {
            if (v->error.empty()) v->error = "the window cannot be opened";
            v->display.reset();
            return false;
        }
    }
    v->mode = mode;
    v->height = height;
    clear_picture();
    return true;
}

int host_video_mode() {
    host_service();
    return v->mode;
}

const char* host_video_error() {
    return v->error.c_str();
}

const uint8_t* host_fb() {
    return v->fb;
}

uint8_t* host_fb_rows(int first, int end) {
    host_fb_mark(first, end);
    return v->fb + first * VIDEO_W;
}

void host_fb_mark(int first, int end) {
    first = std::max(first, 0);
    end = std::min(end, VIDEO_MAX_H);
    if (first >= end) return;
    std::memset(v->drawn + first, 1, static_cast<size_t>(end - first));
    v->any_drawn = true;
}

int host_video_height() {
    return v->height;
}

// Gives 480 / 16 = 30 text rows in the VGA mode and 350 / 14 = 25 in the other graphics modes.
int host_char_height() {
    return v->mode == VIDEO_MODE_VGA || !graphics_mode(v->mode) ? 16 : 14;
}

DisplayBackend* video_backend() {
    return v->display.get();
}

namespace {

bool picture_changed() {
    return v->any_drawn || !v->shown_valid;
}

void present_now(std::chrono::steady_clock::time_point now) {
    v->display->present(v->fb, v->height, v->drawn);
    std::memset(v->drawn, 0, sizeof v->drawn);
    v->any_drawn = false;
    v->shown_valid = true;
    v->answer = false;
    v->last_present = now;
}

} // namespace

void video_present_if_changed() {
    if (!v->display || !picture_changed()) return;
    auto now = std::chrono::steady_clock::now();
    if (v->shown_valid && now - v->last_present < std::chrono::microseconds(PRESENT_INTERVAL_US))
        return;
    present_now(now);
}

void host_video_answer() {
    v->answer = v->display != nullptr;
}

bool video_answer_waiting() {
    return v->answer;
}

int64_t video_present_before_wait() {
    if (!v->display || !picture_changed()) {
        v->answer = false;
        return INT64_MAX;
    }
    auto now = std::chrono::steady_clock::now();
    auto since = std::chrono::duration_cast<std::chrono::microseconds>(now - v->last_present);
    // An answer to the operator goes out at once; only the program's own changes keep the rate.
    if (v->shown_valid && since.count() < PRESENT_INTERVAL_US && !v->answer)
        return PRESENT_INTERVAL_US - since.count();
    present_now(now);
    return INT64_MAX;
}

void video_close() {
    if (v->display) v->display->close();
    v->display.reset();
}

bool host_screenshot(const char* path) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error in the later calls by jumping back here, so one branch cleans up for
    // them as well as for failed creation.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, VIDEO_W, v->height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    for (int i = 0; i < 16; ++i)
        palette[i] = png_color{VIDEO_PALETTE[i].r, VIDEO_PALETTE[i].g, VIDEO_PALETTE[i].b};
    png_set_PLTE(png, info, palette, 16);
    png_write_info(png, info);
    for (int y = 0; y < v->height; ++y) png_write_row(png, v->fb + y * VIDEO_W);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Buffered data may reach the disk only on closing, so a full disk can show up here first.
    return std::fclose(f) == 0;
}
