// The X11 connection behind an SDL window, kept apart because the window system's own header
// brings names that clash with the rest of the window back end.
#include "host/display_sdl_wait.h"

#include <SDL.h>
#include <SDL_syswm.h>

int display_sdl_event_fd(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
        return ConnectionNumber(info.info.x11.display);
#else
    (void)window;
#endif
    return -1;
}
