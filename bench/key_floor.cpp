// The least a window can do to answer a key, the floor of the key-to-screen benchmark: a bare
// SDL2 window that waits on its events and, on Alt+F, fills the rectangle a pull-down covers
// and shows it; Esc paints the rectangle back. Nothing else runs in it.
//
//   bench_key_floor TITLE W H X Y RW RH BACKGROUND EDGE MENU
//
// The colours are 0xRRGGBB: the background everywhere, the edge in the left column (seen
// from outside as "the window is up"), the menu in the rectangle while it is open.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

namespace {

Uint32 colour(SDL_Surface* s, unsigned long rgb) {
    return SDL_MapRGB(s->format, Uint8(rgb >> 16), Uint8(rgb >> 8), Uint8(rgb));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 11) {
        std::fprintf(stderr, "usage: bench_key_floor TITLE W H X Y RW RH BACKGROUND EDGE MENU\n");
        return 2;
    }
    const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
    SDL_Rect menu{std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7])};
    const unsigned long background = std::strtoul(argv[8], nullptr, 0),
                        edge = std::strtoul(argv[9], nullptr, 0),
                        open = std::strtoul(argv[10], nullptr, 0);
    // The window's surface goes to the X server as it is, not through a GL texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bench_key_floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window =
        SDL_CreateWindow(argv[1], SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, 0);
    SDL_Surface* s = window ? SDL_GetWindowSurface(window) : nullptr;
    if (!s) {
        std::fprintf(stderr, "bench_key_floor: %s\n", SDL_GetError());
        return 1;
    }
    auto paint_all = [&] {
        SDL_FillRect(s, nullptr, colour(s, background));
        SDL_Rect left{0, 0, 1, h};
        SDL_FillRect(s, &left, colour(s, edge));
        SDL_UpdateWindowSurface(window);
    };
    paint_all();
    SDL_Event e;
    while (SDL_WaitEvent(&e) && e.type != SDL_QUIT) {
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) paint_all();
        if (e.type != SDL_KEYDOWN) continue;
        const bool opens = e.key.keysym.sym == SDLK_f && (e.key.keysym.mod & KMOD_ALT);
        if (!opens && e.key.keysym.sym != SDLK_ESCAPE) continue;
        SDL_FillRect(s, &menu, colour(s, opens ? open : background));
        SDL_UpdateWindowSurfaceRects(window, &menu, 1);
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
