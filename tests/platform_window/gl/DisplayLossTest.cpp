// A display that goes away under a shown window: the next call on it (the message pump's) runs
// the program's handler on the main thread and the process ends with displayLostExitCode,
// without Xlib's exit(). Also when another library has put a handler of its own, which returns,
// in place of ours: the exit handler of the window's connection takes the same path. Each case
// runs in a child process on an X server of its own, which the child ends.
#include "platform/window/DisplayLoss.h"
#include "platform/window/GameWindow.h"
#include "platform/window/MessagePump.h"
#include "platform/window/WindowSystem.h"

#include "support/XvfbDisplay.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

// Xlib's setter of the process's handler of a broken connection, declared here: the X11 headers'
// macros (None, Bool, Status ...) break the test framework's headers.
extern "C" {
struct _XDisplay;
using BrokenConnectionHandler = int (*)(_XDisplay*);
BrokenConnectionHandler XSetIOErrorHandler(BrokenConnectionHandler handler);
}

namespace {

int returningHandler(_XDisplay*) {
    std::fprintf(stderr, "the other library's handler returned\n");
    return 0;
}

// Shows a window on a server of its own, ends the server and pumps the window's messages until
// the loss ends the process; exits with 4 if it never does.
void loseTheDisplay(bool otherHandler) {
    std::optional<XvfbDisplay> server;
    server.emplace();
    if (!server->error().empty()) {
        std::fprintf(stderr, "%s\n", server->error().c_str());
        std::_Exit(3);
    }
    const std::thread::id mainThread = std::this_thread::get_id();
    if (!initWindowSystem()) {
        std::fprintf(stderr, "no window system: %s\n", SDL_GetError());
        std::_Exit(3);
    }
    auto window = GameWindow::create("Brasswick", GAME_WINDOW_STYLE, 0, 0, 320, 240, nullptr);
    if (!window) {
        std::_Exit(3);
    }
    window->showWindow(SW_SHOWNORMAL);
    pumpMessages(nullptr);
    setDisplayLostHandler([mainThread] {
        std::fprintf(stderr, "the program's handler ran%s%s\n", displayLost() ? ", the display lost" : "",
                     std::this_thread::get_id() == mainThread ? ", on the main thread" : "");
    });
    if (otherHandler) {
        XSetIOErrorHandler(&returningHandler);
    }
    server.reset();
    for (int i = 0; i < 3000; ++i) {
        pumpMessages(nullptr);
        SDL_Delay(10);
    }
    std::fprintf(stderr, "the loss went unnoticed\n");
    std::_Exit(4);
}

class DisplayLossTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        if (driver != nullptr && *driver != '\0' && std::string(driver) != "x11")
            GTEST_SKIP() << "window system driver " << driver;
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(DisplayLossTest, TheNextCallOnALostDisplayRunsTheHandlerAndEndsTheProcess) {
    EXPECT_EXIT(loseTheDisplay(false), ::testing::ExitedWithCode(displayLostExitCode),
                "the program's handler ran, the display lost, on the main thread");
}

TEST_F(DisplayLossTest, AnotherLibrarysReturningHandlerStillEndsThroughTheProgramsHandler) {
    EXPECT_EXIT(
        loseTheDisplay(true), ::testing::ExitedWithCode(displayLostExitCode),
        "the other library's handler returned\nthe program's handler ran, the display lost, on the main "
        "thread");
}

} // namespace
