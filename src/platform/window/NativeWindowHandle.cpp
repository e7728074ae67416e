/*
 * Asks SDL for the window's system information and returns its X11 id, or 0.
 */
#include "platform/window/NativeWindowHandle.h"

#include "platform/window/GameWindow.h"

#include <SDL.h>
#include <SDL_syswm.h>

uint64_t nativeWindowHandle(const GameWindow& window) {
    if (window.sdlWindow() == nullptr)
        return 0;
    SDL_SysWMinfo info;
    // SDL reads this version to check the struct's layout, so it is set first.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window.sdlWindow(), &info) != SDL_TRUE)
        return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11)
        return static_cast<uint64_t>(info.info.x11.window);
#endif
    return 0;
}
