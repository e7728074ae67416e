#include "platform/window/WindowSystem.h"

#include "platform/window/DisplayLoss.h"
#include "platform/window/GameWindow.h"
#include "platform/window/Keyboard.h"
#include "platform/window/MessagePump.h"

#include <SDL.h>

#include <signal.h>

#include <atomic>

namespace {
int initCount = 0;

// A hang-up (the terminal closed) ends the game as SIGTERM does, whose handler the window system
// has: the message pump turns it into the game window's WM_CLOSE.
volatile sig_atomic_t hangUpPending = 0;
std::atomic<bool> hungUp{false};
struct sigaction beforeHangUp {};

void onHangUp(int) {
    hangUpPending = 1;
}

void catchHangUp() {
    struct sigaction action {};
    action.sa_handler = &onHangUp;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &action, &beforeHangUp);
}

void releaseHangUp() {
    sigaction(SIGHUP, &beforeHangUp, nullptr);
}
} // namespace

bool initWindowSystem() {
    if (initCount == 0) {
        // The window procedure decides what closing the game window does.
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        // The display options minimise a full-screen window that loses the focus themselves.
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
            return false;
        // The display's connection is open now: its loss ends the program in order.
        watchDisplayConnection();
        catchHangUp();
        // Key presses carry the text they type.
        SDL_StartTextInput();
    }
    ++initCount;
    return true;
}

void shutdownWindowSystem() {
    if (initCount == 0)
        return;
    if (--initCount > 0)
        return;
    discardAllMessages();
    resetInputState();
    SDL_StopTextInput();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    releaseHangUp();
}

bool takeHangUp() {
    if (hangUpPending == 0)
        return false;
    hangUpPending = 0;
    hungUp.store(true);
    return true;
}

bool hangUpReceived() {
    return hungUp.load();
}

bool windowSystemRunning() {
    return initCount > 0;
}

Size screenSize() {
    if (!windowSystemRunning())
        return Size{};
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) != 0)
        return Size{};
    return Size{mode.w, mode.h};
}

GameWindow* getFocus() {
    return GameWindow::focusedWindow();
}

GameWindow* getActiveWindow() {
    return GameWindow::focusedWindow();
}

GameWindow* getForegroundWindow() {
    return GameWindow::focusedWindow();
}

GameWindow* setActiveWindow(GameWindow* window) {
    GameWindow* previous = GameWindow::focusedWindow();
    if (window != nullptr && window->isWindow())
        SDL_RaiseWindow(window->sdlWindow());
    return previous;
}
