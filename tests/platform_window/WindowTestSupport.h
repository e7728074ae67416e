/*
 * Runs window tests without a screen: setup creates one window whose procedure logs its calls, and
 * the push helpers feed hand-made SDL events into SDL's queue. A test pushes events and takes the
 * resulting messages with drain or inputMessages, while calls that reach the procedure land in the
 * log. The push helpers read the window's id, so they need the window that setup has created.
 */
#pragma once

#include "platform/window/GameWindow.h"
#include "platform/window/Keyboard.h"
#include "platform/window/MessagePump.h"
#include "platform/window/WindowSystem.h"

#include "support/ScopedEnv.h"
#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>
struct ProcedureCall {
    GameWindow* window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

// A window on the window system's screenless driver, with a procedure that records every
// message and then behaves as the game's does for the closing messages.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(initWindowSystem()) << SDL_GetError();
        window =
            GameWindow::create("Brasswick", GAME_WINDOW_STYLE, 10, 20, 640, 360,
                               [this](GameWindow* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
                                   // Logged before the branch, so WM_DESTROY is recorded too
                                   // although it never reaches defWindowProc.
                                   calls.push_back(ProcedureCall{w, message, wParam, lParam});
                                   if (message == WM_DESTROY) {
                                       postQuitMessage(0);
                                       // The explicit type keeps both return statements at one
                                       // type, as the lambda's deduced return type requires; a
                                       // bare 0 would be an int.
                                       return intptr_t{0};
                                   }
                                   return defWindowProc(w, message, wParam, lParam);
                               });
        ASSERT_NE(window, nullptr) << SDL_GetError();
        // Window creation can leave messages queued and calls logged; both are dropped so that a
        // test sees only what it causes itself.
        drain();
        calls.clear();
        resetInputState();
    }

    void TearDown() override {
        // The procedure writes to calls, which is declared after window and would be destroyed
        // before it; resetting here ends the window while the log still exists.
        window.reset();
        shutdownWindowSystem();
    }

    // Takes every queued message off without handling it.
    std::vector<WindowMessage> drain() {
        std::vector<WindowMessage> messages;
        WindowMessage message;
        while (peekMessage(message))
            messages.push_back(message);
        return messages;
    }

    // Empties the whole queue, so messages of other kinds are lost and a second call returns only
    // what came in between.
    std::vector<WindowMessage> inputMessages() {
        std::vector<WindowMessage> result;
        for (const WindowMessage& m : drain())
            if (m.message == WM_INPUT)
                result.push_back(m);
        return result;
    }

    // A windowId of 0 stands for the fixture's own window; pass another id to imitate an event for
    // a different one.
    void pushWindowEvent(SDL_WindowEventID id, int32_t data1 = 0, int32_t data2 = 0, uint32_t windowId = 0) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = static_cast<Uint8>(id);
        event.window.windowID = windowId != 0 ? windowId : window->windowId();
        event.window.data1 = data1;
        event.window.data2 = data2;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }

    void focus() {
        pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
        drain();
    }

    void pushKey(bool down, SDL_Scancode scancode, SDL_Keycode key, uint16_t mod = KMOD_NONE,
                 bool repeat = false) {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = window->windowId();
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat ? 1 : 0;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = key;
        event.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }

    void pushText(const char* utf8) {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = window->windowId();
        // At most 31 bytes go into SDL2's 32-byte buffer; longer text is cut, even inside a
        // multi-byte character, and shorter text is padded with zeros.
        std::strncpy(event.text.text, utf8, sizeof(event.text.text) - 1);
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }

    void pushMotion(int32_t xrel, int32_t yrel, int32_t x = 100, int32_t y = 100) {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = window->windowId();
        event.motion.x = x;
        event.motion.y = y;
        event.motion.xrel = xrel;
        event.motion.yrel = yrel;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }

    void pushButton(bool down, uint8_t button, int32_t x = 0, int32_t y = 0) {
        SDL_Event event{};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.windowID = window->windowId();
        event.button.button = button;
        event.button.x = x;
        event.button.y = y;
        event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }

    // Whole steps and precise amounts are passed separately, so y 0 with preciseY 0.5 describes
    // part of a step.
    void pushWheel(int32_t x, int32_t y, float preciseX, float preciseY,
                   uint32_t direction = SDL_MOUSEWHEEL_NORMAL) {
        SDL_Event event{};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.windowID = window->windowId();
        event.wheel.x = x;
        event.wheel.y = y;
        event.wheel.preciseX = preciseX;
        event.wheel.preciseY = preciseY;
        event.wheel.direction = direction;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }

    // Set while the fixture is constructed, so it is in place before SetUp starts the window
    // system.
    ScopedEnv videoDriver{"SDL_VIDEODRIVER", "dummy"};
    std::unique_ptr<GameWindow> window;
    std::vector<ProcedureCall> calls;
};
