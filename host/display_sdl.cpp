// The SDL2 window: shows the machine's frame buffer and turns the window's keyboard, text and
// pointer events into key words, the shift-state byte and the mouse state. The picture is
// scaled by hand into the window's own surface, and only the rows that changed are sent on:
// the clock or a count changes a few cells at a time, and a GL context would cost more
// processor time and memory than the whole picture does.
#include "host/cp437.h"
#include "host/display.h"
#include "host/display_sdl_wait.h"
#include "host/keyboard.h"
#include "host/keymap.h"
#include "host/mouse.h"
#include "host/video.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <poll.h>
#include <string>
#include <vector>

namespace {

constexpr int VIEW_H = 480; // every mode is shown 640 x 480 (350-line modes at 4:3)
constexpr int TITLE_BAR_H = 40;

// Decodes one UTF-8 sequence at s, advancing it; U+FFFD for a malformed one.
uint32_t utf8_next(const char*& s) {
    auto b = uint8_t(*s++);
    int more = b < 0x80             ? 0
               : (b & 0xE0) == 0xC0 ? 1
               : (b & 0xF0) == 0xE0 ? 2
               : (b & 0xF8) == 0xF0 ? 3
                                    : -1;
    if (more < 0) return 0xFFFD;
    uint32_t u = more == 0 ? b : b & (0x3F >> more);
    for (int i = 0; i < more; ++i) {
        auto c = uint8_t(*s);
        if ((c & 0xC0) != 0x80) return 0xFFFD;
        ++s;
        u = u << 6 | (c & 0x3F);
    }
    return u;
}

// The keymap's name of a key that types no character, or nullptr.
const char* named_key(SDL_Keycode sym, bool num_lock) {
    switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return "Enter";
    case SDLK_ESCAPE: return "Esc";
    case SDLK_TAB: return "Tab";
    case SDLK_BACKSPACE: return "Backspace";
    case SDLK_UP: return "Up";
    case SDLK_DOWN: return "Down";
    case SDLK_LEFT: return "Left";
    case SDLK_RIGHT: return "Right";
    case SDLK_HOME: return "Home";
    case SDLK_END: return "End";
    case SDLK_PAGEUP: return "PgUp";
    case SDLK_PAGEDOWN: return "PgDn";
    case SDLK_INSERT: return "Insert";
    case SDLK_DELETE: return "Delete";
    case SDLK_F1: return "F1";
    case SDLK_F2: return "F2";
    case SDLK_F3: return "F3";
    case SDLK_F4: return "F4";
    case SDLK_F5: return "F5";
    case SDLK_F6: return "F6";
    case SDLK_F7: return "F7";
    case SDLK_F8: return "F8";
    case SDLK_F9: return "F9";
    case SDLK_F10: return "F10";
    default: break;
    }
    if (num_lock) return nullptr; // the keypad types digits then
    switch (sym) {
    case SDLK_KP_8: return "Up";
    case SDLK_KP_2: return "Down";
    case SDLK_KP_4: return "Left";
    case SDLK_KP_6: return "Right";
    case SDLK_KP_7: return "Home";
    case SDLK_KP_1: return "End";
    case SDLK_KP_9: return "PgUp";
    case SDLK_KP_3: return "PgDn";
    case SDLK_KP_0: return "Insert";
    case SDLK_KP_PERIOD: return "Delete";
    default: return nullptr;
    }
}

// The US character of a letter or digit key by its place, for layouts whose key codes are
// not Latin letters (the Latin letter is then the one printed beside the layout's own); 0
// for other keys.
uint8_t us_character(SDL_Scancode place) {
    if (place >= SDL_SCANCODE_A && place <= SDL_SCANCODE_Z)
        return uint8_t('a' + (place - SDL_SCANCODE_A));
    if (place >= SDL_SCANCODE_1 && place <= SDL_SCANCODE_9)
        return uint8_t('1' + (place - SDL_SCANCODE_1));
    if (place == SDL_SCANCODE_0) return '0';
    return 0;
}

// Alt and Ctrl make chords; AltGr (reported as Mode) belongs to the layout's characters.
bool chord_mods(uint16_t mod) {
    return (mod & (KMOD_ALT | KMOD_CTRL)) && !(mod & KMOD_MODE);
}

int keymap_mods(uint16_t mod) {
    return ((mod & KMOD_SHIFT) ? KEYMOD_SHIFT : 0) | ((mod & KMOD_CTRL) ? KEYMOD_CTRL : 0) |
           ((mod & KMOD_ALT) ? KEYMOD_ALT : 0);
}

uint8_t shift_byte(uint16_t mod) {
    return uint8_t(((mod & KMOD_RSHIFT) ? KBD_SHIFT_RIGHT : 0) |
                   ((mod & KMOD_LSHIFT) ? KBD_SHIFT_LEFT : 0) | ((mod & KMOD_CTRL) ? KBD_CTRL : 0) |
                   ((mod & KMOD_ALT) ? KBD_ALT : 0));
}

class SdlDisplay final : public DisplayBackend {
  public:
    explicit SdlDisplay(int scale) : scale_(scale) {}
    ~SdlDisplay() override { close(); }

    bool open(int height, std::string& error) override;
    void present(const uint8_t* fb, int height, const uint8_t* drawn) override;
    void poll_events() override;
    void wait_event(int64_t timeout_us, const std::vector<int>& fds) override;
    void close() override;

  private:
    int choose_scale() const;
    SDL_Rect view_rect() const;
    bool take_surface();
    SDL_Rect scale_rows(int first, int end);
    void redraw();
    void key_event(const SDL_KeyboardEvent& key);
    void text_event(const char* text);
    void mouse_event(int x, int y);
    void flush_pending();
    bool events_may_wait();
    bool typing(uint32_t now) const;

    int scale_;
    bool sdl_up_ = false;
    bool outside_input_ = true;  // events come from a window system (not offscreen or dummy)
    void* connection_ = nullptr; // the window system's connection, when it can be waited on
    int event_fd_ = -1;          // ... and its descriptor
    bool quiet_ = false;         // the last wait found the connection with nothing to read
    uint32_t last_pump_ = 0;     // SDL_GetTicks() of the last look at the window's events
    uint32_t last_key_ = 0;      // ... and of the last key or text event
    SDL_Window* window_ = nullptr;
    SDL_Surface* surface_ = nullptr; // the window's, valid until the window changes size
    SDL_Surface* staging_ = nullptr; // 32-bit copy when the window's surface is not 32-bit
    SDL_Rect view_{};                // where the picture goes in the surface
    std::vector<int> src_x_;         // picture column of each surface column in view_
    uint32_t colour_[16] = {};       // the palette in the target's pixel format
    std::vector<uint8_t> frame_;     // the picture as last presented
    int height_ = 0;                 // rows of that picture
    uint16_t mod_ = KMOD_NONE;       // modifiers as of the last key event
    uint16_t buttons_ = 0;           // MOUSE_LEFT | MOUSE_RIGHT
    int mouse_x_ = 0, mouse_y_ = 0;
    bool pending_ = false;        // a Right Alt chord waits for the text that may follow it
    char pending_sym_ = 0;        // the chord's US letter
    SDL_Keycode pending_key_ = 0; // the layout's own letter of that key
    uint16_t pending_word_ = 0;
};

int SdlDisplay::choose_scale() const {
    if (scale_ > 0) return scale_;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
    // The usable area still holds the window's title bar.
    return std::max(1, std::min(usable.w / VIDEO_W, (usable.h - TITLE_BAR_H) / VIEW_H));
}

bool SdlDisplay::open(int height, std::string& error) {
    if (height != 480 && height != 350) {
        error = "unsupported picture height " + std::to_string(height);
        return false;
    }
    if (!sdl_up_) {
        // The machine handles SIGINT and SIGTERM itself; a close asks the program to end.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        // The window's surface goes to the desktop as it is, not through a GL texture.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = std::string("cannot start SDL video: ") + SDL_GetError();
            return false;
        }
        sdl_up_ = true;
        // With no display SDL falls back to a driver that shows nothing; only asked for by
        // name (SDL_VIDEODRIVER) is that a window.
        const char* driver = SDL_GetCurrentVideoDriver();
        const char* asked = SDL_getenv("SDL_VIDEODRIVER");
        bool shows_nothing =
            driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
        if (shows_nothing && !(asked && *asked)) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            sdl_up_ = false;
            error = "no display to show the window on (check DISPLAY; --headless runs "
                    "without a window)";
            return false;
        }
        outside_input_ = !shows_nothing;
    }
    if (!window_) {
        int s = choose_scale();
        window_ = SDL_CreateWindow("Pelkora", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   VIDEO_W * s, VIEW_H * s, SDL_WINDOW_RESIZABLE);
        if (!window_) {
            error = std::string("cannot open the window: ") + SDL_GetError();
            return false;
        }
        SDL_StartTextInput();
        connection_ = display_sdl_connection(window_);
        event_fd_ = display_sdl_event_fd(connection_);
    }
    // The program draws its own pointer when the machine has a mouse; the desktop's arrow
    // over the picture would be a second one.
    SDL_ShowCursor(host_mouse_installed() ? SDL_DISABLE : SDL_ENABLE);
    if (height != height_) {
        height_ = height;
        frame_.assign(size_t(VIDEO_W) * height, 0);
        surface_ = nullptr; // the row mapping changes with the height
    }
    if (!surface_ && !take_surface()) {
        error = std::string("cannot draw in the window: ") + SDL_GetError();
        close();
        return false;
    }
    redraw();
    return true;
}

// Where the picture goes: the largest 4:3 rectangle in the surface, centred.
SDL_Rect SdlDisplay::view_rect() const {
    int w = surface_ ? surface_->w : VIDEO_W, h = surface_ ? surface_->h : VIEW_H;
    SDL_Rect r;
    if (w * VIEW_H > h * VIDEO_W) {
        r.h = h;
        r.w = h * VIDEO_W / VIEW_H;
    } else {
        r.w = w;
        r.h = w * VIEW_H / VIDEO_W;
    }
    r.x = (w - r.w) / 2;
    r.y = (h - r.h) / 2;
    return r;
}

// Takes the window's surface as it is now (after a resize it is a new one) and prepares the
// column mapping and the palette for it.
bool SdlDisplay::take_surface() {
    if (staging_) SDL_FreeSurface(staging_);
    staging_ = nullptr;
    surface_ = SDL_GetWindowSurface(window_);
    if (!surface_) return false;
    SDL_Surface* target = surface_;
    if (surface_->format->BytesPerPixel != 4) {
        staging_ = SDL_CreateRGBSurfaceWithFormat(0, surface_->w, surface_->h, 32,
                                                  SDL_PIXELFORMAT_XRGB8888);
        if (!staging_) return false;
        target = staging_;
    }
    for (int i = 0; i < 16; ++i) {
        const Rgb& c = VIDEO_PALETTE[i];
        colour_[i] = SDL_MapRGB(target->format, c.r, c.g, c.b);
    }
    view_ = view_rect();
    src_x_.resize(size_t(std::max(view_.w, 0)));
    for (int x = 0; x < view_.w; ++x) src_x_[size_t(x)] = int(int64_t(x) * VIDEO_W / view_.w);
    return true;
}

// Scales picture rows [first, end) into the target; returns the surface rows they cover.
SDL_Rect SdlDisplay::scale_rows(int first, int end) {
    if (!surface_ || view_.w <= 0 || view_.h <= 0 || first >= end) return SDL_Rect{};
    SDL_Surface* target = staging_ ? staging_ : surface_;
    // Surface row y shows picture row y * height / view height.
    int top = int((int64_t(first) * view_.h + height_ - 1) / height_);
    int bottom = int((int64_t(end) * view_.h + height_ - 1) / height_);
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return SDL_Rect{};
    const uint8_t* last_src = nullptr;
    uint32_t* last_row = nullptr;
    for (int y = top; y < bottom; ++y) {
        const uint8_t* src = frame_.data() + size_t(int64_t(y) * height_ / view_.h) * VIDEO_W;
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(target->pixels) +
                                                size_t(view_.y + y) * size_t(target->pitch)) +
                    view_.x;
        if (src == last_src) {
            std::memcpy(row, last_row, size_t(view_.w) * 4); // the same picture row again
        } else {
            for (int x = 0; x < view_.w; ++x) row[x] = colour_[src[src_x_[size_t(x)]] & 15];
            last_src = src;
            last_row = row;
        }
    }
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    return SDL_Rect{view_.x, view_.y + top, view_.w, bottom - top};
}

// The whole window again: black around the picture, the picture, all of it sent on.
void SdlDisplay::redraw() {
    if (!window_ || !surface_ || height_ <= 0) return;
    SDL_FillRect(staging_ ? staging_ : surface_, nullptr, colour_[0]);
    scale_rows(0, height_);
    if (staging_) SDL_BlitSurface(staging_, nullptr, surface_, nullptr);
    SDL_UpdateWindowSurface(window_);
}

void SdlDisplay::present(const uint8_t* fb, int height, const uint8_t* drawn) {
    if (!window_) return;
    if (height != height_) {
        std::string error;
        if (!open(height, error)) return;
    }
    // Only rows drawn on are looked at; those that really changed go out in bands of rows,
    // nearby bands joined (each band is a request to the window system).
    constexpr int JOIN_GAP = 8, MAX_BANDS = 16;
    int first[MAX_BANDS], end[MAX_BANDS];
    int count = 0;
    for (int y = 0; y < height; ++y) {
        if (drawn && !drawn[y]) continue;
        const uint8_t* src = fb + size_t(y) * VIDEO_W;
        uint8_t* kept = frame_.data() + size_t(y) * VIDEO_W;
        if (std::memcmp(src, kept, VIDEO_W) == 0) continue;
        std::memcpy(kept, src, VIDEO_W);
        if (count > 0 && (y - end[count - 1] < JOIN_GAP || count == MAX_BANDS)) {
            end[count - 1] = y + 1;
        } else {
            first[count] = y;
            end[count++] = y + 1;
        }
    }
    SDL_Rect bands[MAX_BANDS];
    int shown = 0;
    for (int i = 0; i < count; ++i) {
        const SDL_Rect r = scale_rows(first[i], end[i]);
        if (r.h <= 0) continue;
        SDL_Rect to = r;
        if (staging_) SDL_BlitSurface(staging_, &r, surface_, &to);
        bands[shown++] = r;
    }
    if (shown > 0) SDL_UpdateWindowSurfaceRects(window_, bands, shown);
}

void SdlDisplay::key_event(const SDL_KeyboardEvent& key) {
    flush_pending();
    mod_ = key.keysym.mod;
    host_key_set_shift(shift_byte(mod_));
    if (key.type != SDL_KEYDOWN) return;
    SDL_Keycode sym = key.keysym.sym;
    if (const char* name = named_key(sym, mod_ & KMOD_NUM)) {
        if (uint16_t word = keymap_named(name, keymap_mods(mod_))) host_key_push(word);
        return;
    }
    if (!chord_mods(mod_)) return; // the character arrives as text
    if (sym == SDLK_SPACE) {
        if (uint16_t word = keymap_named("Space", keymap_mods(mod_))) host_key_push(word);
        return;
    }
    uint8_t ch = sym > 0x20 && sym < 0x7F ? uint8_t(sym) : 0;
    if (!ch && sym >= 0x80 && !(sym & SDLK_SCANCODE_MASK)) ch = us_character(key.keysym.scancode);
    if (!ch) return; // no character key of the US layout
    int mods = (mod_ & KMOD_CTRL ? KEYMOD_CTRL : 0) | (mod_ & KMOD_ALT ? KEYMOD_ALT : 0);
    uint16_t word = keymap_chord(ch, mods);
    if (mod_ & KMOD_RALT) {
        // Right Alt may be the layout's AltGr: the text that follows decides.
        pending_ = true;
        pending_sym_ = char(ch);
        pending_key_ = sym;
        pending_word_ = word;
    } else if (word) {
        host_key_push(word);
    }
}

void SdlDisplay::flush_pending() {
    if (pending_ && pending_word_) host_key_push(pending_word_);
    pending_ = false;
}

void SdlDisplay::text_event(const char* text) {
    if (pending_) {
        // The key's own letter means Alt+key; another character is what AltGr typed.
        const char* p = text;
        uint32_t first = utf8_next(p);
        bool same = (first < 0x80 && std::tolower(int(first)) == std::tolower(pending_sym_)) ||
                    first == uint32_t(pending_key_);
        if (same) {
            flush_pending();
            return;
        }
        pending_ = false;
    } else if (chord_mods(mod_)) {
        return; // Alt+letter and Ctrl+letter were taken as chords
    }
    while (*text) {
        uint32_t u = utf8_next(text);
        if (u < 0x20 || u == 0x7F) continue; // control codes are not typed characters
        int ch = unicode_to_cp437(u);
        // The layout's characters are typed, never Alt chords, whatever Alt Gr reports.
        if (ch > 0) host_key_push(keymap_char(uint8_t(ch)), uint8_t(shift_byte(mod_) & ~KBD_ALT));
    }
}

void SdlDisplay::mouse_event(int x, int y) {
    SDL_Rect r = view_;
    if (!surface_ || r.w <= 0 || r.h <= 0 || height_ <= 0) return;
    // Events come in window units; the surface may have more pixels (high DPI).
    int ww, wh;
    SDL_GetWindowSize(window_, &ww, &wh);
    if (ww > 0 && wh > 0 && (ww != surface_->w || wh != surface_->h)) {
        x = int(int64_t(x) * surface_->w / ww);
        y = int(int64_t(y) * surface_->h / wh);
    }
    int px = (x - r.x) * VIDEO_W / r.w;
    int py = (y - r.y) * height_ / r.h;
    mouse_x_ = std::clamp(px, 0, VIDEO_W - 1);
    mouse_y_ = std::clamp(py, 0, height_ - 1);
    host_mouse_set(mouse_x_, mouse_y_, buttons_);
}

// SDL's own housekeeping (the screen saver kept off, every 30 s) runs when the events are taken:
// with none coming, still this often.
constexpr uint32_t HOUSEKEEPING_MS = 10000;
// An input method may answer a key on a connection of its own: for this long after a key the
// events are taken as often as where the window's connection cannot be watched.
constexpr uint32_t AFTER_KEY_MS = 250;

bool SdlDisplay::typing(uint32_t now) const {
    return now - last_key_ < AFTER_KEY_MS;
}

// Whether the window's events are worth taking now. Taking them costs several reads of the
// connection, most finding nothing; a look at the connection costs at most one.
bool SdlDisplay::events_may_wait() {
    const bool quiet = quiet_;
    quiet_ = false;
    if (event_fd_ < 0) return true; // no connection to look at: every time
    const uint32_t now = SDL_GetTicks();
    if (typing(now) || now - last_pump_ >= HOUSEKEEPING_MS) return true;
    // Just after a wait that found nothing to read, nothing can have come but on the line.
    if (quiet) return false;
    if (display_sdl_events_read(connection_) || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT))
        return true;
    pollfd p{event_fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

void SdlDisplay::poll_events() {
    if (!window_ || !events_may_wait()) return;
    last_pump_ = SDL_GetTicks();
    SDL_PumpEvents();
    SDL_Event ev;
    while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        switch (ev.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            last_key_ = SDL_GetTicks();
            key_event(ev.key);
            break;
        case SDL_TEXTINPUT:
            last_key_ = SDL_GetTicks();
            text_event(ev.text.text);
            break;
        case SDL_MOUSEMOTION: mouse_event(ev.motion.x, ev.motion.y); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            uint16_t bit = ev.button.button == SDL_BUTTON_LEFT    ? MOUSE_LEFT
                           : ev.button.button == SDL_BUTTON_RIGHT ? MOUSE_RIGHT
                                                                  : 0;
            if (ev.type == SDL_MOUSEBUTTONDOWN)
                buttons_ |= bit;
            else
                buttons_ &= uint16_t(~bit);
            mouse_event(ev.button.x, ev.button.y);
            break;
        }
        case SDL_WINDOWEVENT:
            switch (ev.window.event) {
            case SDL_WINDOWEVENT_CLOSE: host_close_request(); break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                // Keys released elsewhere never reach us: forget held modifiers and buttons.
                mod_ = KMOD_NONE;
                host_key_set_shift(0);
                buttons_ = 0;
                host_mouse_set(mouse_x_, mouse_y_, buttons_);
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                if (take_surface()) redraw();
                break;
            case SDL_WINDOWEVENT_EXPOSED:
                if (surface_) SDL_UpdateWindowSurface(window_);
                break;
            default: break;
            }
            break;
        case SDL_QUIT: host_close_request(); break; // asked to end by the desktop
        default: break;
        }
    }
    flush_pending(); // no text came: it was Alt+key
}

// Waits on the window system's connection and the devices together. A window system whose
// connection cannot be had is waited on by SDL, and the devices are looked at every few
// milliseconds meanwhile; with no window system (offscreen) only the devices and the time.
void SdlDisplay::wait_event(int64_t timeout_us, const std::vector<int>& fds) {
    timeout_us = std::max<int64_t>(timeout_us, 0);
    quiet_ = false;
    pollfd wait[8]; // the serial devices (one a port) and the connection
    nfds_t count = 0;
    for (int fd : fds)
        if (count + 1 < std::size(wait)) wait[count++] = pollfd{fd, POLLIN, 0};
    int connection = -1; // its place in wait
    if (window_) {
        if (event_fd_ >= 0) {
            // Events already read from the connection (while presenting, say) wait no longer.
            if (display_sdl_events_read(connection_) ||
                SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT))
                return;
            connection = int(count);
            wait[count++] = pollfd{event_fd_, POLLIN, 0};
            if (typing(SDL_GetTicks())) timeout_us = std::min<int64_t>(timeout_us, 5000);
        } else {
            SDL_PumpEvents();
            SDL_Event ev;
            if (SDL_PeepEvents(&ev, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return;
            if (outside_input_ && fds.empty()) {
                SDL_WaitEventTimeout(nullptr,
                                     int(std::min<int64_t>((timeout_us + 999) / 1000, INT32_MAX)));
                return;
            }
            if (outside_input_) timeout_us = std::min<int64_t>(timeout_us, 5000);
        }
    }
    timespec t{time_t(timeout_us / 1000000), long(timeout_us % 1000000) * 1000};
    const int ready = ppoll(wait, count, &t, nullptr);
    quiet_ = connection >= 0 && ready >= 0 && wait[connection].revents == 0;
}

void SdlDisplay::close() {
    if (staging_) SDL_FreeSurface(staging_);
    if (window_) SDL_DestroyWindow(window_); // frees its surface too
    staging_ = nullptr;
    surface_ = nullptr;
    window_ = nullptr;
    connection_ = nullptr;
    event_fd_ = -1;
    quiet_ = false;
    height_ = 0;
    if (sdl_up_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    sdl_up_ = false;
}

} // namespace

std::unique_ptr<DisplayBackend> display_sdl_create(int scale) {
    return std::make_unique<SdlDisplay>(scale);
}
