// The SDL2 window: presents the frame buffer scaled by a whole number (350-line modes at 4:3)
// and turns window events into key words, shift state and mouse state.
#include <SDL.h>
#include <algorithm>
#include <cstring>

#include "host/cp437.h"
#include "host/display.h"
#include "host/keyboard.h"
#include "host/keymap.h"
#include "host/mouse.h"
#include "host/video.h"

namespace {

constexpr uint16_t ESC_WORD = 0x011B;

class SdlDisplay : public DisplayBackend {
public:
    explicit SdlDisplay(int scale) : scale_(scale) {}
    ~SdlDisplay() override { close(); }

    bool open(int height, std::string& error) override
    {
        if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = SDL_GetError();
            return false;
        }
        height_ = height;
        int scale = scale_ > 0 ? scale_ : fitting_scale();
        int win_w = VIDEO_W * scale, win_h = 480 * scale; // 350 lines are shown at 4:3 too
        if (!window_) {
            window_ = SDL_CreateWindow("Pelkora", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       win_w, win_h, SDL_WINDOW_RESIZABLE);
            if (!window_) {
                error = SDL_GetError();
                return false;
            }
            renderer_ = SDL_CreateRenderer(window_, -1, 0);
            if (!renderer_) {
                error = SDL_GetError();
                return false;
            }
            SDL_StartTextInput();
        }
        if (texture_) SDL_DestroyTexture(texture_);
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, VIDEO_W, height);
        if (!texture_) {
            error = SDL_GetError();
            return false;
        }
        return true;
    }

    void present(const uint8_t* fb, int height) override
    {
        if (!texture_ || height != height_) return;
        void* pixels;
        int pitch;
        if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return;
        for (int y = 0; y < height; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
            for (int x = 0; x < VIDEO_W; ++x) {
                const Rgb& c = VIDEO_PALETTE[fb[y * VIDEO_W + x] & 15];
                row[x] = 0xFF000000u | (c.r << 16) | (c.g << 8) | c.b;
            }
        }
        SDL_UnlockTexture(texture_);
        SDL_Rect dst = picture_rect();
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
        SDL_RenderPresent(renderer_);
    }

    void poll_events() override
    {
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle(e);
    }

    void wait_event(int ms) override
    {
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, ms)) {
            handle(e);
            poll_events();
        }
    }

    void close() override
    {
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        texture_ = nullptr, renderer_ = nullptr, window_ = nullptr;
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

private:
    int fitting_scale() const
    {
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
        int s = std::min(usable.w / VIDEO_W, (usable.h - 40) / 480);
        return std::max(1, s);
    }

    // Where the picture lies in the window: the largest 4:3 rectangle, centred.
    SDL_Rect picture_rect() const
    {
        int w, h;
        SDL_GetRendererOutputSize(renderer_, &w, &h);
        int pw = w, ph = w * 3 / 4;
        if (ph > h) ph = h, pw = h * 4 / 3;
        return SDL_Rect{(w - pw) / 2, (h - ph) / 2, pw, ph};
    }

    void mouse_to_screen(int wx, int wy)
    {
        // Window coordinates are logical; the renderer's output may be larger (high DPI).
        int lw, lh, ow, oh;
        SDL_GetWindowSize(window_, &lw, &lh);
        SDL_GetRendererOutputSize(renderer_, &ow, &oh);
        double fx = lw ? static_cast<double>(ow) / lw : 1, fy = lh ? static_cast<double>(oh) / lh : 1;
        SDL_Rect r = picture_rect();
        int x = static_cast<int>((wx * fx - r.x) * VIDEO_W / std::max(1, r.w));
        int y = static_cast<int>((wy * fy - r.y) * height_ / std::max(1, r.h));
        mouse_x_ = std::clamp(x, 0, VIDEO_W - 1);
        mouse_y_ = std::clamp(y, 0, height_ - 1);
        host_mouse_set(mouse_x_, mouse_y_, buttons_);
    }

    void update_shift(uint16_t mod)
    {
        uint8_t s = 0;
        if (mod & KMOD_RSHIFT) s |= KBD_SHIFT_RIGHT;
        if (mod & KMOD_LSHIFT) s |= KBD_SHIFT_LEFT;
        if (mod & KMOD_CTRL) s |= KBD_CTRL;
        if (mod & KMOD_ALT) s |= KBD_ALT;
        host_key_set_shift(s);
    }

    void key_down(const SDL_KeyboardEvent& k)
    {
        uint16_t mod = k.keysym.mod;
        int mods = 0;
        if (mod & KMOD_SHIFT) mods |= KEYMOD_SHIFT;
        if (mod & KMOD_CTRL) mods |= KEYMOD_CTRL;
        if (mod & KMOD_ALT) mods |= KEYMOD_ALT;
        const char* name = nullptr;
        switch (k.keysym.sym) {
        case SDLK_RETURN: case SDLK_KP_ENTER: name = "enter"; break;
        case SDLK_ESCAPE: name = "esc"; break;
        case SDLK_TAB: name = "tab"; break;
        case SDLK_BACKSPACE: name = "backspace"; break;
        case SDLK_UP: name = "up"; break;
        case SDLK_DOWN: name = "down"; break;
        case SDLK_LEFT: name = "left"; break;
        case SDLK_RIGHT: name = "right"; break;
        case SDLK_HOME: name = "home"; break;
        case SDLK_END: name = "end"; break;
        case SDLK_PAGEUP: name = "pgup"; break;
        case SDLK_PAGEDOWN: name = "pgdn"; break;
        case SDLK_INSERT: name = "insert"; break;
        case SDLK_DELETE: name = "delete"; break;
        default: break;
        }
        if (k.keysym.sym >= SDLK_F1 && k.keysym.sym <= SDLK_F10) {
            char fname[4] = {'f', 0, 0, 0};
            int n = k.keysym.sym - SDLK_F1 + 1;
            if (n == 10) fname[1] = '1', fname[2] = '0';
            else fname[1] = static_cast<char>('0' + n);
            host_key_push(keymap_named(fname, mods));
            return;
        }
        if (name) {
            if (uint16_t w = keymap_named(name, mods)) host_key_push(w);
            return;
        }
        // Alt and Ctrl chords have no character: the key's own (unshifted) symbol names them.
        // Plain printable keys arrive as text, in the user's layout.
        if ((mods & (KEYMOD_ALT | KEYMOD_CTRL)) && k.keysym.sym > 0 && k.keysym.sym < 128) {
            if (uint16_t w = keymap_chord(static_cast<uint8_t>(k.keysym.sym), mods)) {
                host_key_push(w);
                suppress_text_ = true;
            }
        }
    }

    void text_input(const char* utf8)
    {
        if (suppress_text_) {
            suppress_text_ = false;
            return;
        }
        if (host_key_shift() & (KBD_ALT | KBD_CTRL)) return;
        for (size_t i = 0; utf8[i];) {
            unsigned char c = static_cast<unsigned char>(utf8[i]);
            uint32_t cp;
            int len;
            if (c < 0x80) cp = c, len = 1;
            else if ((c & 0xE0) == 0xC0) cp = c & 0x1F, len = 2;
            else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, len = 3;
            else cp = c & 0x07, len = 4;
            for (int j = 1; j < len && utf8[i + j]; ++j)
                cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + j]) & 0x3F);
            i += len;
            int ch = cp < 0x80 ? static_cast<int>(cp) : unicode_to_cp437(cp);
            if (ch > 0) host_key_push(keymap_char(static_cast<uint8_t>(ch)));
        }
    }

    void handle(const SDL_Event& e)
    {
        switch (e.type) {
        case SDL_QUIT: host_key_push(ESC_WORD); break;
        case SDL_KEYDOWN:
            update_shift(e.key.keysym.mod);
            key_down(e.key);
            break;
        case SDL_KEYUP: update_shift(e.key.keysym.mod); break;
        case SDL_TEXTINPUT: text_input(e.text.text); break;
        case SDL_MOUSEMOTION: mouse_to_screen(e.motion.x, e.motion.y); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            uint16_t bit = e.button.button == SDL_BUTTON_LEFT    ? MOUSE_LEFT
                           : e.button.button == SDL_BUTTON_RIGHT ? MOUSE_RIGHT
                                                                 : 0;
            if (e.type == SDL_MOUSEBUTTONDOWN) buttons_ |= bit;
            else buttons_ &= static_cast<uint16_t>(~bit);
            mouse_to_screen(e.button.x, e.button.y);
            break;
        }
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) host_key_set_shift(0);
            break;
        default: break;
        }
    }

    int scale_;
    int height_ = 480;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    uint16_t buttons_ = 0;
    int mouse_x_ = 0, mouse_y_ = 0;
    bool suppress_text_ = false;
};

} // namespace

std::unique_ptr<DisplayBackend> display_sdl_create(int scale)
{
    return std::make_unique<SdlDisplay>(scale);
}
