// The dialogs of the Presets menu and the About box. Each runs its own loop and returns to
// the command loop when closed; the main screen's buttons are suspended meanwhile.
#pragma once

void preset_time_dialog();    // Presets > Preset Time
void preset_counts_dialog();  // Presets > Preset Counts
void number_of_runs_dialog(); // Presets > Preset Runs
void pause_time_dialog();     // Presets > Set Pause Time
void high_voltage_dialog();   // Presets > High Voltage
void alarm_rate_dialog();     // Presets > Rate Alarm
void about_box();             // Help > About, and once at start-up

constexpr int PRESET_RUNS_MAX = 32767;   // the most runs a series can have (a signed 16-bit count)
int parse_preset_runs(const char* text); // leading digits, held at PRESET_RUNS_MAX; none gives 0

void com_port_dialog(); // the COM port choice when more than one port answered the probe
