// Session scripts: one command a line, played on session time with a short fixed gap between
// commands and between the steps of a key or a click, as a hand would.
#include <cctype>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <strings.h>
#include <vector>

#include "host/clock.h"
#include "host/console.h"
#include "host/cp437.h"
#include "host/internal.h"
#include "host/keyboard.h"
#include "host/keymap.h"
#include "host/mouse.h"
#include "host/video.h"

namespace {

// Turns a script file into commands and plays them as keyboard, mouse and screenshot actions at
// their session times. Loading parses each line into a function that takes a start time, queues
// timed actions and returns the time at which the next command may start. The runner expands one
// command at a time, and only once the queue is empty, so actions from different commands never
// mix. Both sides share one state object, which also remembers the mouse buttons held between
// commands.
constexpr int64_t MS = 1000;
constexpr int64_t STEP_GAP_US = 50 * MS; // between the down and up of a key or a button
constexpr int64_t CMD_GAP_US = 250 * MS; // after every command

struct Action {
    int64_t at;
    std::function<void()> run;
};

// Written by script_load and the runner.
struct ScriptState {
    std::vector<std::function<int64_t(int64_t)>> commands; // each schedules itself from a time
    size_t next = 0;
    int64_t next_at = CMD_GAP_US;
    // Stays in time order without sorting, because a command is expanded only when the queue is
    // empty and adds its own actions in ascending time.
    std::deque<Action> queue;
    uint16_t buttons = 0;
} sc;

void schedule(int64_t at, std::function<void()> run) {
    sc.queue.push_back({at, std::move(run)});
}

void move_mouse(int x, int y) {
    host_mouse_set(x, y, sc.buttons);
}

void set_buttons() {
    int x, y;
    // A button change carries a position too, so the present one is read back and sent again
    // unchanged.
    mouse_where(x, y);
    host_mouse_set(x, y, sc.buttons);
}

uint8_t shift_bits(int mods) {
    uint8_t bits = 0;
    if (mods & KEYMOD_ALT) bits |= KBD_ALT;
    if (mods & KEYMOD_CTRL) bits |= KBD_CTRL;
    if (mods & KEYMOD_SHIFT) bits |= KBD_SHIFT_LEFT;
    return bits;
}

// "alt+shift+f" -> key word and modifiers; false when the name is not a key.
bool parse_key(const std::string& spec, uint16_t& word, int& mods) {
    mods = 0;
    std::string rest = spec;
    for (;;) {
        size_t plus = rest.find('+');
        // A plus at either end of the rest is part of the key and no separator. "ctrl++" takes
        // ctrl off at the first plus and leaves "+", where the position is 0 and the loop stops.
        if (plus == std::string::npos || plus == 0 || plus + 1 == rest.size()) break;
        std::string prefix = rest.substr(0, plus);
        if (strcasecmp(prefix.c_str(), "alt") == 0)
            mods |= KEYMOD_ALT;
        else if (strcasecmp(prefix.c_str(), "ctrl") == 0)
            mods |= KEYMOD_CTRL;
        else if (strcasecmp(prefix.c_str(), "shift") == 0)
            mods |= KEYMOD_SHIFT;
        else
            return false;
        rest = rest.substr(plus + 1);
    }
    // A single printable character goes through the character maps, and through the chord map only
    // when a modifier was given. Longer rests such as a key name are looked up by name.
    if (rest.size() == 1 && std::isprint(static_cast<unsigned char>(rest[0]))) {
        uint8_t ch = static_cast<uint8_t>(rest[0]);
        word = mods ? keymap_chord(ch, mods) : keymap_char(ch);
    } else {
        word = keymap_named(rest.c_str(), mods);
    }
    return word != 0;
}

// UTF-8 text to CP437 characters; false when a character has no CP437 form.
bool to_cp437(const std::string& text, std::vector<uint8_t>& out) {
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t cp;
        int len;
        if (c < 0x80)
            cp = c, len = 1;
        else if ((c & 0xE0) == 0xC0)
            cp = c & 0x1F, len = 2;
        else if ((c & 0xF0) == 0xE0)
            cp = c & 0x0F, len = 3;
        else if ((c & 0xF8) == 0xF0)
            cp = c & 0x07, len = 4;
        else
            return false;
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (i + len > text.size()) return false;
        // Each following byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 = 0xE9.
        for (int k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += len;
        int ch = cp < 0x80 ? static_cast<int>(cp) : unicode_to_cp437(cp);
        // Zero is refused along with the failures, so a NUL in the text is an error as well.
        if (ch <= 0) return false;
        out.push_back(static_cast<uint8_t>(ch));
    }
    return true;
}

bool parse_xy(std::istringstream& in, int& x, int& y) {
    // The range tests run only after both numbers were read, and they keep the point inside 0 to
    // VIDEO_W - 1 and 0 to VIDEO_MAX_H - 1.
    return static_cast<bool>(in >> x >> y) && x >= 0 && y >= 0 && x < VIDEO_W && y < VIDEO_MAX_H;
}

// After a command's arguments only a comment may follow; anything else would be half read.
bool at_end(std::istringstream& in, const std::string& verb, std::string& error) {
    std::string rest;
    if (!(in >> rest) || rest[0] == '#') return true;
    error = verb + ": unexpected \"" + rest + "\"";
    return false;
}

// The longest wait: its end in microseconds stays far inside the session clock's range.
constexpr long MAX_WAIT_MS = 1000000000000L;

using Command = std::function<int64_t(int64_t)>; // schedules its steps from a time, returns its end

// A line after its verb, for the verb's reader to take its arguments from.
struct ScriptLine {
    const std::string& verb;
    const std::string& text; // the whole line, leading blanks gone
    std::istringstream& in;  // just after the verb
};

bool wait_line(ScriptLine& l, Command& cmd, std::string& error) {
    long ms = -1;
    if (!(l.in >> ms) || ms < 0 || ms > MAX_WAIT_MS)
        return error = "wait wants milliseconds", false;
    cmd = [ms](int64_t t) { return t + ms * MS; };
    return true;
}

bool key_line(ScriptLine& l, Command& cmd, std::string& error) {
    std::string spec;
    l.in >> spec;
    uint16_t word;
    int mods;
    if (!parse_key(spec, word, mods)) return error = "unknown key \"" + spec + "\"", false;
    cmd = [word, mods](int64_t t) {
        uint8_t bits = shift_bits(mods);
        int64_t down = t;
        if (bits) {
            schedule(t, [bits] { host_key_set_shift(bits); });
            down = t + STEP_GAP_US;
        }
        schedule(down, [word] { host_key_push(word); });
        schedule(down + STEP_GAP_US, [] { host_key_set_shift(0); });
        return down + STEP_GAP_US + CMD_GAP_US;
    };
    return true;
}

bool type_line(ScriptLine& l, Command& cmd, std::string& error) {
    size_t at = l.text.find_first_not_of(" \t", 4);
    std::string text = at == std::string::npos ? "" : l.text.substr(at);
    std::vector<uint8_t> chars;
    if (!to_cp437(text, chars)) return error = "type: a character has no keyboard form", false;
    cmd = [chars](int64_t t) {
        for (uint8_t ch : chars) {
            schedule(t, [ch] { host_key_push(keymap_char(ch)); });
            t += STEP_GAP_US;
        }
        return t + CMD_GAP_US;
    };
    return true;
}

bool alt_line(ScriptLine&, Command& cmd, std::string&) {
    cmd = [](int64_t t) {
        schedule(t, [] { host_key_set_shift(KBD_ALT); });
        schedule(t + STEP_GAP_US, [] { host_key_set_shift(0); });
        return t + STEP_GAP_US + CMD_GAP_US;
    };
    return true;
}

bool move_line(ScriptLine& l, Command& cmd, std::string& error) {
    int x, y;
    if (!parse_xy(l.in, x, y)) return error = "move wants X Y on the screen", false;
    cmd = [x, y](int64_t t) {
        schedule(t, [x, y] { move_mouse(x, y); });
        return t + CMD_GAP_US;
    };
    return true;
}

// press and release
bool button_line(ScriptLine& l, Command& cmd, std::string&) {
    bool down = l.verb == "press";
    cmd = [down](int64_t t) {
        schedule(t, [down] {
            sc.buttons = down ? (sc.buttons | MOUSE_LEFT) : (sc.buttons & ~MOUSE_LEFT);
            set_buttons();
        });
        return t + CMD_GAP_US;
    };
    return true;
}

// click and dblclick
bool click_line(ScriptLine& l, Command& cmd, std::string& error) {
    int x, y;
    if (!parse_xy(l.in, x, y)) return error = l.verb + " wants X Y on the screen", false;
    int clicks = l.verb == "click" ? 1 : 2;
    cmd = [x, y, clicks](int64_t t) {
        schedule(t, [x, y] { move_mouse(x, y); });
        for (int i = 0; i < clicks; ++i) {
            t += STEP_GAP_US;
            schedule(t, [] { sc.buttons |= MOUSE_LEFT, set_buttons(); });
            t += STEP_GAP_US;
            schedule(t, [] { sc.buttons &= ~MOUSE_LEFT, set_buttons(); });
        }
        return t + CMD_GAP_US;
    };
    return true;
}

bool shot_line(ScriptLine& l, Command& cmd, std::string& error) {
    std::string file;
    l.in >> file;
    if (file.empty()) return error = "shot wants a file name", false;
    cmd = [file](int64_t t) {
        schedule(t, [file] {
            if (!host_screenshot(file.c_str()))
                std::fprintf(stderr, "pelkora: cannot write the screenshot %s\n",
                             host_printable(file).c_str());
        });
        return t + CMD_GAP_US;
    };
    return true;
}

struct ScriptVerb {
    const char* verb;
    bool (*read)(ScriptLine&, Command&, std::string&);
    bool rest_is_text; // the text of type is the whole rest of the line, a '#' included
};

constexpr ScriptVerb SCRIPT_VERBS[] = {
    {"wait", wait_line, false},      {"key", key_line, false},     {"type", type_line, true},
    {"alt", alt_line, false},        {"move", move_line, false},   {"press", button_line, false},
    {"release", button_line, false}, {"click", click_line, false}, {"dblclick", click_line, false},
    {"shot", shot_line, false},
};

// One line into a command; an empty function for blank lines and comments.
bool parse_line(const std::string& raw, Command& cmd, std::string& error) {
    std::string line = raw;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') return true;
    line = line.substr(start);
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    for (char& c : verb) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const ScriptVerb& v : SCRIPT_VERBS) {
        if (verb != v.verb) continue;
        ScriptLine l{verb, line, in};
        if (!v.read(l, cmd, error)) return false;
        return v.rest_is_text || at_end(in, verb, error);
    }
    return error = "unknown command \"" + verb + "\"", false;
}

} // namespace

void script_reset() {
    sc = ScriptState{};
}

bool script_load(const std::string& path, std::string& error) {
    std::ifstream in(path);
    // A directory opens as a stream that reads nothing; it is no script either.
    std::error_code ec;
    if (!in || std::filesystem::is_directory(path, ec))
        return error = "cannot read the script " + path, false;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        Command cmd;
        std::string why;
        if (!parse_line(line, cmd, why)) {
            error = path + ":" + std::to_string(number) + ": " + why;
            return false;
        }
        if (cmd) sc.commands.push_back(std::move(cmd));
    }
    return true;
}

void script_run_due() {
    // The time is read once, so one call plays what was due at its start and leaves anything later
    // to the next call.
    int64_t now = host_now_us();
    for (;;) {
        if (!sc.queue.empty()) {
            if (sc.queue.front().at > now) return;
            // Moved out and popped before it runs, so the action no longer depends on the queue's
            // storage while it executes.
            Action a = std::move(sc.queue.front());
            sc.queue.pop_front();
            a.run();
        } else if (sc.next < sc.commands.size() && sc.next_at <= now) {
            // The command gets its planned start, not the present time, so a late call does not
            // shift the rest of the script.
            sc.next_at = sc.commands[sc.next++](sc.next_at);
        } else {
            return;
        }
    }
}

int64_t script_next_us() {
    if (!sc.queue.empty()) return sc.queue.front().at;
    if (sc.next < sc.commands.size()) return sc.next_at;
    // The last command's time (a closing wait, say) runs out before the script has ended.
    if (sc.next_at > host_now_us()) return sc.next_at;
    return INT64_MAX;
}
