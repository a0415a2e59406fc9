// Choosing the colour scheme and computing the screen layout (their records are in
// state/layout.h), and the framed rectangles the screens are drawn with.
#pragma once
#include <cstdint>

#include "state/layout.h"

void scheme_choose(int colour_scheme_flag); // 1 colour, 0 monochrome

void layout_compute(int video_mode, int max_x, int max_y); // after graphics start-up

// Filled rectangles with a one-pixel frame, a two-pixel frame, or two frames a pixel apart.
void frame_single(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t frame,
                  uint8_t fill);
void frame_thick(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t frame,
                 uint8_t fill);
void frame_double(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t frame,
                  uint8_t fill);
