// Key words as the PC keyboard BIOS gives them: scan code in the high byte, character in the
// low byte (0 for keys without one, such as Alt+letter and the cursor keys).
#include "host/keymap.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// The US keyboard: each key's scan code with its unshifted and shifted character.
struct KeyPlace {
    // One entry is one physical key, so a scan code found through either character leads to the
    // other one as well.
    uint8_t scan;
    char plain, shifted;
};
// Characters with no entry here get scan code 0 from keymap_char and no chord at all from
// keymap_chord.
constexpr KeyPlace US_KEYS[] = {
    {0x29, '`', '~'},  {0x02, '1', '!'},  {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'},
    {0x06, '5', '%'},  {0x07, '6', '^'},  {0x08, '7', '&'}, {0x09, '8', '*'}, {0x0A, '9', '('},
    {0x0B, '0', ')'},  {0x0C, '-', '_'},  {0x0D, '=', '+'}, {0x10, 'q', 'Q'}, {0x11, 'w', 'W'},
    {0x12, 'e', 'E'},  {0x13, 'r', 'R'},  {0x14, 't', 'T'}, {0x15, 'y', 'Y'}, {0x16, 'u', 'U'},
    {0x17, 'i', 'I'},  {0x18, 'o', 'O'},  {0x19, 'p', 'P'}, {0x1A, '[', '{'}, {0x1B, ']', '}'},
    {0x1E, 'a', 'A'},  {0x1F, 's', 'S'},  {0x20, 'd', 'D'}, {0x21, 'f', 'F'}, {0x22, 'g', 'G'},
    {0x23, 'h', 'H'},  {0x24, 'j', 'J'},  {0x25, 'k', 'K'}, {0x26, 'l', 'L'}, {0x27, ';', ':'},
    {0x28, '\'', '"'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'},  {0x30, 'b', 'B'},  {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'},  {0x35, '/', '?'},  {0x39, ' ', ' '},
};

// Matches either side of a key, so 'a' and 'A' both find scan code 0x1E. The cast gives codes
// above 127 the same signedness as the table's char. The result points into the static table, or
// is null when no key types the character.
const KeyPlace* place_of(uint8_t ch) {
    for (const KeyPlace& k : US_KEYS)
        if (k.plain == static_cast<char>(ch) || k.shifted == static_cast<char>(ch)) return &k;
    return nullptr;
}

// Named keys: the plain word and the words with Shift, Ctrl and Alt.
struct NamedKey {
    const char* name;
    // Complete key words, returned as they stand; nothing is computed from the plain one.
    uint16_t plain, shift, ctrl, alt;
};
constexpr NamedKey NAMED[] = {
    {"enter", 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},     {"esc", 0x011B, 0x011B, 0x011B, 0x0100},
    {"escape", 0x011B, 0x011B, 0x011B, 0x0100},    {"tab", 0x0F09, 0x0F00, 0x9400, 0xA500},
    {"backspace", 0x0E08, 0x0E08, 0x0E7F, 0x0E00}, {"space", 0x3920, 0x3920, 0x3920, 0x3920},
    {"up", 0x4800, 0x4800, 0x8D00, 0x9800},        {"down", 0x5000, 0x5000, 0x9100, 0xA000},
    {"left", 0x4B00, 0x4B00, 0x7300, 0x9B00},      {"right", 0x4D00, 0x4D00, 0x7400, 0x9D00},
    {"home", 0x4700, 0x4700, 0x7700, 0x9700},      {"end", 0x4F00, 0x4F00, 0x7500, 0x9F00},
    {"pgup", 0x4900, 0x4900, 0x8400, 0x9900},      {"pgdn", 0x5100, 0x5100, 0x7600, 0xA100},
    {"insert", 0x5200, 0x5200, 0x9200, 0xA200},    {"delete", 0x5300, 0x5300, 0x9300, 0xA300},
};

} // namespace

// 'A' gives 0x1E41. A code without a key, such as 0xE1, keeps its character and gives 0x00E1.
uint16_t keymap_char(uint8_t ch) {
    const KeyPlace* k = place_of(ch);
    return static_cast<uint16_t>(((k ? k->scan : 0) << 8) | ch);
}

// When several modifiers are set, Alt wins over Ctrl and Ctrl over Shift.
uint16_t keymap_chord(uint8_t ch, int mods) {
    const KeyPlace* k = place_of(static_cast<uint8_t>(std::tolower(ch)));
    if (!k) return 0;
    bool letter = std::isalpha(ch) != 0;
    if (mods & KEYMOD_ALT) {
        // With Alt the digit row has codes of its own instead of its scan codes: '1' gives 0x7800,
        // '9' gives 0x8000, and '0', '-' and '=' follow on.
        if (ch >= '1' && ch <= '9') return static_cast<uint16_t>((0x78 + ch - '1') << 8);
        if (ch == '0') return 0x8100;
        if (ch == '-') return 0x8200;
        if (ch == '=') return 0x8300;
        return static_cast<uint16_t>(k->scan << 8);
    }
    if (mods & KEYMOD_CTRL) {
        // Ctrl+C: scan code 0x2E and 'c' - 'a' + 1 = 3 make 0x2E03, whichever case ch has.
        if (letter) return static_cast<uint16_t>((k->scan << 8) | (std::tolower(ch) - 'a' + 1));
        switch (ch) {
        case '[': return 0x1A1B;
        case '\\': return 0x2B1C;
        case ']': return 0x1B1D;
        case '2': return 0x0300;
        case '6': return 0x071E;
        case '-': return 0x0C1F;
        default: return 0;
        }
    }
    // Shift+'1' becomes '!' and so 0x0221. Without Shift the character stays as given, capitals
    // included.
    uint8_t typed = static_cast<uint8_t>((mods & KEYMOD_SHIFT) ? k->shifted : ch);
    return keymap_char(typed);
}

uint16_t keymap_named(const char* name, int mods) {
    // The digit is what marks a function key; no name in NAMED begins with f.
    if ((name[0] == 'f' || name[0] == 'F') && std::isdigit(static_cast<unsigned char>(name[1]))) {
        int n = std::atoi(name + 1);
        if (n < 1 || n > 10 || std::strlen(name) > 3) return 0;
        // Four runs of ten consecutive codes: plain from 0x3B, Shift from 0x54, Ctrl from 0x5E,
        // Alt from 0x68. Shift+F3 is 0x54 + 2, returned as 0x5600.
        int scan = 0x3B + n - 1;
        if (mods & KEYMOD_ALT)
            scan = 0x68 + n - 1;
        else if (mods & KEYMOD_CTRL)
            scan = 0x5E + n - 1;
        else if (mods & KEYMOD_SHIFT)
            scan = 0x54 + n - 1;
        return static_cast<uint16_t>(scan << 8);
    }
    for (const NamedKey& k : NAMED) {
        if (strcasecmp(k.name, name) != 0) continue;
        // Same precedence as in keymap_chord.
        if (mods & KEYMOD_ALT) return k.alt;
        if (mods & KEYMOD_CTRL) return k.ctrl;
        if (mods & KEYMOD_SHIFT) return k.shift;
        return k.plain;
    }
    return 0;
}
