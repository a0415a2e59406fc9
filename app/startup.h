// Start-up and the main command loop: the switches, graphics start-up, the saved timer vector,
// the start-up steps and the loop with its dispatch.
#pragma once
#include <string>
#include <vector>

struct StartOptions {
    int driver = 0;        // graphics driver: 0 detect, 3 EGA, 5 EGA monochrome, 9 VGA
    int mode = 0;          // graphics mode for the driver
    int colour_scheme = 1; // 1 colour, 0 monochrome
};

// The switch rule: each argument by its first character, any case; later ones win for the driver.
StartOptions read_switches(const std::vector<std::string>& args);

extern int video_mode; // the BIOS video mode after graphics start-up (15 with driver 5)
extern int screen_max_x, screen_max_y;

void graphics_start(StartOptions& opt); // ends the process with status 1 on failure
// The program's screen after graphics_start, in its fixed order: the controls' layers, the
// views, the main screen's hooks and state, the colour scheme and the layout. The program and
// every test and benchmark that brings it up start this way.
void program_screen_init(int colour_scheme);

int pelkora_main(const std::vector<std::string>& args); // returns the exit status
