// Start-up in its fixed order, the command loop and the way out.
#include "app/startup.h"
#include "screen/fatal.h"

#include <cctype>
#include <cstdio>

#include "app/dialogs.h"
#include "app/error_window.h"
#include "app/mainscreen.h"
#include "app/settings.h"
#include "controls/button.h"
#include "graphics/graphics.h"
#include "help/help.h"
#include "host/clock.h"
#include "host/console.h"
#include "host/machine.h"
#include "host/video.h"
#include "input/input.h"
#include "link/acq.h"
#include "link/counter.h"
#include "link/serial.h"
#include "link/series.h"
#include "link/tick.h"
#include "menu/menu.h"
#include "rundata/rates.h"
#include "rundata/rundata.h"
#include "screen/board.h"
#include "screen/vga.h"
#include "state/acq_state.h"
#include "state/events.h"
#include "state/layout.h"
#include "state/scheme.h"
#include "views/meter.h"
#include "views/plotviews.h"
#include "views/rateview.h"
#include "views/views.h"
#include "window/win.h"

int video_mode = 0;
int screen_max_x = 0, screen_max_y = 0;

namespace {

constexpr const char* HELP_TITLE = "KV-910 Radiation Counter Help";

// The loop's own flags.
struct LoopFlags {
    bool digit_images_pending = true;
    // A reset sets this and the next pass clears it after acq_poll, so lamp state 2 stays up until
    // then before state 1 replaces it.
    bool reset_lamp_pending = false;
    bool quit = false;
};

constexpr const char* ASK_STOP_TO_LEAVE = "A count is running. Stop it and leave?";

// Whether the operator stops the count to leave: Yes. No, Esc and the window's close button
// keep it counting; Enter alone answers nothing, so no stray key ends a count.
bool ask_stop_to_leave() {
    popup_box(18, 4, 44, 7, ASK_STOP_TO_LEAVE, 1);
    button_focus(FOCUS_RESET, 0);
    buttons_suspend();
    const int yes = button_create("^Yes", 26, 8, 78, layout.button_h, 'y', KEY_ALT_Y);
    const int no = button_create("^No", 44, 8, 78, layout.button_h, 'n', KEY_ALT_N);
    int code;
    do {
        mouse_cursor(MC_TRACK);
        code = button_poll(key_read());
        if (window_closed()) code = 'n';
    } while (code != 'y' && code != 'n' && code != KEY_ESC);
    button_remove(yes);
    button_remove(no);
    buttons_resume();
    popup_box(18, 4, 44, 7, "", 0);
    return code == 'y';
}

// Esc, File Exit or the window's close button: a running count is stopped only when the
// operator says so, and unsaved runs (rows the disk refused too) are offered for saving; a
// cancelled question or a failed save stays.
void exit_path(LoopFlags& loop) {
    // With the link down the program can neither stop the counter nor read its count: there is
    // nothing to ask.
    if (acq.counter_status == 0 && !acq.link_disabled) {
        if (!ask_stop_to_leave()) return;
        series_leave();
    }
    if (!runs_unsaved()) {
        loop.quit = true;
        return;
    }
    switch (ask_save_runs()) {
    case 0: loop.quit = true; break;                                // No: the runs were discarded
    case 1: loop.quit = save_runs() == 1 && !runs_unsaved(); break; // a run may still wait
    default: break;                                                 // cancelled: nothing changes
    }
}

// File New: the runs are offered for saving, then the series starts afresh. A cancelled
// question or a failed save does nothing.
void new_action() {
    if (runs_unsaved()) {
        const int answer = ask_save_runs();
        // A run still waiting for ReLink after the save would be lost to the new series.
        if (answer < 0 || (answer == 1 && (!save_runs() || runs_unsaved()))) return;
    }
    series_new();
    if (view_is_digital(acq.view_mode) && acq_views.draw_run_table) {
        acq_views.draw_run_table();
        acq_views.show_remaining_runs();
    }
    redraw_analysis_view();
    show_runs();
}

// Presets > KV910 Display: what the counter's own display shows.
constexpr struct {
    int16_t event;
    uint8_t command;
} COUNTER_DISPLAYS[] = {
    {MENU_SHOW_COUNTS, CMD_DISPLAY_COUNTS}, {MENU_SHOW_ELAPSED, CMD_DISPLAY_ELAPSED},
    {MENU_SHOW_CPS, CMD_DISPLAY_CPS},       {MENU_SHOW_CPM, CMD_DISPLAY_CPM},
    {MENU_SHOW_ALARM, CMD_DISPLAY_ALARM},   {MENU_SHOW_HV, CMD_DISPLAY_HV},
    {MENU_SHOW_OFF, CMD_DISPLAY_OFF},
};

// The main screen's buttons and keys; false for an event that is none of them.
bool main_screen_event(int event, LoopFlags& loop) {
    switch (event) {
    case MENU_EXIT: exit_path(loop); return true;
    case EVENT_COUNT:
    case KEY_ALT_C: series_count(); return true;
    case EVENT_STOP:
    case KEY_ALT_S: series_stop(); return true;
    case EVENT_RESET:
    case KEY_ALT_R:
        if (!series_reset()) return true;
        draw_status_values();
        show_status_lamps(2);
        acq_refresh();
        loop.reset_lamp_pending = true;
        return true;
    case KEY_LEFT:
    case KEY_RIGHT:
        if (acq.view_mode == VIEW_METER) step_meter_scale(event);
        return true;
    default: return false;
    }
}

// The View menu; false for an event that is none of its commands.
bool view_event(int event, LoopFlags& loop) {
    switch (event) {
    case MENU_VIEW_COUNTS:
    case MENU_VIEW_DIGITAL_CPS:
    case MENU_VIEW_DIGITAL_CPM:
        if (event == MENU_VIEW_DIGITAL_CPS) acq.rate_unit = 0;
        if (event == MENU_VIEW_DIGITAL_CPM) acq.rate_unit = 1;
        show_digital_view(loop.digit_images_pending,
                          event == MENU_VIEW_COUNTS ? VIEW_DIGITAL_COUNT : VIEW_DIGITAL_RATE);
        mouse_show();
        loop.digit_images_pending = false;
        return true;
    case MENU_VIEW_ANALOG_CPS:
    case MENU_VIEW_ANALOG_CPM:
        acq.rate_unit = event == MENU_VIEW_ANALOG_CPS ? 0 : 1;
        analog_view();
        return true;
    case MENU_VIEW_PLOT:
        show_plot_view();
        mouse_show();
        return true;
    case MENU_VIEW_STATISTICS:
        show_statistics_view();
        mouse_show();
        return true;
    case MENU_VIEW_RATE:
        show_rate_view();
        mouse_show();
        return true;
    default: return false;
    }
}

// A key typed while the cycle's queries hold the wire is answered at once when all it does on
// the main screen is open a pull-down: the pull-down is drawn and the key left waiting, so the
// menu opens the same pull-down for real when the loop comes to read it. Written by the two
// functions below.
int16_t key_answered = KEY_NONE;

void answer_waiting_key() {
    const int16_t key = key_peek();
    if (key == key_answered) return;
    key_answered = key;
    if (menu_preview(key)) host_video_answer();
}

void withdraw_key_answer() {
    menu_preview_end();
    key_answered = KEY_NONE;
}

void dispatch(int event, LoopFlags& loop) {
    if (main_screen_event(event, loop) || view_event(event, loop)) return;
    for (const auto& d : COUNTER_DISPLAYS)
        if (event == d.event) counter_command(d.command, 0);
    switch (event) {
    case MENU_NEW: new_action(); break;
    case MENU_SAVE: save_runs(); break;
    case MENU_PRINT: print_runs(); break;
    case MENU_RAMP_ON: series_ramp(true); break;
    case MENU_RAMP_OFF: series_ramp(false); break;
    case MENU_RELINK:
        serial_relink();
        read_counter_settings();
        acq_refresh();
        serial_notices_show(); // a device found again says where
        series_relinked();
        break;
    case MENU_PRESET_TIME: preset_time_dialog(); break;
    case MENU_PRESET_COUNTS: preset_counts_dialog(); break;
    case MENU_PRESET_RUNS: number_of_runs_dialog(); break;
    case MENU_PAUSE_TIME: pause_time_dialog(); break;
    case MENU_HIGH_VOLTAGE: high_voltage_dialog(); break;
    case MENU_ALARM_RATE: alarm_rate_dialog(); break;
    case MENU_HELP_CONTENTS: help_show(HELP_TITLE, "PLKRHELP", "Contents"); break;
    case MENU_HELP_ON_HELP: help_show(HELP_TITLE, "PLKRHELP", "Help on Help"); break;
    case MENU_ABOUT: about_box(); break;
    default: break;
    }
}

} // namespace

// Switches are bare letters: "v" and "VGA" both select VGA, while "-v" starts with a dash and is
// ignored. Driver and colour scheme are separate fields, so "m" and "v" together give monochrome
// on VGA in either order.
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
    // initgraph writes the driver and mode it settled on back through these pointers. It gets
    // copies, so opt.driver still holds what was asked for when it is compared with GR_EGAMONO
    // below.
    int driver = opt.driver, mode = opt.mode;
    initgraph(&driver, &mode, "");
    // graphresult clears the error code as it returns it, so one result is kept for both the test
    // and the message.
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

void program_screen_init(int colour_scheme) {
    button_screen_init();
    views_init();
    main_screen_init();
    scheme_choose(colour_scheme);
    layout_compute(video_mode, screen_max_x, screen_max_y);
}

int pelkora_main(const std::vector<std::string>& args) {
    StartOptions opt = read_switches(args);
    save_timer_vector();
    graphics_start(opt);
    program_screen_init(opt.colour_scheme);
    counter_set_notice_attr(scheme.alert_attr, scheme.label_attr);
    mouse_show();
    frame_thick(layout.background.left, layout.background.top, layout.background.right,
                layout.background.bottom, scheme.screen_frame, scheme.screen_fill);
    frame_double(layout.display_frame.left, layout.display_frame.top, layout.display_frame.right,
                 layout.display_frame.bottom, scheme.display_frame, 8);
    // One session records in a directory: a second would move the first one's run data file
    // aside and save the first one's runs as its own.
    if (!run_dir_lock()) {
        std::fprintf(stderr, "pelkora: %s\n", run_dir_lock_message());
        error_window(run_dir_lock_message());
        fatal_exit(255);
    }
    if (!host_config().rate_log.empty()) rate_log_open(host_config().rate_log.c_str());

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
    // A named port that could not be opened, when no link error has said so: standard error
    // is out of sight for a desktop user.
    serial_notices_show();

    serial_set_input_answer({answer_waiting_key, withdraw_key_answer});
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
