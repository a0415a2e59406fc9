// What the SDL window back end asks of the window system beyond SDL itself.
#pragma once

struct SDL_Window;

// The connection to the window system behind an SDL window (the X11 display), or nullptr when
// the video driver has none that can be waited on with others (offscreen, Wayland).
void* display_sdl_connection(SDL_Window* window);
// The descriptor the window's events arrive on.
int display_sdl_event_fd(void* connection);
// Events already read from the connection (while presenting, say) that SDL has not taken yet.
bool display_sdl_events_read(void* connection);
