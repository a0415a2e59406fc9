// The analog rate meter: an elliptical scale with six ranges per unit, a thick needle and the
// unit with its range multiplier. The geometry is computed once per drawing, so a needle move
// is two line draws.
#pragma once
#include <cstdint>

struct MeterPoint {
    int16_t x, y;
};

constexpr int METER_POINTS = 121;

// Written by draw_meter and the needle and range operations.
struct MeterState {
    int16_t meter_span = 100; // degrees: 100 for counts per second, 120 for counts per minute
    int16_t start_angle = 40, end_angle = 140;
    MeterPoint root[METER_POINTS], tip[METER_POINTS], anchor[METER_POINTS];
    int16_t meter_scale = 0;     // range 0..5
    int16_t needle_position = 0; // 0..span, 0 at the zero (left) end
};
extern MeterState meter;

int32_t meter_full_scale(int unit, int scale);                     // unit 0 CPS, 1 CPM
int meter_multiplier(int unit, int scale);                         // 0 for none
void meter_label(int unit, int scale, int n, char* out, int size); // label n from the left

void draw_meter();               // the whole meter for rate_unit; view_mode VIEW_METER
void update_meter(int32_t rate); // moves the needle, stepping the range up when needed
void step_meter_scale(int key);  // KEY_RIGHT up, KEY_LEFT down
void draw_scale_labels();
void draw_meter_unit(int unit, int multiplier);
