// What the SDL window back end asks of the window system beyond SDL itself.
#pragma once

struct SDL_Window;

// The descriptor the window's events arrive on (the X11 connection), or -1 when the video
// driver has none that can be waited on with others (offscreen, Wayland).
int display_sdl_event_fd(SDL_Window* window);
