/*
 * Feeds SDL events to the game window and checks the Windows-style messages that come out. A test
 * pushes events, then either reads the translated messages directly with drain, inputMessages or
 * peekMessage, or runs pumpMessages, which passes them to the window procedure and raw input to a
 * handler. The fixture records what the window procedure receives in calls. Focus is shared state
 * that decides how input is marked, so tests of foreground input call focus() before they push
 * anything. Closing, quitting and signals end in the same queue, and their order relative to other
 * messages is part of what is checked.
 */
#include "platform/window/Cursor.h"
#include "platform/window/VirtualKeys.h"

#include "WindowTestSupport.h"

#include <signal.h>

using MessagePumpTest = WindowTest;

namespace {

// Reduces messages to their ids, so one comparison checks their kind, number and order.
std::vector<uint32_t> messageIds(const std::vector<WindowMessage>& messages) {
    std::vector<uint32_t> ids;
    for (const WindowMessage& m : messages)
        ids.push_back(m.message);
    return ids;
}

} // namespace

TEST_F(MessagePumpTest, KeyPressCarriesItsCharacterAndReleaseHasNone) {
    focus();
    pushKey(true, SDL_SCANCODE_A, SDLK_a, KMOD_NUM);
    // The text event is separate from the key event in SDL, yet it makes no packet of its own: its
    // character is folded into the press before it, which leaves two messages for three events.
    pushText("a");
    pushKey(false, SDL_SCANCODE_A, SDLK_a, KMOD_NUM);
    auto messages = inputMessages();
    ASSERT_EQ(messages.size(), 2u);

    const WindowMessage& press = messages[0];
    EXPECT_EQ(press.window, window.get());
    EXPECT_EQ(press.wParam, RIM_INPUT);
    EXPECT_EQ(press.input.type, RIM_TYPEKEYBOARD);
    // The scan code of the A key. The release below carries the same one, so a reader can pair the
    // two.
    EXPECT_EQ(press.input.keyboard.makeCode, 0x1E);
    EXPECT_EQ(press.input.keyboard.flags, RI_KEY_MAKE);
    EXPECT_EQ(press.input.keyboard.vKey, 'A');
    EXPECT_EQ(press.input.keyboard.message, WM_KEYDOWN);
    EXPECT_EQ(press.input.keyboard.character, uint32_t('a'));

    const WindowMessage& release = messages[1];
    EXPECT_EQ(release.input.keyboard.makeCode, 0x1E);
    EXPECT_EQ(release.input.keyboard.flags, RI_KEY_BREAK);
    EXPECT_EQ(release.input.keyboard.message, WM_KEYUP);
    EXPECT_EQ(release.input.keyboard.character, 0u);
}

TEST_F(MessagePumpTest, KeyPacketsOfSpecialKeys) {
    // No text event is pushed for these rows, so the character column shows what a press has by
    // itself: 13, 8 and 27 for Enter, Backspace and Escape, and 3 for Ctrl+C, since C is the third
    // letter. Keypad 8 types nothing without its text event. Alt, keys pressed with Alt, and F10
    // come as WM_SYSKEYDOWN. Keypad 8 also shows the Num Lock modifier choosing between VK_NUMPAD8
    // and VK_UP while the make code stays 0x48.
    struct {
        SDL_Scancode scancode;
        SDL_Keycode key;
        uint16_t mod;
        uint16_t makeCode;
        uint16_t flags;
        uint16_t vKey;
        uint32_t message;
        uint32_t character;
    } cases[] = {
        {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, 0x2A, 0, VK_SHIFT, WM_KEYDOWN, 0},
        {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KMOD_RSHIFT, 0x36, 0, VK_SHIFT, WM_KEYDOWN, 0},
        {SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL, 0x1D, RI_KEY_E0, VK_CONTROL, WM_KEYDOWN, 0},
        {SDL_SCANCODE_UP, SDLK_UP, 0, 0x48, RI_KEY_E0, VK_UP, WM_KEYDOWN, 0},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NUM, 0x1C, RI_KEY_E0, VK_RETURN, WM_KEYDOWN, 13},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, 0, 0x1C, 0, VK_RETURN, WM_KEYDOWN, 13},
        {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, 0x0E, 0, VK_BACK, WM_KEYDOWN, 8},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, 0x01, 0, VK_ESCAPE, WM_KEYDOWN, 27},
        {SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, 0x2E, 0, 'C', WM_KEYDOWN, 3},
        {SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, 0, 0x37, RI_KEY_E0, VK_SNAPSHOT, WM_KEYDOWN, 0},
        {SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT, 0x3E, 0, VK_F4, WM_SYSKEYDOWN, 0},
        {SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT, 0x38, 0, VK_MENU, WM_SYSKEYDOWN, 0},
        {SDL_SCANCODE_F10, SDLK_F10, 0, 0x44, 0, VK_F10, WM_SYSKEYDOWN, 0},
        {SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM, 0x48, 0, VK_NUMPAD8, WM_KEYDOWN, 0},
        {SDL_SCANCODE_KP_8, SDLK_KP_8, 0, 0x48, 0, VK_UP, WM_KEYDOWN, 0},
        // A French layout: the key in the Q position is the letter A.
        {SDL_SCANCODE_Q, SDLK_a, 0, 0x10, 0, 'A', WM_KEYDOWN, 0},
    };
    focus();
    for (const auto& c : cases) {
        SCOPED_TRACE(SDL_GetScancodeName(c.scancode));
        pushKey(true, c.scancode, c.key, c.mod);
        pushKey(false, c.scancode, c.key, c.mod);
        auto messages = inputMessages();
        // Stops at the first wrong count, because the lines below index both messages.
        ASSERT_EQ(messages.size(), 2u);
        const RawKeyboard& press = messages[0].input.keyboard;
        EXPECT_EQ(press.makeCode, c.makeCode);
        EXPECT_EQ(press.flags, c.flags);
        EXPECT_EQ(press.vKey, c.vKey);
        EXPECT_EQ(press.message, c.message);
        EXPECT_EQ(press.character, c.character);
        const RawKeyboard& release = messages[1].input.keyboard;
        // A release keeps the flags of its press and adds the break bit, so right Ctrl goes from
        // RI_KEY_E0 to RI_KEY_E0 | RI_KEY_BREAK.
        EXPECT_EQ(release.flags, c.flags | RI_KEY_BREAK);
        EXPECT_EQ(release.vKey, c.vKey);
        // A key that went down as a system key also comes up as one.
        EXPECT_EQ(release.message, c.message == WM_SYSKEYDOWN ? WM_SYSKEYUP : WM_KEYUP);
    }
}

TEST_F(MessagePumpTest, TextBeyondThePressComesAsCharacterPackets) {
    focus();
    // A dead key followed by a letter that does not combine types two characters at once.
    pushKey(true, SDL_SCANCODE_E, SDLK_e);
    // Two characters for one press: the first goes into the press packet, the second has to travel
    // alone. The literal is split because a hex escape would otherwise swallow the 'e' as another
    // hex digit.
    pushText("\xC2\xB4"
             "e"); // U+00B4 then 'e'
    // Text from an input method, without a key press.
    pushText("\xC3\xA9\xF0\x9F\x99\x82"); // U+00E9, U+1F642
    auto messages = inputMessages();
    // One press with its character, then three packets for the 'e' and the two input method
    // characters.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].input.keyboard.vKey, 'E');
    EXPECT_EQ(messages[0].input.keyboard.character, 0xB4u);
    // Whole code points, not UTF-8 bytes or UTF-16 halves: the four bytes F0 9F 99 82 arrive as
    // the single value 0x1F642.
    uint32_t expected[] = {'e', 0xE9, 0x1F642};
    for (int i = 0; i < 3; ++i) {
        const RawKeyboard& k = messages[1 + i].input.keyboard;
        // A packet made from text alone has no key behind it, so readers must take its character
        // and not look up the virtual key or make code. No release follows it.
        EXPECT_EQ(k.vKey, VK_NONE);
        EXPECT_EQ(k.makeCode, 0);
        EXPECT_EQ(k.flags, RI_KEY_MAKE);
        EXPECT_EQ(k.message, WM_KEYDOWN);
        EXPECT_EQ(k.character, expected[i]);
    }
}

TEST_F(MessagePumpTest, ModifierPressDoesNotTakeTheFollowingText) {
    focus();
    pushKey(true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT);
    // Shift types nothing, so this text must not be attached to its press; it becomes a packet
    // without a key instead.
    pushText("x");
    auto messages = inputMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].input.keyboard.vKey, VK_SHIFT);
    EXPECT_EQ(messages[0].input.keyboard.character, 0u);
    EXPECT_EQ(messages[1].input.keyboard.vKey, VK_NONE);
    EXPECT_EQ(messages[1].input.keyboard.character, uint32_t('x'));
}

TEST_F(MessagePumpTest, MouseMotionSetsTheCursorAndReportsRelativeMotion) {
    focus();
    pushMotion(5, -3);
    auto messages = drain();
    // The cursor message comes before the motion packet, so the window procedure can set the
    // cursor shape first.
    ASSERT_EQ(messageIds(messages), (std::vector<uint32_t>{WM_SETCURSOR, WM_INPUT}));
    // The low word of lParam says which part of the window the pointer is over.
    EXPECT_EQ(loWord(static_cast<uintptr_t>(messages[0].lParam)), HTCLIENT);
    const RawInput& input = messages[1].input;
    EXPECT_EQ(input.type, RIM_TYPEMOUSE);
    EXPECT_EQ(input.mouse.flags, MOUSE_MOVE_RELATIVE);
    EXPECT_EQ(input.mouse.buttonFlags, 0);
    EXPECT_EQ(input.mouse.lastX, 5);
    EXPECT_EQ(input.mouse.lastY, -3);
}

TEST_F(MessagePumpTest, MouseButtonsGiveTheirDownAndUpFlags) {
    // Each button has its own pair of flags for down and up; the two side buttons of SDL are
    // buttons 4 and 5 here.
    struct {
        uint8_t button;
        uint16_t down;
        uint16_t up;
    } cases[] = {
        {SDL_BUTTON_LEFT, RI_MOUSE_LEFT_BUTTON_DOWN, RI_MOUSE_LEFT_BUTTON_UP},
        {SDL_BUTTON_RIGHT, RI_MOUSE_RIGHT_BUTTON_DOWN, RI_MOUSE_RIGHT_BUTTON_UP},
        {SDL_BUTTON_MIDDLE, RI_MOUSE_MIDDLE_BUTTON_DOWN, RI_MOUSE_MIDDLE_BUTTON_UP},
        {SDL_BUTTON_X1, RI_MOUSE_BUTTON_4_DOWN, RI_MOUSE_BUTTON_4_UP},
        {SDL_BUTTON_X2, RI_MOUSE_BUTTON_5_DOWN, RI_MOUSE_BUTTON_5_UP},
    };
    focus();
    for (const auto& c : cases) {
        pushButton(true, c.button);
        pushButton(false, c.button);
        auto messages = inputMessages();
        ASSERT_EQ(messages.size(), 2u) << int(c.button);
        EXPECT_EQ(messages[0].input.mouse.buttonFlags, c.down);
        EXPECT_EQ(messages[1].input.mouse.buttonFlags, c.up);
        // A click is not a movement, so the relative motion stays zero.
        EXPECT_EQ(messages[0].input.mouse.lastX, 0);
    }
}

// A frame that handles several events at once: each packet still reads the pointer of its own
// event, so a press lands where the button went down even when the pointer moved on since.
TEST_F(MessagePumpTest, EachPacketReadsThePointerWhereItsEventHappened) {
    focus();
    // The first two numbers are the relative motion, the last two the pointer position in the
    // window.
    pushMotion(3, 4, 40, 50);
    pushButton(true, SDL_BUTTON_LEFT, 41, 52);
    pushMotion(200, 0, 241, 52);
    pushButton(false, SDL_BUTTON_LEFT, 241, 52);
    std::vector<std::pair<uint16_t, Point>> seen;
    pumpMessages([&](GameWindow*, const RawInput& input) {
        // The position has to be read inside the handler, as it belongs to the message being
        // handed out. The press must give (41, 52) although the last event of the frame is at
        // (241, 52).
        seen.emplace_back(input.mouse.buttonFlags, getMessagePos());
    });
    // Guards the loop below, which reads seen by the indexes of expected.
    ASSERT_EQ(seen.size(), 4u);
    const std::vector<std::pair<uint16_t, Point>> expected{{0, Point{40, 50}},
                                                           {RI_MOUSE_LEFT_BUTTON_DOWN, Point{41, 52}},
                                                           {0, Point{241, 52}},
                                                           {RI_MOUSE_LEFT_BUTTON_UP, Point{241, 52}}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].first, expected[i].first) << i;
        EXPECT_EQ(seen[i].second.x, expected[i].second.x) << i;
        EXPECT_EQ(seen[i].second.y, expected[i].second.y) << i;
    }
}

TEST_F(MessagePumpTest, WheelInNotchesOf120) {
    // One notch is 120, and the precise value wins when there is one: 0.5 gives 0.5 x 120 = 60
    // although the whole count is 0. A flipped direction turns the sign, so 1 becomes -120. 1000
    // notches would be 120000, too much for a signed 16-bit field, so the result stops at 32767.
    // The horizontal wheel differs only in its flag.
    struct {
        int32_t x, y;
        float preciseX, preciseY;
        uint32_t direction;
        uint16_t flags;
        int16_t data;
    } cases[] = {
        {0, 1, 0.0f, 1.0f, SDL_MOUSEWHEEL_NORMAL, RI_MOUSE_WHEEL, 120},
        {0, -2, 0.0f, -2.0f, SDL_MOUSEWHEEL_NORMAL, RI_MOUSE_WHEEL, -240},
        {0, 1, 0.0f, 1.0f, SDL_MOUSEWHEEL_FLIPPED, RI_MOUSE_WHEEL, -120},
        {0, 0, 0.0f, 0.5f, SDL_MOUSEWHEEL_NORMAL, RI_MOUSE_WHEEL, 60},  // a smooth-scrolling half notch
        {0, 1, 0.0f, 0.0f, SDL_MOUSEWHEEL_NORMAL, RI_MOUSE_WHEEL, 120}, // no precise value given
        {1, 0, 1.0f, 0.0f, SDL_MOUSEWHEEL_NORMAL, RI_MOUSE_HWHEEL, 120},
        {0, 0, 0.0f, 1000.0f, SDL_MOUSEWHEEL_NORMAL, RI_MOUSE_WHEEL, 32767}, // clamped to 16 bits
    };
    focus();
    for (const auto& c : cases) {
        pushWheel(c.x, c.y, c.preciseX, c.preciseY, c.direction);
        auto messages = inputMessages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].input.mouse.buttonFlags, c.flags);
        EXPECT_EQ(messages[0].input.mouse.buttonData, c.data);
        // The wheel amount travels in buttonData and must not leak into the motion fields.
        EXPECT_EQ(messages[0].input.mouse.lastX, 0);
        EXPECT_EQ(messages[0].input.mouse.lastY, 0);
    }
}

TEST_F(MessagePumpTest, FocusChangesGiveActivationMessagesAndInputSink) {
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    auto gained = drain();
    // Gaining the focus activates the application first and the window second; losing it below
    // runs in the opposite order.
    ASSERT_EQ(messageIds(gained), (std::vector<uint32_t>{WM_ACTIVATEAPP, WM_ACTIVATE}));
    EXPECT_EQ(gained[0].wParam, 1u);
    EXPECT_EQ(gained[1].wParam, WA_ACTIVE);
    // Focus, active and foreground window all follow the same event, since there is just one
    // window to hold them.
    EXPECT_EQ(getFocus(), window.get());
    EXPECT_EQ(getActiveWindow(), window.get());
    EXPECT_EQ(getForegroundWindow(), window.get());
    EXPECT_TRUE(window->hasFocus());

    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    // Pushed after the focus is lost, so the packet still arrives but is marked as RIM_INPUTSINK,
    // which lets the pump keep it from the handler.
    pushMotion(1, 1);
    auto lost = drain();
    ASSERT_EQ(messageIds(lost), (std::vector<uint32_t>{WM_ACTIVATE, WM_ACTIVATEAPP, WM_SETCURSOR, WM_INPUT}));
    EXPECT_EQ(lost[0].wParam, WA_INACTIVE);
    EXPECT_EQ(lost[1].wParam, 0u);
    EXPECT_EQ(lost[3].wParam, RIM_INPUTSINK);
    // Reports no window at all, not the last one that had the focus.
    EXPECT_EQ(getFocus(), nullptr);
    EXPECT_FALSE(window->hasFocus());
}

TEST_F(MessagePumpTest, SizeAndMoveMessages) {
    pushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600);
    pushWindowEvent(SDL_WINDOWEVENT_RESIZED, 800, 600); // follows the size change: no second message
    pushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    pushWindowEvent(SDL_WINDOWEVENT_MOVED, -8, 40);
    auto messages = drain();
    // Four events give three messages, because the second size event repeats the first.
    ASSERT_EQ(messageIds(messages), (std::vector<uint32_t>{WM_SIZE, WM_SIZE, WM_MOVE}));
    EXPECT_EQ(messages[0].wParam, SIZE_RESTORED);
    // The new size is packed into lParam, width in the low word and height in the high word.
    EXPECT_EQ(loWord(static_cast<uintptr_t>(messages[0].lParam)), 800);
    EXPECT_EQ(hiWord(static_cast<uintptr_t>(messages[0].lParam)), 600);
    EXPECT_EQ(messages[1].wParam, SIZE_MINIMIZED);
    // A minimized window reports a size of zero; wParam tells this from a real resize.
    EXPECT_EQ(messages[1].lParam, 0);
    // The packed coordinates must be read as signed 16-bit values: -8 is stored as 0xFFF8 and
    // would read as 65528 through loWord.
    EXPECT_EQ(lParamX(messages[2].lParam), -8);
    EXPECT_EQ(lParamY(messages[2].lParam), 40);
}

TEST_F(MessagePumpTest, EventsOfOtherWindowsAreDropped) {
    // An id that does not belong to the game window. If the id were ignored, this would close the
    // game.
    pushWindowEvent(SDL_WINDOWEVENT_CLOSE, 0, 0, window->windowId() + 100);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = 0; // no window had the focus
    key.key.keysym.scancode = SDL_SCANCODE_A;
    ASSERT_EQ(SDL_PushEvent(&key), 1);
    EXPECT_TRUE(drain().empty());
}

TEST_F(MessagePumpTest, ClosingTheWindowEndsThePump) {
    // The close button: WM_CLOSE -> (default) destroyWindow -> WM_DESTROY -> postQuitMessage.
    pushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    // Runs without a raw input handler; the window procedure still gets the messages.
    PumpResult result = pumpMessages(nullptr);
    EXPECT_TRUE(result.quit);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.messages, 2u); // WM_CLOSE and WM_QUIT; WM_DESTROY is sent, not queued
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].message, WM_CLOSE);
    EXPECT_EQ(calls[1].message, WM_DESTROY);
    // The window pointer is still valid while WM_DESTROY is handled.
    EXPECT_EQ(calls[1].window, window.get());
    EXPECT_FALSE(window->isWindow());
    // The handle stays usable: a second destroy at shutdown does nothing.
    EXPECT_FALSE(window->destroyWindow());
    // Closing, destroying and sending all turn into no-ops on a destroyed window, and the
    // unchanged count of calls below shows that the procedure is not reached again.
    EXPECT_FALSE(window->closeWindow());
    EXPECT_EQ(window->sendMessage(WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(MessagePumpTest, QuitSignalClosesTheGameWindow) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    auto messages = drain();
    // SDL's application-wide quit becomes a request to close the window, so it takes the same path
    // as the close button.
    ASSERT_EQ(messageIds(messages), (std::vector<uint32_t>{WM_CLOSE}));
    EXPECT_EQ(messages[0].window, window.get());

    // Reading WM_CLOSE with drain did not close the window, so it is destroyed by hand. The next
    // drain clears out the WM_QUIT that the procedure posts on WM_DESTROY, which would otherwise
    // mix with the one checked below.
    window->destroyWindow();
    drain();
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    messages = drain();
    // With no window left to close, the quit event becomes WM_QUIT itself, which belongs to no
    // window.
    ASSERT_EQ(messageIds(messages), (std::vector<uint32_t>{WM_QUIT}));
    EXPECT_EQ(messages[0].window, nullptr);
}

TEST_F(MessagePumpTest, HangUpClosesTheGameWindowOnceAndIsRemembered) {
    // raise returns only after the signal handler has run, so the hang-up is already noted when
    // drain looks for it.
    ASSERT_EQ(::raise(SIGHUP), 0);
    auto messages = drain();
    ASSERT_EQ(messageIds(messages), (std::vector<uint32_t>{WM_CLOSE}));
    EXPECT_EQ(messages[0].window, window.get());
    EXPECT_TRUE(hangUpReceived());
    // The signal is turned into a message once; a later read must not ask for the close again,
    // while hangUpReceived stays true.
    EXPECT_TRUE(drain().empty());

    // Once the window system has ended, a hang-up has its earlier meaning again.
    window.reset();
    shutdownWindowSystem();
    // Passing a null new action to sigaction only reads the current one, so this check does not
    // alter the handler.
    struct sigaction now {};
    ASSERT_EQ(::sigaction(SIGHUP, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    // The fixture's TearDown expects a running window system.
    ASSERT_TRUE(initWindowSystem());
}

TEST_F(MessagePumpTest, QuitComesAfterTheMessagesQueuedBeforeAndAround) {
    postMessage(window.get(), WM_SIZE, SIZE_RESTORED, makeLParam(1, 2));
    // Posted between two ordinary messages, yet handed out after both: the quit waits until the
    // queue is empty, so no message already posted is lost.
    postQuitMessage(7);
    postMessage(window.get(), WM_SETCURSOR, 0, makeLParam(HTCLIENT, WM_MOUSEMOVE));
    PumpResult result = pumpMessages(nullptr);
    EXPECT_TRUE(result.quit);
    EXPECT_EQ(result.exitCode, 7);
    // The quit counts as a message here, but the window procedure does not see it, so calls holds
    // one fewer.
    EXPECT_EQ(result.messages, 3u);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].message, WM_SIZE);
    EXPECT_EQ(calls[1].message, WM_SETCURSOR);
    // Handed out once.
    EXPECT_FALSE(pumpMessages(nullptr).quit);
}

TEST_F(MessagePumpTest, QuitPostedOnAnEmptyQueueComesBeforeNewEvents) {
    postQuitMessage(0);
    pushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 10, 10);
    WindowMessage message;
    // The queue holds nothing but the quit, so it comes out before SDL is asked for new events.
    // The size event pushed after it is not lost and follows on the next read.
    ASSERT_TRUE(peekMessage(message));
    EXPECT_EQ(message.message, WM_QUIT);
    ASSERT_TRUE(peekMessage(message));
    EXPECT_EQ(message.message, WM_SIZE);
}

TEST_F(MessagePumpTest, RawInputGoesToTheHandlerOnlyInTheForeground) {
    std::vector<RawInput> handled;
    auto handler = [&handled](GameWindow*, const RawInput& input) { handled.push_back(input); };

    pushMotion(1, 0); // not focused: sink
    // The packet is marked as sink input, so the handler is skipped although the pump was given
    // one.
    pumpMessages(handler);
    EXPECT_TRUE(handled.empty());

    focus();
    pushMotion(2, 0);
    pushButton(true, SDL_BUTTON_LEFT);
    PumpResult result = pumpMessages(handler);
    EXPECT_FALSE(result.quit);
    ASSERT_EQ(handled.size(), 2u);
    // The first packet handled is the motion of 2, not the earlier motion of 1, which was not kept
    // for later.
    EXPECT_EQ(handled[0].mouse.lastX, 2);
    EXPECT_EQ(handled[1].mouse.buttonFlags, RI_MOUSE_LEFT_BUTTON_DOWN);
    // Every message also went through the window procedure.
    // WM_SETCURSOR and WM_INPUT of the first pump, WM_SETCURSOR and two WM_INPUT of the second.
    EXPECT_EQ(calls.size(), 5u);
}

TEST_F(MessagePumpTest, KeysThatCameBeforeTheFocusLeftReachTheHandlerInTheSameFrame) {
    // Events of one frame are read together: a key let go, and a key tapped, just before the
    // focus went count as they arrived, although the focus is gone when they are handed out.
    std::vector<std::pair<uint16_t, uint32_t>> keys; // make code, message
    auto handler = [&keys](GameWindow*, const RawInput& input) {
        if (input.type == RIM_TYPEKEYBOARD)
            keys.emplace_back(input.keyboard.makeCode, input.keyboard.message);
    };
    focus();
    pushKey(true, SDL_SCANCODE_SPACE, SDLK_SPACE);
    pumpMessages(handler);
    // Space is now down. Its release below arrives together with the loss of focus, which is the
    // case where a key could stay stuck.
    ASSERT_EQ(keys.size(), 1u);

    // Drops the calls made for the press, so that the procedure order below covers the second pump
    // only.
    calls.clear();
    pushKey(false, SDL_SCANCODE_SPACE, SDLK_SPACE);
    pushKey(true, SDL_SCANCODE_0, SDLK_0);
    pushKey(false, SDL_SCANCODE_0, SDLK_0);
    // Splits the frame: the three key events before it belong to the game, the one after it does
    // not.
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    pushKey(true, SDL_SCANCODE_W, SDLK_w); // the focus is elsewhere: not the game's
    pumpMessages(handler);
    // The W key (pushed last) is missing here, and the zero key, which went down and up within one
    // frame, has both its messages.
    EXPECT_EQ(keys, (std::vector<std::pair<uint16_t, uint32_t>>{
                        {0x39, WM_KEYDOWN}, {0x39, WM_KEYUP}, {0x0B, WM_KEYDOWN}, {0x0B, WM_KEYUP}}));
    // The releases came before the window procedure heard of the focus change.
    std::vector<uint32_t> procedure;
    for (const ProcedureCall& call : calls)
        procedure.push_back(call.message);
    // The last WM_INPUT is the W press: the window procedure still sees it as sink input, only the
    // handler does not.
    EXPECT_EQ(procedure,
              (std::vector<uint32_t>{WM_INPUT, WM_INPUT, WM_INPUT, WM_ACTIVATE, WM_ACTIVATEAPP, WM_INPUT}));
    // The release was counted, so Space does not stay down after the focus has gone.
    EXPECT_EQ(getAsyncKeyState(VK_SPACE), 0);
}

TEST_F(MessagePumpTest, KeyStateFollowsTheHandedOutPackets) {
    focus();
    std::vector<int32_t> modifiersSeen;
    // Reads the modifiers inside the handler, since the key state moves on with each packet handed
    // out, not with the events as they are pushed.
    auto handler = [&modifiersSeen](GameWindow*, const RawInput& input) {
        if (input.type == RIM_TYPEKEYBOARD)
            modifiersSeen.push_back(currentModifiers());
    };
    pushKey(true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT);
    pushKey(true, SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_LSHIFT | KMOD_RCTRL);
    pumpMessages(handler);
    // Shift counts 1 and Ctrl 2, so the first press gives 1 and the second 1 + 2 = 3.
    EXPECT_EQ(modifiersSeen, (std::vector<int32_t>{1, 3})); // the packet's own key already counts
    // The top bit of the 16-bit result means the key is down. The plain code is down when either
    // side is, while the sided codes keep left and right apart.
    EXPECT_NE(getAsyncKeyState(VK_SHIFT) & 0x8000, 0);
    EXPECT_NE(getAsyncKeyState(VK_LSHIFT) & 0x8000, 0);
    EXPECT_EQ(getAsyncKeyState(VK_RSHIFT), 0);
    EXPECT_NE(getAsyncKeyState(VK_CONTROL) & 0x8000, 0);
    EXPECT_NE(getAsyncKeyState(VK_RCONTROL) & 0x8000, 0);
    EXPECT_EQ(getAsyncKeyState(VK_MENU), 0);

    std::array<uint8_t, 256> state{};
    // Gives the same state for all 256 virtual keys at once, with the down bit at 0x80 because
    // each entry is a single byte.
    getKeyboardState(state);
    EXPECT_EQ(state[VK_SHIFT] & 0x80, 0x80);
    EXPECT_EQ(state[VK_LSHIFT] & 0x80, 0x80);
    EXPECT_EQ(state[VK_RSHIFT], 0);
    EXPECT_EQ(state[VK_RCONTROL] & 0x80, 0x80);
    EXPECT_EQ(state['A'], 0);

    // Mouse buttons are kept in the same key state, under their own virtual keys.
    pushButton(true, SDL_BUTTON_RIGHT);
    pushKey(false, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_RCTRL);
    pumpMessages(handler);
    EXPECT_EQ(getAsyncKeyState(VK_SHIFT), 0);
    // Only Ctrl is left: 3 - 1 = 2.
    EXPECT_EQ(currentModifiers(), 2);
    EXPECT_NE(getAsyncKeyState(VK_RBUTTON) & 0x8000, 0);
    getKeyboardState(state);
    EXPECT_EQ(state[VK_RBUTTON] & 0x80, 0x80);
    EXPECT_EQ(state[VK_SHIFT], 0);
}

TEST_F(MessagePumpTest, MapVirtualKeyUsesTheLayoutOnceRunning) {
    // The screenless driver has the US layout.
    EXPECT_EQ(mapVirtualKey(0x1E), 'A');
    EXPECT_EQ(mapVirtualKey(0x2A), VK_SHIFT);
    EXPECT_EQ(mapVirtualKey(0x36), VK_SHIFT);
    EXPECT_EQ(mapVirtualKey(0x1D), VK_CONTROL);
    EXPECT_EQ(mapVirtualKey(0x9D), VK_CONTROL);
    // Code 0x48 is shared with keypad 8, but the answer is the arrow.
    EXPECT_EQ(mapVirtualKey(0x48), VK_UP);
    EXPECT_EQ(mapVirtualKey(0x7F), 0);
}

TEST_F(MessagePumpTest, DestroyingAWindowDropsItsQueuedMessages) {
    postMessage(window.get(), WM_SIZE, 0, 0);
    postMessage(window.get(), WM_MOVE, 0, 0);
    // The two messages posted above point to this window, so destroying it has to remove them from
    // the queue; handing them out later would reach a window that is gone.
    EXPECT_TRUE(window->destroyWindow());
    auto messages = drain();
    // Only the quit the procedure posted on WM_DESTROY is left.
    ASSERT_EQ(messageIds(messages), (std::vector<uint32_t>{WM_QUIT}));
    // Posting to a destroyed window is refused, so nothing for it can enter the queue again.
    EXPECT_FALSE(postMessage(window.get(), WM_SIZE, 0, 0));
}

TEST_F(MessagePumpTest, DefaultProcedureShowsTheArrowOverTheClientArea) {
    // Hidden first, so that the check below can only pass if the default procedure shows the
    // cursor itself.
    setCursorVisible(false);
    EXPECT_FALSE(cursorVisible());
    // The result 1 says that the message has been dealt with.
    EXPECT_EQ(defWindowProc(window.get(), WM_SETCURSOR, 0, makeLParam(HTCLIENT, WM_MOUSEMOVE)), 1);
    EXPECT_TRUE(cursorVisible());
    // The key menu command is swallowed with a result of 0 and leaves the window as it was.
    EXPECT_EQ(defWindowProc(window.get(), WM_SYSCOMMAND, SC_KEYMENU, 0), 0);
    EXPECT_TRUE(window->isWindow());
}
