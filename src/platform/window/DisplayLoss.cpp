#include "platform/window/DisplayLoss.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

#include <unistd.h>

#include <atomic>
#include <thread>
#include <utility>

namespace {

std::function<void()>& lostHandler() {
    static std::function<void()> handler;
    return handler;
}

std::atomic<bool> lost{false};
std::atomic<bool> ending{false};
std::thread::id mainThread;

#if defined(SDL_VIDEO_DRIVER_X11)
Display* watchedDisplay = nullptr;

int onBrokenConnection(Display*) {
    endForLostDisplay();
}

void onBrokenConnectionExit(Display*, void*) {
    endForLostDisplay();
}
#endif

} // namespace

void setDisplayLostHandler(std::function<void()> handler) {
    lostHandler() = std::move(handler);
}

bool displayLost() {
    return lost.load();
}

void watchDisplayConnection() {
    mainThread = std::this_thread::get_id();
#if defined(SDL_VIDEO_DRIVER_X11)
    XSetIOErrorHandler(&onBrokenConnection);
#endif
}

void watchWindowDisplay(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11 || info.info.x11.display == nullptr ||
        info.info.x11.display == watchedDisplay) {
        return;
    }
    watchedDisplay = info.info.x11.display;
    XSetIOErrorExitHandler(watchedDisplay, &onBrokenConnectionExit, nullptr);
#else
    (void)window;
#endif
}

void endForLostDisplay() {
    lost.store(true);
    if (std::this_thread::get_id() != mainThread) {
        // The main thread ends the program when its next call on the display finds the loss.
        for (;;) {
            ::pause();
        }
    }
    // Lost again while the program's handler runs (another connection, or the handler reached
    // the display after all): nothing more can be done in order.
    if (!ending.exchange(true) && lostHandler()) {
        lostHandler()();
    }
    ::_exit(displayLostExitCode);
}
