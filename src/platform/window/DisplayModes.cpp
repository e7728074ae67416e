#include "platform/window/DisplayModes.h"

#include "platform/window/GameWindow.h"
#include "platform/window/WindowSystem.h"

#include <SDL.h>

namespace {

DisplayMode fromSdl(const SDL_DisplayMode& sdlMode) {
    DisplayMode mode;
    mode.bitsPerPel = SDL_BYTESPERPIXEL(sdlMode.format) * 8;
    mode.pelsWidth = static_cast<uint32_t>(sdlMode.w);
    mode.pelsHeight = static_cast<uint32_t>(sdlMode.h);
    mode.displayFrequency = static_cast<uint32_t>(sdlMode.refresh_rate);
    mode.pixelFormat = sdlMode.format;
    return mode;
}

// The screen's own record of the mode; false when it does not offer it.
bool findOffered(const DisplayMode& wanted, SDL_DisplayMode& found) {
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode candidate;
        if (SDL_GetDisplayMode(0, i, &candidate) != 0)
            continue;
        if (static_cast<uint32_t>(candidate.w) == wanted.pelsWidth &&
            static_cast<uint32_t>(candidate.h) == wanted.pelsHeight &&
            static_cast<uint32_t>(candidate.refresh_rate) == wanted.displayFrequency &&
            (wanted.pixelFormat == 0 || candidate.format == wanted.pixelFormat)) {
            found = candidate;
            return true;
        }
    }
    return false;
}

} // namespace

bool enumDisplaySettings(int modeNumber, DisplayMode& mode) {
    if (!windowSystemRunning())
        return false;
    SDL_DisplayMode sdlMode;
    if (modeNumber == ENUM_CURRENT_SETTINGS) {
        if (SDL_GetCurrentDisplayMode(0, &sdlMode) != 0)
            return false;
    } else if (modeNumber < 0 || modeNumber >= SDL_GetNumDisplayModes(0) ||
               SDL_GetDisplayMode(0, modeNumber, &sdlMode) != 0) {
        return false;
    }
    mode = fromSdl(sdlMode);
    return true;
}

int changeDisplaySettings(const DisplayMode* mode, uint32_t flags) {
    if (!windowSystemRunning())
        return DISP_CHANGE_FAILED;
    GameWindow* window = GameWindow::firstWindow();
    if (mode == nullptr) {
        if (window == nullptr || !window->isFullscreen())
            return DISP_CHANGE_SUCCESSFUL;
        if (SDL_SetWindowFullscreen(window->sdlWindow(), 0) != 0)
            return DISP_CHANGE_FAILED;
        window->reapplyStyle();
        return DISP_CHANGE_SUCCESSFUL;
    }
    SDL_DisplayMode offered;
    if (!findOffered(*mode, offered))
        return DISP_CHANGE_BADMODE;
    if (flags & CDS_TEST)
        return DISP_CHANGE_SUCCESSFUL;
    if (window == nullptr)
        return DISP_CHANGE_FAILED;
    if (SDL_SetWindowDisplayMode(window->sdlWindow(), &offered) != 0)
        return DISP_CHANGE_FAILED;
    if (!window->isFullscreen() && SDL_SetWindowFullscreen(window->sdlWindow(), SDL_WINDOW_FULLSCREEN) != 0)
        return DISP_CHANGE_FAILED;
    return DISP_CHANGE_SUCCESSFUL;
}
