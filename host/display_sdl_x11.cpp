// The X11 connection behind an SDL window, kept apart because the window system's own header
// brings names that clash with the rest of the window back end. Only Xlib's macros are used:
// the program does not link the X library itself.
#include "host/display_sdl_wait.h"

#include <SDL.h>
#include <SDL_syswm.h>

void* display_sdl_connection(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
        return info.info.x11.display;
#else
    (void)window;
#endif
    return nullptr;
}

int display_sdl_event_fd(void* connection) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (connection) return ConnectionNumber(static_cast<Display*>(connection));
#else
    (void)connection;
#endif
    return -1;
}

bool display_sdl_events_read(void* connection) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (connection) return QLength(static_cast<Display*>(connection)) > 0;
#else
    (void)connection;
#endif
    return false;
}
