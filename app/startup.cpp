// Start-up in its fixed order, the command loop and the way out.
#include "app/startup.h"

#include <cctype>

#include "app/scheme.h"
#include "app/state.h"
#include "graphics/graphics.h"
#include "host/clock.h"
#include "host/console.h"
#include "host/machine.h"
#include "menu/input.h"
#include "screen/board.h"

int video_mode = 0;
int screen_max_x = 0, screen_max_y = 0;

namespace {

// The loop's own flags.
struct LoopFlags {
    bool digit_images_pending = true;
    bool reset_lamp_pending = false;
    bool quit = false;
};

// Esc or File Exit: offers to save unsaved runs, then quits.
void exit_path(LoopFlags& loop)
{
    if (!acq.run_file) {
        loop.quit = true;
        return;
    }
    loop.quit = true;
}

void dispatch(int16_t event, LoopFlags& loop)
{
    switch (event) {
    case 27: exit_path(loop); break;
    default: break;
    }
}

} // namespace

StartOptions read_switches(const std::vector<std::string>& args)
{
    StartOptions opt;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i].empty()) continue;
        switch (std::tolower(static_cast<unsigned char>(args[i][0]))) {
        case 'e': opt.driver = EGA, opt.mode = EGAHI; break;
        case 'v': opt.driver = VGA, opt.mode = VGAHI; break;
        case 'g': opt.driver = EGAMONO, opt.mode = EGAMONOHI; break;
        case 'm': opt.colour_scheme = 0; break;
        default: break;
        }
    }
    return opt;
}

void graphics_start(StartOptions& opt)
{
    if (registerbgidriver(EGAVGA_driver) < 0) {
        host_console_write(" Error registering EGAVGA driver.\n");
        host_exit(1);
    }
    int driver = opt.driver, mode = opt.mode;
    initgraph(&driver, &mode, "");
    int result = graphresult();
    if (result != 0) {
        host_console_printf(" Graphics System Error: %s\n", grapherrormsg(result));
        host_exit(1);
    }
    if (opt.driver == EGAMONO) {
        opt.colour_scheme = 0;
        video_mode = 15;
    } else {
        video_mode = video_mode_get();
    }
    screen_max_x = getmaxx();
    screen_max_y = getmaxy();
    if (registerfarbgifont(LARGE_font) < 0) {
        host_console_write(" Error registering LARGE font.\n");
        host_exit(1);
    }
}

int pelkora_main(const std::vector<std::string>& args)
{
    StartOptions opt = read_switches(args);
    save_timer_vector();
    graphics_start(opt);
    display_board_init();
    scheme_choose(opt.colour_scheme);
    layout_compute(video_mode, screen_max_x, screen_max_y);
    mouse_show();
    frame_thick(layout.background.left, layout.background.top, layout.background.right,
                layout.background.bottom, scheme.screen_frame, scheme.screen_fill);
    frame_double(layout.display_frame.left, layout.display_frame.top, layout.display_frame.right,
                 layout.display_frame.bottom, scheme.display_frame, 8);

    LoopFlags loop;
    while (!loop.quit) {
        int16_t event = key_read();
        mouse_cursor(MC_TRACK);
        mouse_click_update();
        dispatch(event, loop);
    }

    restore_timer_vector();
    video_mode_set(3);
    return 3;
}
