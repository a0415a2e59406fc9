// Helpers of the menu tests: descriptors as tables of lines or as files, a headless machine
// on simulated time with the display board up and the menu loaded, and an input driver that
// acts whenever the program waits for input, so that the modal menu loops can be stepped.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "host/machine.h"
#include "menu/menubar.h"

// A descriptor held as lines; the table source points into it while it lives.
struct Descriptor {
    std::vector<std::string> lines;
    std::vector<const char*> ptrs;
    explicit Descriptor(std::vector<std::string> text);
    void use(); // menu_use_table(1, ...)
};

std::vector<std::string> builtin_lines();

// Writes text into a fresh file beside the tests and returns its path.
std::string write_file(const std::string& stem, const std::string& text);

// A headless machine's configuration on simulated time whose script gives no input.
HostConfig virtual_config();

// A headless machine on simulated time, display board up in mode 0x12 (80 x 30 cells).
void start_screen(int video_mode = 0x12);

// start_screen, then the built-in descriptor (or the given one) with the program's margin and
// colours, loaded by menu_poll(MENU_LOAD).
void start_menu(Descriptor* descriptor = nullptr);
void set_program_colours(); // the main program's colour-scheme values and margin 1

// The BIOS key word that key_read turns into code.
uint16_t key_word(int code);
void push_keys(const std::vector<int>& codes);

// Acts when the program waits for input: each step runs once, in order, at the first idle
// moment at which its condition holds. Removed when it goes out of scope.
class IdleDriver {
  public:
    using Cond = std::function<bool()>;
    using Act = std::function<void()>;
    IdleDriver();
    ~IdleDriver();
    IdleDriver& then(Act act);            // at the next idle moment
    IdleDriver& when(Cond cond, Act act); // at the first idle moment cond holds
    bool done() const { return next_ >= steps_.size(); }
    size_t step() const { return next_; }

  private:
    struct Step {
        Cond cond;
        Act act;
    };
    std::vector<Step> steps_;
    size_t next_ = 0;
    int source_ = -1;
};

// Screen pixel at the centre of a cell, for the mouse.
int cell_x(int col);
int cell_y(int row);
void mouse_at(int col, int row, bool down); // pointer on a cell, left button down or up

// menu_poll(MENU_POLL) turns until one returns something other than -1 or turns run out;
// returns that result, or -1.
int poll_until_event(int turns = 20000);

// The text of the character layer from (col, row), n cells.
std::string cells_text(int col, int row, int n);

// The open window at the top of the stack, or -1.
int top_window();
