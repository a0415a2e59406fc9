// The SDL window on SDL's offscreen driver: the picture it shows and the key words, shift
// state and pointer positions that its events become.
#include "graphics/graphics.h"
#include "host/clock.h"
#include "host/console.h"
#include "host/display.h"
#include "host/keyboard.h"
#include "host/machine.h"
#include "host/mouse.h"
#include "host/video.h"
#include "menu/menu.h"
#include "screen/board.h"
#include "screen/vga.h"
#include "state/events.h"
#include "window/win.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

// SDL's video drivers keep allocations to the end of the process (found by the sanitizer
// build's leak check, in the driver libraries); leaks are not checked in this program. Memory
// errors still are.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

namespace {

class SdlWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        script_ = "display_sdl_test_" + std::to_string(getpid()) + ".txt";
        std::ofstream(script_) << "wait 1000\n";
        HostConfig cfg;
        cfg.headless = true; // the test drives its own window
        cfg.script = script_;
        host_start(cfg);
    }
    void TearDown() override {
        if (display_) display_->close();
        display_.reset();
        host_shutdown();
        std::remove(script_.c_str());
    }

    void open(int height, int scale = 2) {
        display_ = display_sdl_create(scale);
        std::string error;
        ASSERT_TRUE(display_->open(height, error)) << error;
    }

    // The key words that the events pushed so far became.
    std::vector<uint16_t> keys() {
        display_->poll_events();
        std::vector<uint16_t> words;
        while (host_key_available()) words.push_back(host_key_read());
        return words;
    }

    static SDL_Window* window() {
        for (Uint32 id = 1; id < 1000; ++id)
            if (SDL_Window* w = SDL_GetWindowFromID(id)) return w;
        return nullptr;
    }

    std::unique_ptr<DisplayBackend> display_;
    std::string script_;
};

void push_text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// A key event as the layout reports it: the layout's key code and the key's place.
void push_key_at(Uint32 type, SDL_Keycode sym, SDL_Scancode place, Uint16 mod) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = place;
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

void push_key(Uint32 type, SDL_Keycode sym, Uint16 mod) {
    push_key_at(type, sym, SDL_GetScancodeFromKey(sym), mod);
}

void push_motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

void push_button(Uint32 type, Uint8 button, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

using Words = std::vector<uint16_t>;

TEST_F(SdlWindow, WindowIsTitledAndScaled) {
    open(350, 2);
    SDL_Window* w = window();
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(w), "Pelkora");
    int ww, wh;
    SDL_GetWindowSize(w, &ww, &wh);
    EXPECT_EQ(ww, 1280); // 350 lines are shown at 4:3
    EXPECT_EQ(wh, 960);
}

// The program draws its own pointer; the desktop's arrow over the window would be a second.
TEST_F(SdlWindow, TheDesktopPointerIsHiddenWhenTheProgramDrawsOne) {
    open(480);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    display_->close();
    host_shutdown();
    HostConfig cfg;
    cfg.headless = true;
    cfg.script = script_;
    cfg.no_mouse = true; // no pointer of the program's own: the desktop's stays
    host_start(cfg);
    open(480);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST_F(SdlWindow, LargestScaleThatFits) {
    open(480, 0);
    SDL_Rect usable;
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0) << SDL_GetError();
    int ww, wh;
    SDL_GetWindowSize(window(), &ww, &wh);
    ASSERT_EQ(ww % 640, 0);
    EXPECT_EQ(wh, ww / 640 * 480);
    EXPECT_LE(ww, std::max(usable.w, 640));
    EXPECT_LE(wh, std::max(usable.h, 480));
    EXPECT_TRUE(ww == 640 || (ww / 640 + 1) * 640 > usable.w || (ww / 640 + 1) * 480 > usable.h);
}

TEST_F(SdlWindow, PresentsThePaletteStretchedToFourThirds) {
    open(350, 2);
    std::vector<uint8_t> fb(size_t(VIDEO_W) * 350, 1); // blue
    for (int y = 175; y < 350; ++y)
        for (int x = 0; x < VIDEO_W; ++x) fb[size_t(y * VIDEO_W + x)] = 14; // yellow
    fb[size_t(100 * VIDEO_W + 320)] = 4;                                    // one red pixel
    display_->present(fb.data(), 350, nullptr);
    SDL_Surface* surface = SDL_GetWindowSurface(window());
    ASSERT_NE(surface, nullptr) << SDL_GetError();
    ASSERT_EQ(surface->format->BytesPerPixel, 4);
    auto pixel = [&](int x, int y) {
        uint32_t p = *reinterpret_cast<const uint32_t*>(
            static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch + x * 4);
        uint8_t r, g, b;
        SDL_GetRGB(p, surface->format, &r, &g, &b);
        return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    };
    auto rgb = [](int i) {
        const Rgb& c = VIDEO_PALETTE[i];
        return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
    };
    EXPECT_EQ(pixel(10, 10), rgb(1));
    EXPECT_EQ(pixel(1270, 477), rgb(1));  // screen row 174 ends at window row 479
    EXPECT_EQ(pixel(1270, 482), rgb(14)); // screen row 175 starts at window row 480
    EXPECT_EQ(pixel(10, 959), rgb(14));
    // Screen pixel (320, 100) covers window x 640..641, y 274..276 (100 * 960 / 350 = 274.3).
    EXPECT_EQ(pixel(641, 275), rgb(4));
    EXPECT_EQ(pixel(642, 275), rgb(1));
    EXPECT_EQ(pixel(641, 270), rgb(1));
    // A later picture with one row changed: that row is new, the rest as it was.
    fb[size_t(100 * VIDEO_W + 320)] = 1;
    fb[size_t(300 * VIDEO_W + 0)] = 15;
    display_->present(fb.data(), 350, nullptr);
    EXPECT_EQ(pixel(641, 275), rgb(1));
    EXPECT_EQ(pixel(0, 300 * 960 / 350 + 1), rgb(15));
    EXPECT_EQ(pixel(2, 300 * 960 / 350 + 1), rgb(14));
    EXPECT_EQ(pixel(1270, 482), rgb(14));
    EXPECT_EQ(pixel(10, 10), rgb(1));
}

TEST_F(SdlWindow, TypedTextBecomesCp437Characters) {
    open(480);
    push_text("é");
    push_text("aA");
    push_text("€"); // not in the code page: nothing
    push_text(" ");
    EXPECT_EQ(keys(), (Words{0x0082, 0x1E61, 0x1E41, 0x3920}));
}

TEST_F(SdlWindow, AltLetterIsTheScanCodeAndNotText) {
    open(480);
    push_key(SDL_KEYDOWN, SDLK_LALT, KMOD_LALT);
    push_key(SDL_KEYDOWN, SDLK_f, KMOD_LALT);
    push_text("f"); // what the desktop reports for Alt+F
    display_->poll_events();
    EXPECT_EQ(host_key_shift() & KBD_ALT, KBD_ALT);
    EXPECT_EQ(keys(), (Words{0x2100}));
    push_key(SDL_KEYUP, SDLK_f, KMOD_LALT);
    push_key(SDL_KEYUP, SDLK_LALT, KMOD_NONE);
    push_text("x");
    EXPECT_EQ(keys(), (Words{0x2D78}));
    EXPECT_EQ(host_key_shift(), 0);
}

// On a layout without Latin letters the key codes are the layout's own letters; Alt and
// Ctrl chords then go by the key's place, as the letters printed beside them.
TEST_F(SdlWindow, ChordsOnANonLatinLayoutGoByTheKeysPlace) {
    open(480);
    push_key_at(SDL_KEYDOWN, 0x0430, SDL_SCANCODE_F, KMOD_LALT); // the F key of a Cyrillic layout
    push_text("\xD0\xB0");
    push_key_at(SDL_KEYUP, 0x0430, SDL_SCANCODE_F, KMOD_LALT);
    push_key_at(SDL_KEYDOWN, 0x0441, SDL_SCANCODE_C, KMOD_LCTRL);
    push_key_at(SDL_KEYUP, 0x0441, SDL_SCANCODE_C, KMOD_LCTRL);
    push_key_at(SDL_KEYDOWN, 0x0447, SDL_SCANCODE_X, KMOD_RALT);
    push_key_at(SDL_KEYUP, 0x0447, SDL_SCANCODE_X, KMOD_RALT);
    push_key_at(SDL_KEYDOWN, 0x0441, SDL_SCANCODE_C, KMOD_RALT); // reports its own letter
    push_text("\xD1\x81");
    push_key_at(SDL_KEYUP, 0x0441, SDL_SCANCODE_C, KMOD_RALT);
    EXPECT_EQ(keys(), (Words{0x2100, 0x2E03, 0x2D00, 0x2E00}));
}

TEST_F(SdlWindow, CtrlLetterIsAControlCode) {
    open(480);
    push_key(SDL_KEYDOWN, SDLK_c, KMOD_LCTRL);
    push_text("c");
    EXPECT_EQ(keys(), (Words{0x2E03}));
    EXPECT_EQ(host_key_shift(), KBD_CTRL);
}

TEST_F(SdlWindow, RightAltTypesWhatTheLayoutGives) {
    open(480);
    push_key(SDL_KEYDOWN, SDLK_q, KMOD_RALT); // AltGr+Q on a German layout
    push_text("@");
    push_key(SDL_KEYUP, SDLK_q, KMOD_RALT);
    push_key(SDL_KEYDOWN, SDLK_x, KMOD_RALT); // Right Alt+X that types nothing
    push_key(SDL_KEYUP, SDLK_x, KMOD_RALT);
    push_key(SDL_KEYDOWN, SDLK_c, KMOD_RALT); // and one that reports its own letter
    push_text("c");
    EXPECT_EQ(keys(), (Words{0x0340, 0x2D00, 0x2E00}));
}

TEST_F(SdlWindow, ShiftStateBits) {
    open(480);
    push_key(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT);
    display_->poll_events();
    EXPECT_EQ(host_key_shift(), KBD_SHIFT_LEFT);
    push_key(SDL_KEYDOWN, SDLK_RSHIFT, KMOD_LSHIFT | KMOD_RSHIFT);
    display_->poll_events();
    EXPECT_EQ(host_key_shift(), KBD_SHIFT_LEFT | KBD_SHIFT_RIGHT);
    push_key(SDL_KEYUP, SDLK_LSHIFT, KMOD_RSHIFT);
    display_->poll_events();
    EXPECT_EQ(host_key_shift(), KBD_SHIFT_RIGHT);
}

struct NamedCase {
    SDL_Keycode sym;
    Uint16 mod;
    uint16_t word;
};
constexpr NamedCase NAMED[] = {
    {SDLK_RETURN, KMOD_NONE, 0x1C0D}, {SDLK_KP_ENTER, KMOD_NUM, 0x1C0D},
    {SDLK_ESCAPE, KMOD_NONE, 0x011B}, {SDLK_TAB, KMOD_NONE, 0x0F09},
    {SDLK_TAB, KMOD_LSHIFT, 0x0F00},  {SDLK_BACKSPACE, KMOD_NONE, 0x0E08},
    {SDLK_UP, KMOD_NONE, 0x4800},     {SDLK_DOWN, KMOD_NONE, 0x5000},
    {SDLK_LEFT, KMOD_NONE, 0x4B00},   {SDLK_RIGHT, KMOD_NONE, 0x4D00},
    {SDLK_HOME, KMOD_NONE, 0x4700},   {SDLK_END, KMOD_NONE, 0x4F00},
    {SDLK_PAGEUP, KMOD_NONE, 0x4900}, {SDLK_PAGEDOWN, KMOD_NONE, 0x5100},
    {SDLK_INSERT, KMOD_NONE, 0x5200}, {SDLK_DELETE, KMOD_NONE, 0x5300},
    {SDLK_F1, KMOD_NONE, 0x3B00},     {SDLK_F10, KMOD_NONE, 0x4400},
    {SDLK_F1, KMOD_LSHIFT, 0x5400},   {SDLK_F1, KMOD_LCTRL, 0x5E00},
    {SDLK_F1, KMOD_LALT, 0x6800},     {SDLK_KP_8, KMOD_NONE, 0x4800},
    {SDLK_KP_3, KMOD_NONE, 0x5100},
};

TEST_F(SdlWindow, NamedKeys) {
    open(480);
    for (const NamedCase& c : NAMED) {
        push_key(SDL_KEYDOWN, c.sym, c.mod);
        push_key(SDL_KEYUP, c.sym, c.mod);
        EXPECT_EQ(keys(), (Words{c.word})) << SDL_GetKeyName(c.sym) << " mod " << c.mod;
    }
}

TEST_F(SdlWindow, KeypadWithNumLockTypesDigits) {
    open(480);
    push_key(SDL_KEYDOWN, SDLK_KP_8, KMOD_NUM);
    push_text("8");
    EXPECT_EQ(keys(), (Words{0x0938}));
}

// The close button and the desktop's request to end are no key: the program is told that the
// window was asked to close, once for each request.
TEST_F(SdlWindow, CloseButtonAndQuitAskToCloseAndTypeNoKey) {
    open(480);
    EXPECT_FALSE(host_close_taken());
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = SDL_GetWindowID(window());
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    for (SDL_Event* e : {&close, &quit}) {
        ASSERT_EQ(SDL_PushEvent(e), 1) << SDL_GetError();
        EXPECT_EQ(keys(), Words{}) << e->type;
        EXPECT_TRUE(host_close_taken()) << e->type;
        EXPECT_FALSE(host_close_taken()) << e->type << ": taken twice";
    }
}

struct PointerCase {
    int height, wx, wy, x, y;
};
constexpr PointerCase POINTER[] = {
    {350, 0, 0, 0, 0},        {350, 200, 480, 100, 175}, {350, 1279, 959, 639, 349},
    {350, 641, 274, 320, 99}, {480, 201, 301, 100, 150}, {480, 1279, 959, 639, 479},
    {480, -5, 2000, 0, 479},
};

TEST_F(SdlWindow, PointerInScreenPixels) {
    for (const PointerCase& c : POINTER) {
        open(c.height, 2);
        push_motion(c.wx, c.wy);
        display_->poll_events();
        HostMouse m = host_mouse_read();
        EXPECT_EQ(m.x, c.x) << "window " << c.wx << "," << c.wy << " at " << c.height;
        EXPECT_EQ(m.y, c.y) << "window " << c.wx << "," << c.wy << " at " << c.height;
        display_->close();
    }
}

TEST_F(SdlWindow, LetterboxedWindow) {
    open(480, 1);
    SDL_SetWindowSize(window(), 800, 480); // wider than 4:3: bars left and right of 80 pixels
    display_->poll_events();
    push_motion(80, 0);
    push_motion(719, 479);
    display_->poll_events();
    HostMouse m = host_mouse_read();
    EXPECT_EQ(m.x, 639);
    EXPECT_EQ(m.y, 479);
    push_motion(80 + 320, 240);
    display_->poll_events();
    m = host_mouse_read();
    EXPECT_EQ(m.x, 320);
    EXPECT_EQ(m.y, 240);
}

TEST_F(SdlWindow, MouseButtons) {
    open(480, 1);
    push_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20);
    display_->poll_events();
    HostMouse m = host_mouse_read();
    EXPECT_EQ(m.buttons, MOUSE_LEFT);
    EXPECT_EQ(m.x, 10);
    EXPECT_EQ(m.y, 20);
    host_advance_to(host_now_us() + 25000); // a hand's pace between button changes
    push_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 10, 20);
    display_->poll_events();
    EXPECT_EQ(host_mouse_read().buttons, MOUSE_LEFT | MOUSE_RIGHT);
    host_advance_to(host_now_us() + 25000);
    push_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 10, 20);
    display_->poll_events();
    EXPECT_EQ(host_mouse_read().buttons, MOUSE_RIGHT);
}

// The idle wait returns when something comes, long before its time-out: a window event
// (kept for the next poll) or a serial device that can be read.
TEST_F(SdlWindow, WaitReturnsWhenAnEventOrADeviceComesAndKeepsTheEvent) {
    open(480);
    auto waited_s = [&](const std::vector<int>& fds) {
        auto t0 = std::chrono::steady_clock::now();
        display_->wait_event(20 * 1000000, fds);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    push_text("z");
    EXPECT_LT(waited_s({}), 10.0);
    EXPECT_EQ(keys(), (Words{0x2C7A}));
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], "x", 1), 1);
    EXPECT_LT(waited_s({p[0]}), 10.0);
    close(p[0]);
    close(p[1]);
}

} // namespace

// The machine's own window (offscreen), its events taken by the machine's service step as the
// program's keyboard and Alt tests reach it.
class MachineWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        script_ = "display_sdl_machine_" + std::to_string(getpid()) + ".txt";
        std::ofstream(script_) << "wait 100000000\nmove 0 0\n";
        HostConfig cfg;
        cfg.script = script_;
        cfg.scale = 1;
        host_start(cfg);
        ASSERT_TRUE(host_video_set_mode(VIDEO_MODE_VGA)) << host_video_error();
    }
    void TearDown() override {
        host_shutdown();
        std::remove(script_.c_str());
    }
    std::string script_;
};

bool alt_seen() {
    return (host_key_shift() & KBD_ALT) != 0;
}

// Alt+S as a hand types it, its events split over the window's polls in the ways they can
// arrive: the menu bar's Alt loop (look at Alt, then for a key) reads the key as typed with
// Alt, also when Alt went up in the poll that brought the key.
TEST_F(MachineWindow, AKeyTypedWithAltIsReadWithAltHoweverTheEventsArrive) {
    struct Event {
        Uint32 type;
        SDL_Keycode sym;
        Uint16 mod;
    };
    constexpr Event ALT_DOWN{SDL_KEYDOWN, SDLK_LALT, KMOD_LALT},
        S_DOWN{SDL_KEYDOWN, SDLK_s, KMOD_LALT}, ALT_UP{SDL_KEYUP, SDLK_LALT, KMOD_NONE},
        S_UP_HELD{SDL_KEYUP, SDLK_s, KMOD_LALT}, S_UP{SDL_KEYUP, SDLK_s, KMOD_NONE};
    struct Case {
        const char* name;
        std::vector<std::vector<Event>> polls; // after Alt down alone
    } cases[] = {
        {"each event alone", {{S_DOWN}, {S_UP_HELD}, {ALT_UP}}},
        {"S down and Alt up in one poll", {{S_DOWN, ALT_UP}, {S_UP}}},
        {"S down, Alt up and S up in one poll", {{S_DOWN, ALT_UP, S_UP}}},
        {"S down and S up, then Alt up", {{S_DOWN, S_UP_HELD}, {ALT_UP}}},
    };
    for (const Case& c : cases) {
        host_key_flush();
        push_key(ALT_DOWN.type, ALT_DOWN.sym, ALT_DOWN.mod);
        ASSERT_TRUE(alt_seen()) << c.name;
        ASSERT_FALSE(host_key_available()) << c.name;
        // The Alt loop: look at Alt, then for a key, until Alt is up or a key came.
        std::vector<uint16_t> read;
        size_t next = 0;
        for (int turn = 0; turn < 20 && read.empty(); ++turn) {
            if (next < c.polls.size()) {
                for (const Event& e : c.polls[next]) push_key(e.type, e.sym, e.mod);
                ++next;
            }
            if (!alt_seen()) break;
            if (host_key_available()) read.push_back(host_key_read());
        }
        EXPECT_EQ(read, (Words{0x1F00})) << c.name << ": Alt+S read in the Alt loop";
        for (; next < c.polls.size(); ++next)
            for (const Event& e : c.polls[next]) push_key(e.type, e.sym, e.mod);
        // After the key its Alt is seen held once more, as a hand lets it go, then up.
        EXPECT_TRUE(alt_seen()) << c.name;
        EXPECT_FALSE(host_key_available()) << c.name;
        EXPECT_FALSE(alt_seen()) << c.name;
        EXPECT_FALSE(host_key_available()) << c.name;
    }
}

// Alt tapped alone faster than the window is polled: a program watching Alt (the menu bar's
// poll) still sees it held once, so the tap opens the menu bar as a slower one does. A
// program that only reads keys (a dialog) sees neither the tap nor, after the dialog, an Alt
// of a key it read: later Alt tests are not fooled.
TEST_F(MachineWindow, AnAltTapWithinOnePollIsSeenHeldOnceByAProgramWatchingAlt) {
    EXPECT_FALSE(alt_seen()); // the menu bar looks
    push_key(SDL_KEYDOWN, SDLK_LALT, KMOD_LALT);
    push_key(SDL_KEYUP, SDLK_LALT, KMOD_NONE);
    EXPECT_TRUE(alt_seen());
    EXPECT_FALSE(alt_seen());
    EXPECT_FALSE(host_key_available());
    // A tap the program saw held is not seen twice.
    push_key(SDL_KEYDOWN, SDLK_LALT, KMOD_LALT);
    EXPECT_TRUE(alt_seen());
    push_key(SDL_KEYUP, SDLK_LALT, KMOD_NONE);
    EXPECT_FALSE(alt_seen());

    // A dialog: keys only, no look at Alt before them.
    EXPECT_FALSE(host_key_available());
    push_key(SDL_KEYDOWN, SDLK_LALT, KMOD_LALT);
    push_key(SDL_KEYUP, SDLK_LALT, KMOD_NONE);
    push_key(SDL_KEYDOWN, SDLK_LALT, KMOD_LALT);
    push_key(SDL_KEYDOWN, SDLK_o, KMOD_LALT);
    push_key(SDL_KEYUP, SDLK_LALT, KMOD_NONE);
    push_key(SDL_KEYUP, SDLK_o, KMOD_NONE);
    ASSERT_TRUE(host_key_available());
    EXPECT_EQ(host_key_read(), 0x1800); // Alt+O, the dialog's OK
    EXPECT_FALSE(alt_seen()) << "back on the main screen, no Alt is held";
}

// The menu bar on the machine's window, the window's events pushed in batches, one batch at a
// moment the program waits for input (so that each batch is taken by one poll): every way of
// splitting a hand's keys over the polls gives what the keys mean. Alt+S is the Stop key (no
// pull-down), Alt+F opens the File pull-down, and a lone Alt tap afterwards opens it too.
class MenuOnTheWindow : public MachineWindow {
  protected:
    void SetUp() override {
        MachineWindow::SetUp();
        display_board_init();
        source_ = host_add_due_source([this] { return at_idle(); });
    }
    void TearDown() override {
        host_remove_due_source(source_);
        MachineWindow::TearDown();
    }

    struct Event {
        Uint32 type;
        SDL_Keycode sym;
        Uint16 mod;
    };
    // At each idle moment: the next batch; an open pull-down is counted and, once every batch
    // is in, closed with Esc.
    int64_t at_idle() {
        if (win_stack_count() > 0) {
            if (!open_) ++openings_;
            open_ = true;
            if (next_ >= batches_.size()) push_key(SDL_KEYDOWN, SDLK_ESCAPE, KMOD_NONE);
        } else {
            open_ = false;
        }
        if (next_ < batches_.size())
            for (const Event& e : batches_[next_++]) push_key(e.type, e.sym, e.mod);
        return INT64_MAX;
    }
    // The commands and keys menu_poll returns while the batches are played.
    std::vector<int> play(std::vector<std::vector<Event>> batches) {
        menu_init(); // a fresh menu bar each time: nothing left from the keys before
        menu_use_table(1, menu_builtin, menu_builtin_lines);
        menu_set_margin(1);
        menu_poll(MENU_LOAD);
        batches_ = std::move(batches);
        next_ = 0;
        openings_ = 0;
        std::vector<int> results;
        for (int turn = 0; turn < 200 && (next_ < batches_.size() || turn < 20); ++turn)
            if (int r = menu_poll(MENU_POLL); r != -1) results.push_back(r);
        return results;
    }

    std::vector<std::vector<Event>> batches_;
    size_t next_ = 0;
    int openings_ = 0;
    bool open_ = false;
    int source_ = -1;
};

// Every split of events into consecutive batches.
template <typename E> std::vector<std::vector<std::vector<E>>> splits(const std::vector<E>& ev) {
    std::vector<std::vector<std::vector<E>>> out;
    for (unsigned mask = 0; mask < (1u << (ev.size() - 1)); ++mask) {
        std::vector<std::vector<E>> b(1);
        for (size_t i = 0; i < ev.size(); ++i) {
            b.back().push_back(ev[i]);
            if (i + 1 < ev.size() && (mask >> i & 1)) b.emplace_back();
        }
        out.push_back(b);
    }
    return out;
}

TEST_F(MenuOnTheWindow, AltKeysMeanTheSameHoweverTheirEventsArePolled) {
    const Event ALT_DOWN{SDL_KEYDOWN, SDLK_LALT, KMOD_LALT},
        ALT_UP{SDL_KEYUP, SDLK_LALT, KMOD_NONE};
    auto down = [](SDL_Keycode k) { return Event{SDL_KEYDOWN, k, KMOD_LALT}; };
    auto up = [](SDL_Keycode k, Uint16 mod) { return Event{SDL_KEYUP, k, mod}; };
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<int> results; // what menu_poll returns
        int openings;             // pull-downs opened
    } cases[] = {
        {"Alt+S, Alt up first", {ALT_DOWN, down(SDLK_s), ALT_UP, up(SDLK_s, KMOD_NONE)}, {287}, 0},
        {"Alt+S, S up first", {ALT_DOWN, down(SDLK_s), up(SDLK_s, KMOD_LALT), ALT_UP}, {287}, 0},
        {"Alt+F, Alt up first", {ALT_DOWN, down(SDLK_f), ALT_UP, up(SDLK_f, KMOD_NONE)}, {}, 1},
        {"Alt tapped alone", {ALT_DOWN, ALT_UP}, {}, 1},
        // Alt and the keys around it keep their order: after Alt+S the menu bar is as before
        // it (a lone tap opens File), and a key typed before or after a tap comes before or
        // after the pull-down it opens.
        {"Alt+S, then Alt tapped alone",
         {ALT_DOWN, down(SDLK_s), ALT_UP, up(SDLK_s, KMOD_NONE), ALT_DOWN, ALT_UP},
         {287},
         1},
        {"Alt+S twice in one press, then Alt tapped alone",
         {ALT_DOWN, down(SDLK_s), up(SDLK_s, KMOD_LALT), down(SDLK_s), up(SDLK_s, KMOD_LALT),
          ALT_UP, ALT_DOWN, ALT_UP},
         {287, 287},
         1},
        {"Alt+S, then Down, then Alt tapped alone",
         {ALT_DOWN, down(SDLK_s), ALT_UP, up(SDLK_s, KMOD_NONE), Event{SDL_KEYDOWN, SDLK_DOWN, 0},
          ALT_DOWN, ALT_UP},
         {287, 336},
         1},
        {"Down, then Alt tapped alone",
         {Event{SDL_KEYDOWN, SDLK_DOWN, 0}, ALT_DOWN, ALT_UP},
         {336},
         1},
        {"Alt tapped alone, then Down (in the pull-down)",
         {ALT_DOWN, ALT_UP, Event{SDL_KEYDOWN, SDLK_DOWN, 0}},
         {},
         1},
    };
    for (const Case& c : cases) {
        int split = 0;
        for (const auto& batches : splits(c.events)) {
            EXPECT_EQ(play(batches), c.results) << c.name << ", split " << split;
            EXPECT_EQ(openings_, c.openings) << c.name << ", split " << split;
            EXPECT_EQ(win_stack_count(), 0) << c.name << ", split " << split;
            ++split;
        }
    }
}

// Every way of drawing reaches the window: the frame buffer's writers mark what they draw on,
// and after each one the window shows the frame buffer, pixel for pixel.
TEST_F(MachineWindow, EveryDrawingPathReachesTheWindow) {
    SDL_Window* shown = nullptr;
    for (Uint32 id = 1; id < 1000 && !shown; ++id) shown = SDL_GetWindowFromID(id);
    ASSERT_NE(shown, nullptr);
    // The window's picture as palette colours against the frame buffer; the first row that
    // differs, or -1.
    auto first_stale_row = [&] {
        SDL_Surface* s = SDL_GetWindowSurface(shown);
        if (!s || s->format->BytesPerPixel != 4 || s->w < VIDEO_W || s->h < 480) return -2;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < VIDEO_W; ++x) {
                const uint32_t p = *reinterpret_cast<const uint32_t*>(
                    static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * 4);
                uint8_t r, g, b;
                SDL_GetRGB(p, s->format, &r, &g, &b);
                const Rgb& want = VIDEO_PALETTE[host_fb()[y * VIDEO_W + x]];
                if (r != want.r || g != want.g || b != want.b) return y;
            }
        return -1;
    };
    std::vector<uint8_t> image(64 * 1024), planes(64 * 1024);
    int driver = GR_VGA, mode = GR_VGA_HI;
    ASSERT_GE(registerbgidriver(&gr_egavga_driver), 0);
    initgraph(&driver, &mode, "");
    ASSERT_EQ(graphresult(), GR_OK);
    ASSERT_EQ(registerfarbgifont(&gr_large_font), LARGE_FONT);
    struct Case {
        const char* name;
        std::function<void()> draw;
    };
    const Case cases[] = {
        {"line", [] { vga_line(10, 10, 300, 200, 14, RASTER_REPLACE); }},
        {"xor line", [] { vga_line(10, 10, 300, 200, 3, RASTER_XOR); }},
        {"ellipse", [] { vga_ellipse(400, 100, 60, 30, 12); }},
        {"glyph", [] { vga_glyph('A', 200, 300, 15, 1); }},
        {"glyph at the edge", [] { vga_glyph('B', 636, 470, 10, 4); }},
        {"pixel", [] { vga_pixel(5, 470, 9); }},
        {"xor pixel", [] { vga_pixel_xor(6, 471, 9); }},
        {"image",
         [&] {
             vga_get_image(200, 300, 215, 315, image.data());
             vga_put_image(image.data(), 500, 400);
         }},
        {"plane copy",
         [&] {
             plane_save(0, 0, 320, 240, planes.data());
             plane_restore(320, 240, 640, 480, planes.data());
         }},
        {"bar",
         [] {
             setfillstyle(SOLID_FILL, 5);
             bar(100, 380, 180, 460);
         }},
        {"patterned bar",
         [] {
             setfillstyle(HATCH_FILL, 2);
             bar(20, 250, 90, 330);
         }},
        {"circle",
         [] {
             setcolor(11);
             circle(550, 200, 40);
         }},
        {"flood fill",
         [] {
             setfillstyle(SOLID_FILL, 6);
             floodfill(550, 200, 11);
         }},
        {"stroked text",
         [] {
             settextstyle(LARGE_FONT, HORIZ_DIR, 4);
             outtextxy(250, 20, "42");
         }},
        {"graphics image",
         [&] {
             getimage(100, 380, 140, 420, image.data());
             putimage(600, 10, image.data(), XOR_PUT);
         }},
        {"console", [] { host_console_write("a fatal message\n"); }},
        {"console scroll",
         [] {
             for (int i = 0; i < 40; ++i) host_console_write("line\n");
         }},
        {"clear", [] { cleardevice(); }},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> before(host_fb(), host_fb() + VIDEO_W * 480);
        c.draw();
        EXPECT_NE(std::vector<uint8_t>(host_fb(), host_fb() + VIDEO_W * 480), before)
            << c.name << " drew nothing";
        // The picture goes out at most about 60 times a second.
        SDL_Delay(20);
        host_service();
        EXPECT_EQ(first_stale_row(), -1) << c.name;
    }
}
