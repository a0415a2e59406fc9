// Start-up in its fixed order, the command loop and the way out.
#include "app/startup.h"
#include "screen/fatal.h"

#include <cctype>
#include <cstdio>

#include "app/dialogs.h"
#include "app/error_window.h"
#include "app/mainscreen.h"
#include "views/meter.h"
#include "views/plotviews.h"
#include "state/scheme.h"
#include "app/settings.h"
#include "views/views.h"
#include "controls/button.h"
#include "graphics/graphics.h"
#include "help/help.h"
#include "host/clock.h"
#include "host/console.h"
#include "host/machine.h"
#include "input/input.h"
#include "link/acq.h"
#include "link/counter.h"
#include "link/serial.h"
#include "link/tick.h"
#include "menu/menu.h"
#include "rundata/rundata.h"
#include "screen/board.h"
#include "screen/vga.h"
#include "state/acq_state.h"
#include "window/win.h"

int video_mode = 0;
int screen_max_x = 0, screen_max_y = 0;

namespace {

// The loop's own flags.
struct LoopFlags {
    bool digit_images_pending = true;
    bool reset_lamp_pending = false;
    bool quit = false;
};

// Esc, File Exit or the window's close button: unsaved runs are offered for saving first; a
// cancelled question or a failed save stays.
void exit_path(LoopFlags& loop) {
    if (!acq.run_file) {
        loop.quit = true;
        return;
    }
    switch (ask_save_runs()) {
    case 0: loop.quit = true; break; // No: the runs were discarded
    case 1: loop.quit = save_runs() == 1; break;
    default: break; // cancelled: nothing changes
    }
}

// File New: the runs are offered for saving, then the series starts afresh. A cancelled
// question or a failed save does nothing.
void new_action() {
    if (acq.run_file) {
        const int answer = ask_save_runs();
        if (answer < 0 || (answer == 1 && !save_runs())) return;
    }
    clear_run_rows();
    counter_command(CMD_RESET, 0);
    acq_refresh();
    acq.remaining_runs = series_runs();
    acq.runs_done = 0;
    if ((acq.view_mode == 2 || acq.view_mode == 3) && acq_views.draw_run_table) {
        acq_views.draw_run_table();
        acq_views.show_remaining_runs();
    }
    redraw_analysis_view();
    show_runs();
}

} // namespace

void voltage_ramp(bool on) {
    if (on) {
        acq.ramp_on = true;
        acq.remaining_runs = ramp_runs(acq.high_voltage);
    } else if (acq.ramp_on) {
        acq.ramp_on = false;
        acq.remaining_runs = 0;
    } else {
        show_voltage();
        return;
    }
    if ((acq.view_mode == 2 || acq.view_mode == 3) && acq_views.show_remaining_runs)
        acq_views.show_remaining_runs();
    show_voltage();
}

namespace {

void dispatch(int event, LoopFlags& loop) {
    switch (event) {
    case 27: exit_path(loop); break;
    case 99:
    case 302:
        counter_command(CMD_COUNT, 0);
        acq.counter_status = 0;
        update_status_lamps();
        break;
    case 115:
    case 287:
        counter_command(CMD_STOP, 0);
        acq.counter_status = 1;
        acq.stop_by_user = true;
        update_status_lamps();
        // Stop on a stopped counter ends no count: the flag would swallow the next run.
        if (!acq.count_ended) acq.stop_by_user = false;
        break;
    case 114:
    case 275:
        if (acq.counter_status != 1) break;
        counter_command(CMD_RESET, 0);
        draw_status_values();
        show_status_lamps(2);
        acq_refresh();
        loop.reset_lamp_pending = true;
        break;
    case 331:
    case 333:
        if (acq.view_mode == 1) step_meter_scale(event);
        break;
    case 4002: new_action(); break;
    case 4008: save_runs(); break;
    case 4014: print_runs(); break;
    case 4106: voltage_ramp(true); break;
    case 4108: voltage_ramp(false); break;
    case 4110:
        serial_relink();
        read_counter_settings();
        acq_refresh();
        break;
    case 4202: preset_time_dialog(); break;
    case 4204: preset_counts_dialog(); break;
    case 4206: number_of_runs_dialog(); break;
    case 4207: pause_time_dialog(); break;
    case 4208: high_voltage_dialog(); break;
    case 4210: alarm_rate_dialog(); break;
    case 4212: counter_command(CMD_DISPLAY_COUNTS, 0); break;
    case 4214: counter_command(CMD_DISPLAY_ELAPSED, 0); break;
    case 4216: counter_command(CMD_DISPLAY_CPS, 0); break;
    case 4218: counter_command(CMD_DISPLAY_CPM, 0); break;
    case 4220: counter_command(CMD_DISPLAY_ALARM, 0); break;
    case 4222: counter_command(CMD_DISPLAY_HV, 0); break;
    case 4224: counter_command(CMD_DISPLAY_OFF, 0); break;
    case 4302:
    case 4304:
    case 4306:
        if (event == 4304) acq.rate_unit = 0;
        if (event == 4306) acq.rate_unit = 1;
        show_digital_view(loop.digit_images_pending, event == 4302 ? 3 : 2);
        mouse_show();
        loop.digit_images_pending = false;
        break;
    case 4308:
    case 4310:
        acq.rate_unit = event == 4308 ? 0 : 1;
        analog_view();
        break;
    case 4312:
        show_plot_view();
        mouse_show();
        break;
    case 4314:
        show_statistics_view();
        mouse_show();
        break;
    case 5010: help_show("KV-910 Radiation Counter Help", "PLKRHELP", "Contents"); break;
    case 5020: help_show("KV-910 Radiation Counter Help", "PLKRHELP", "Help on Help"); break;
    case 5030: about_box(); break;
    default: break;
    }
}

} // namespace

StartOptions read_switches(const std::vector<std::string>& args) {
    StartOptions opt;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i].empty()) continue;
        switch (std::tolower(static_cast<unsigned char>(args[i][0]))) {
        case 'e': opt.driver = GR_EGA, opt.mode = GR_EGA_HI; break;
        case 'v': opt.driver = GR_VGA, opt.mode = GR_VGA_HI; break;
        case 'g': opt.driver = GR_EGAMONO, opt.mode = GR_EGAMONO_HI; break;
        case 'm': opt.colour_scheme = 0; break;
        default: break;
        }
    }
    return opt;
}

void graphics_start(StartOptions& opt) {
    if (registerbgidriver(&gr_egavga_driver) < 0) {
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
    if (opt.driver == GR_EGAMONO) {
        opt.colour_scheme = 0;
        video_mode = 15;
    } else {
        video_mode = video_mode_get();
    }
    screen_max_x = getmaxx();
    screen_max_y = getmaxy();
    if (registerfarbgifont(&gr_large_font) < 0) {
        host_console_write(" Error registering LARGE font.\n");
        host_exit(1);
    }
    tick_install();
}

int pelkora_main(const std::vector<std::string>& args) {
    StartOptions opt = read_switches(args);
    save_timer_vector();
    graphics_start(opt);
    display_board_init();
    win_init();
    button_init();
    views_init();
    screen_hooks_install();
    popup_reset();        // a session starts with no box open
    status_lamps_reset(); // and no lamp state seen, so the counter's first state is taken
    scheme_choose(opt.colour_scheme);
    counter_set_notice_attr(scheme.alert_attr, scheme.label_attr);
    layout_compute(video_mode, screen_max_x, screen_max_y);
    mouse_show();
    frame_thick(layout.background.left, layout.background.top, layout.background.right,
                layout.background.bottom, scheme.screen_frame, scheme.screen_fill);
    frame_double(layout.display_frame.left, layout.display_frame.top, layout.display_frame.right,
                 layout.display_frame.bottom, scheme.display_frame, 8);
    // One session records in a directory: a second would move the first one's run data file
    // aside and save the first one's runs as its own.
    if (!run_dir_lock()) {
        std::fprintf(stderr, "pelkora: %s\n", RUN_DIR_LOCKED);
        error_window(RUN_DIR_LOCKED);
        fatal_exit(255);
    }

    menu_use_table(host_config().menu_file.empty() ? 1 : 0, menu_builtin, menu_builtin_lines);
    menu_set_margin(1);
    menu_set_normal_bg(scheme.menu_normal_bg);
    menu_set_normal_fg(scheme.menu_normal_fg);
    menu_set_hot_bg(scheme.menu_hot_bg);
    menu_set_hot_fg(scheme.menu_hot_fg);
    menu_set_highlight_bg(scheme.menu_highlight_bg);
    menu_set_highlight_fg(scheme.menu_highlight_fg);
    menu_poll(MENU_LOAD);
    about_box();
    serial_set_port_dialog(com_port_dialog);
    serial_setup();
    reset_acquisition_state();
    reset_counter_values();
    counter_command(CMD_STARTUP, 0);
    read_counter_settings();
    draw_main_controls();
    counter_command(CMD_DISPLAY_COUNTS, 0);

    LoopFlags loop;
    while (!loop.quit) {
        acq_poll();
        if (loop.reset_lamp_pending) {
            show_status_lamps(1);
            loop.reset_lamp_pending = false;
        }
        dispatch(button_poll(menu_poll(MENU_POLL)), loop);
        if (!loop.quit && window_closed()) exit_path(loop);
    }

    remove_main_controls();
    restore_timer_vector();
    video_mode_set(3);
    return 3;
}
