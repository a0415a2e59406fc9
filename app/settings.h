// Reading the counter's settings and values back into the acquisition state: at start-up,
// after Serial ReLink and after the Preset Time and Preset Counts dialogs.
#pragma once

// Queries high voltage, preset time, elapsed time, preset counts, alarm point, count and both
// rates, in this order; a failed query leaves its variable as it was.
void read_counter_settings();
