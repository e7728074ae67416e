#include "platform/window/Cursor.h"

#include "platform/window/WindowSystem.h"

#include <SDL.h>

void setCursorVisible(bool visible) {
    if (windowSystemRunning())
        SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

bool cursorVisible() {
    return windowSystemRunning() && SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
}

Point getCursorPos() {
    int x = 0, y = 0;
    if (!windowSystemRunning())
        return Point{};
    if (SDL_Window* focus = SDL_GetMouseFocus()) {
        // The window system knows the position within the window under the cursor exactly.
        int windowX = 0, windowY = 0;
        SDL_GetMouseState(&x, &y);
        SDL_GetWindowPosition(focus, &windowX, &windowY);
        return Point{x + windowX, y + windowY};
    }
    SDL_GetGlobalMouseState(&x, &y);
    return Point{x, y};
}
