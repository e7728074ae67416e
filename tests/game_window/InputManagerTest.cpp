/*
 * Feeds key and mouse events to an InputManager by hand and checks who hears each one. The GUI is
 * offered an event first and answers whether it consumed it; what it leaves goes on to the target,
 * while the logger notes the player's input either way. A release is the exception: it reaches the
 * target even when consumed, if the target took the press. The fake GUI and the target write each
 * call down as a string, so that tests compare whole lists in order. The manager remembers held
 * keys, the cursor and the wheel total between calls, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include "game/window/InputManager.h"
#include "platform/window/VirtualKeys.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Records what the GUI is offered; consumes what the test says.
class FakeGui : public GuiInput {
public:
    // The answer to key presses and releases alike. Tests change it between a press and its
    // release to move the keyboard from the game to the GUI or back.
    bool consumeKeys = false;
    // Covers buttons, moves and the wheel, since the wheel reaches the GUI as a move.
    bool consumeMouse = false;
    // Written before the answer is given, so consumed and refused calls both appear.
    std::vector<std::string> calls;

    // Both numbers are decimal: A with the character 'a' reads "press 30 97", from scan code 0x1E.
    bool injectKeyPress(int32_t scanCode, uint32_t character) override {
        calls.push_back("press " + std::to_string(scanCode) + " " + std::to_string(character));
        return consumeKeys;
    }
    bool injectKeyRelease(int32_t scanCode) override {
        calls.push_back("release " + std::to_string(scanCode));
        return consumeKeys;
    }
    bool injectMousePress(int32_t x, int32_t y, int32_t button) override {
        calls.push_back("mouse press " + std::to_string(x) + "," + std::to_string(y) + " " +
                        std::to_string(button));
        return consumeMouse;
    }
    bool injectMouseRelease(int32_t x, int32_t y, int32_t button) override {
        calls.push_back("mouse release " + std::to_string(x) + "," + std::to_string(y) + " " +
                        std::to_string(button));
        return consumeMouse;
    }
    // The z here is the wheel's running total and not the turn of one notch.
    bool injectMouseMove(int32_t x, int32_t y, int32_t z) override {
        calls.push_back("move " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z));
        return consumeMouse;
    }
};

// Records what reaches the game.
class RecordingTarget : public InputTarget {
public:
    // Each entry is the kind of event, its value and its modifiers as a number: Shift is 1, Ctrl 2
    // and Alt 4. "key down 16 1" is thus VK_SHIFT pressed with Shift set.
    std::vector<std::string> events;

    bool keyPressed(const KeyEvent& e) override { return add("key down", e.keyCode, e.modifiers); }
    bool keyReleased(const KeyEvent& e) override { return add("key up", e.keyCode, e.modifiers); }
    bool mousePressed(const MouseButtonEvent& e) override {
        return add("button down", e.button, e.modifiers);
    }
    bool mouseReleased(const MouseButtonEvent& e) override { return add("button up", e.button, e.modifiers); }
    bool mouseWheel(const MouseWheelEvent& e) override { return add("wheel", e.delta, e.modifiers); }
    // Does not go through add, as it has two values to write: the movement, not the cursor's
    // place.
    bool mouseMoved(const MouseMoveEvent& e) override {
        events.push_back("moved " + std::to_string(e.x) + "," + std::to_string(e.y) + " " +
                         std::to_string(e.modifiers));
        return true;
    }

private:
    bool add(const char* what, int32_t value, int32_t modifiers) {
        events.push_back(std::string(what) + " " + std::to_string(value) + " " + std::to_string(modifiers));
        return true;
    }
};

// Scan codes (set-1 make code, plus 0x80 for E0 keys).
constexpr int32_t ScanA = 0x1E;
constexpr int32_t ScanLeftShift = 0x2A;
// The right Shift has a make code of its own and no E0 prefix, hence no 0x80, unlike the right
// Ctrl below.
constexpr int32_t ScanRightShift = 0x36;
constexpr int32_t ScanLeftCtrl = 0x1D;
constexpr int32_t ScanRightCtrl = 0x1D + 0x80;
// Gives 0x48 + 0x80 = 200, the number seen in the GUI's calls for Up.
constexpr int32_t ScanUp = 0x48 + 0x80;
constexpr int32_t ScanDown = 0x50 + 0x80;

// Every test starts with a new manager that has a GUI, a target and a logger. Tests that need one
// of them missing take it away themselves.
class InputManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager.setGuiInput(gui);
        manager.setTarget(&target);
    }

    std::shared_ptr<InputLogger> logger = std::make_shared<InputLogger>();
    std::shared_ptr<FakeGui> gui = std::make_shared<FakeGui>();
    RecordingTarget target;
    // Stays the last member: it is built from logger, and it holds a raw pointer to target, which
    // must outlive it.
    InputManager manager{logger};
};

// A key-down for a key already marked as down is a repeat. The GUI needs each one, with its
// current character, to repeat text; the game would take it for another press.
TEST_F(InputManagerTest, AutoRepeatReachesTheGuiEachTimeButTheTargetAndLoggerOnce) {
    manager.keyDown('A', ScanA, InputModifier::None, false, 'a');
    // Emptied after the first press, so that a key code still 0 further down proves that the
    // repeats left the logger alone.
    logger->keyEvent = KeyEvent{};
    manager.keyDown('A', ScanA, InputModifier::Shift, false, 'A');
    manager.keyDown('A', ScanA, InputModifier::None, false, 'a');
    EXPECT_EQ(gui->calls, (std::vector<std::string>{"press 30 97", "press 30 65", "press 30 97"}));
    EXPECT_EQ(target.events, (std::vector<std::string>{"key down 65 0"}));
    EXPECT_EQ(logger->keyEvent.keyCode, 0) << "repeats are not logged";

    manager.keyUp('A', ScanA, InputModifier::None, false);
    EXPECT_EQ(target.events.back(), "key up 65 0");
    EXPECT_EQ(logger->keyEvent.state, InputEventState::Released);
    EXPECT_EQ(logger->keyEvent.keyCode, 'A');
    // A second release of a key that is up reaches the GUI only.
    manager.keyUp('A', ScanA, InputModifier::None, false);
    // Still the one press and the one release: the key's flag was already cleared, so there was no
    // hold left to end.
    EXPECT_EQ(target.events.size(), 2u);
    EXPECT_EQ(gui->calls.back(), "release 30");
}

// The GUI's answer decides only whether the target hears the press. The key's state and the logger
// follow what the player did.
TEST_F(InputManagerTest, APressTheGuiConsumesStillMarksTheKeyAndTheLogger) {
    gui->consumeKeys = true;
    manager.keyDown('A', ScanA, InputModifier::Ctrl, false, 1);
    EXPECT_TRUE(target.events.empty());
    EXPECT_TRUE(manager.isKeyDown('A'));
    EXPECT_EQ(logger->keyEvent.state, InputEventState::Pressed);
    EXPECT_EQ(logger->keyEvent.keyCode, 'A');
    EXPECT_EQ(logger->keyEvent.modifiers, InputModifier::Ctrl);

    // The release that the GUI does not take reaches the target.
    gui->consumeKeys = false;
    // The target gets this release without ever having heard the press, so a target has to cope
    // with a key up that ends nothing.
    manager.keyUp('A', ScanA, InputModifier::None, false);
    EXPECT_EQ(target.events, (std::vector<std::string>{"key up 65 0"}));
    EXPECT_FALSE(manager.isKeyDown('A'));
}

// Otherwise the game would walk on for ever once a text box took the keyboard. Two things decide
// about a release: whether the target took the press, and whether the GUI takes the release. It is
// kept from the target only if the GUI took both.
TEST_F(InputManagerTest, AReleaseTheGuiTakesStillEndsAHoldTheGameTook) {
    // W went down in the game; a text box then took the keyboard while W was held.
    manager.keyDown('W', 0x11, InputModifier::None, false, 'w');
    gui->consumeKeys = true;
    manager.keyDown('W', 0x11, InputModifier::None, false, 'w'); // auto-repeat
    manager.keyUp('W', 0x11, InputModifier::None, false);
    EXPECT_EQ(target.events, (std::vector<std::string>{"key down 87 0", "key up 87 0"}));
    EXPECT_EQ(gui->calls.back(), "release 17") << "the GUI hears the release as well";
    EXPECT_FALSE(manager.isKeyDown('W'));

    // A key that went down and up while the GUI held the keyboard stays the GUI's alone, also
    // when the game had held it before.
    manager.keyDown('W', 0x11, InputModifier::None, false, 'w');
    manager.keyUp('W', 0x11, InputModifier::None, false);
    // The count stays at the earlier press and release. The hold was forgotten with its release,
    // so the GUI's own W does not pass for the game's.
    EXPECT_EQ(target.events.size(), 2u);
}

TEST_F(InputManagerTest, KeysGetTheGamesVirtualKeyAndTheGuiTheScanCode) {
    struct Case {
        const char* name;
        int32_t rawVirtualKey;
        int32_t scanCode;
        bool extended;
        // The key code the target must see, the same for the left and the right key of a pair.
        int32_t gameKey;
    };
    const Case cases[] = {
        {"left Shift", VK_SHIFT, ScanLeftShift, false, VK_SHIFT},
        {"right Shift", VK_SHIFT, ScanRightShift, false, VK_SHIFT},
        {"left Ctrl", VK_CONTROL, ScanLeftCtrl, false, VK_CONTROL},
        {"right Ctrl (E0)", VK_CONTROL, ScanRightCtrl, true, VK_CONTROL},
        {"Up (E0)", VK_UP, ScanUp, true, 38},
        {"Down (E0)", VK_DOWN, ScanDown, true, 40},
        {"a sided code from the device", VK_LSHIFT, ScanLeftShift, false, VK_SHIFT},
    };
    // Each row releases its key again; without that the next Shift row would count as a repeat and
    // the target would hear no press. Press and release carry different modifiers, 1 and 0, to
    // show that each event reports its own.
    for (const Case& c : cases) {
        target.events.clear();
        gui->calls.clear();
        manager.keyDown(c.rawVirtualKey, c.scanCode, InputModifier::Shift, c.extended, 0);
        manager.keyUp(c.rawVirtualKey, c.scanCode, InputModifier::None, c.extended);
        EXPECT_EQ(target.events, (std::vector<std::string>{"key down " + std::to_string(c.gameKey) + " 1",
                                                           "key up " + std::to_string(c.gameKey) + " 0"}))
            << c.name;
        EXPECT_EQ(gui->calls, (std::vector<std::string>{"press " + std::to_string(c.scanCode) + " 0",
                                                        "release " + std::to_string(c.scanCode)}))
            << c.name;
    }
}

// The second Shift's press looks like a repeat, and the first release, of either one, ends the
// hold although the other is still down. The last release then finds the flag clear and goes to
// the GUI alone.
TEST_F(InputManagerTest, BothShiftsShareOneKeyDownFlag) {
    manager.keyDown(VK_SHIFT, ScanLeftShift, InputModifier::Shift, false, 0);
    manager.keyDown(VK_SHIFT, ScanRightShift, InputModifier::Shift, false, 0);
    EXPECT_EQ(target.events, (std::vector<std::string>{"key down 16 1"}));
    manager.keyUp(VK_SHIFT, ScanRightShift, InputModifier::Shift, false);
    manager.keyUp(VK_SHIFT, ScanLeftShift, InputModifier::None, false);
    EXPECT_EQ(target.events, (std::vector<std::string>{"key down 16 1", "key up 16 1"}));
}

TEST_F(InputManagerTest, AKeyWithoutAVirtualKeyReachesOnlyTheGui) {
    // Text without a key of its own (virtual key 255, scan code 0), and codes beyond 255.
    manager.keyDown(255, 0, InputModifier::None, false, 0x20AC);
    manager.keyDown(300, ScanUp, InputModifier::None, true, 0);
    manager.keyUp(300, ScanUp, InputModifier::None, true);
    EXPECT_TRUE(target.events.empty());
    EXPECT_EQ(logger->keyEvent.keyCode, 0) << "not logged";
    // The character 0x20AC is 8364 in decimal. The GUI gets text and scan codes even where the
    // game has no key for them.
    EXPECT_EQ(gui->calls, (std::vector<std::string>{"press 0 8364", "press 200 0", "release 200"}));
    EXPECT_FALSE(manager.isKeyDown(255));
}

TEST_F(InputManagerTest, WithoutGuiOrTargetEventsGoWhereTheyCan) {
    manager.setGuiInput(nullptr);
    manager.keyDown('A', ScanA, InputModifier::None, false, 'a');
    manager.mouseWheel(120, InputModifier::None);
    EXPECT_EQ(target.events, (std::vector<std::string>{"key down 65 0", "wheel 120 0"}));

    // With neither GUI nor target, the key state and the logger must still be kept up.
    manager.setTarget(nullptr);
    manager.keyUp('A', ScanA, InputModifier::None, false);
    manager.mouseDown(0, InputModifier::None);
    EXPECT_FALSE(manager.isKeyDown('A'));
    EXPECT_EQ(logger->mouseButtonEvent.state, InputEventState::Pressed);
    EXPECT_EQ(target.events.size(), 2u);
}

// The GUI gets the sum of the notches, 0, 120, 240 and back to 120, at the last cursor place,
// while the target and the logger get each notch alone. The total must also move when the GUI
// consumes the notch, or the next z would be wrong.
TEST_F(InputManagerTest, WheelNotchesAddUpInTheGuisZ) {
    manager.mouseMove(3, 4, 100, 50, InputModifier::None);
    manager.mouseWheel(120, InputModifier::None);
    manager.mouseWheel(120, InputModifier::Ctrl);
    EXPECT_EQ(gui->calls, (std::vector<std::string>{"move 100,50,0", "move 100,50,120", "move 100,50,240"}));
    EXPECT_EQ(target.events, (std::vector<std::string>{"moved 3,4 0", "wheel 120 0", "wheel 120 2"}));
    EXPECT_EQ(manager.getWheelTotal(), 240);
    EXPECT_EQ(logger->mouseWheelEvent.delta, 120);
    EXPECT_EQ(logger->mouseWheelEvent.modifiers, InputModifier::Ctrl);

    // The total goes on while the GUI takes the wheel, and the target hears nothing.
    gui->consumeMouse = true;
    manager.mouseWheel(-120, InputModifier::None);
    EXPECT_EQ(gui->calls.back(), "move 100,50,120");
    EXPECT_EQ(target.events.size(), 3u);
    EXPECT_EQ(logger->mouseWheelEvent.delta, -120);
}

// A pointer the program places, or points again after a resize, reaches the GUI with the wheel
// where it stands (the toolkit turns its wheel by any other z); later notches and buttons reach
// the GUI at the new place. The target hears nothing of it.
TEST_F(InputManagerTest, APlacedPointerKeepsTheWheelWhereItStands) {
    // The first pair is the movement, which the target gets; the second pair is the cursor's
    // place, which the GUI gets.
    manager.mouseMove(3, 4, 100, 50, InputModifier::None);
    manager.mouseWheel(120, InputModifier::None);
    manager.pointAgain();
    manager.pointAt(240, 135);
    manager.mouseWheel(120, InputModifier::None);
    manager.mouseDown(0, InputModifier::None);
    // The third entry is pointAgain repeating 100,50 and the fourth is pointAt; both carry z 120,
    // so the wheel does not turn. Only the notch after them raises it to 240.
    EXPECT_EQ(gui->calls,
              (std::vector<std::string>{"move 100,50,0", "move 100,50,120", "move 100,50,120",
                                        "move 240,135,120", "move 240,135,240", "mouse press 240,135 0"}));
    EXPECT_EQ(target.events,
              (std::vector<std::string>{"moved 3,4 0", "wheel 120 0", "wheel 120 0", "button down 0 0"}));
}

// A button event has no position of its own: the GUI is given the place of the last move, which is
// why the motion has to be sent first.
TEST_F(InputManagerTest, ButtonsGoToTheGuiAtTheCursorThenToTheTarget) {
    // As the raw-input handler sends them: the motion first, then the button.
    manager.mouseMove(0, 0, 20, 30, InputModifier::None);
    manager.mouseDown(1, InputModifier::Alt);
    manager.mouseUp(1, InputModifier::None);
    EXPECT_EQ(gui->calls,
              (std::vector<std::string>{"move 20,30,0", "mouse press 20,30 1", "mouse release 20,30 1"}));
    EXPECT_EQ(target.events, (std::vector<std::string>{"moved 0,0 0", "button down 1 4", "button up 1 0"}));
    EXPECT_EQ(logger->mouseButtonEvent.state, InputEventState::Released);
    EXPECT_EQ(logger->mouseButtonEvent.button, 1);

    // A click the GUI takes is still logged; a move the GUI takes still moves the cursor.
    gui->consumeMouse = true;
    // The target does not hear this move, but the click after it must still land at 25,35.
    manager.mouseMove(5, 5, 25, 35, InputModifier::None);
    manager.mouseDown(4, InputModifier::None);
    EXPECT_EQ(target.events.size(), 3u);
    EXPECT_EQ(logger->mouseButtonEvent.button, 4);
    EXPECT_EQ(gui->calls.back(), "mouse press 25,35 4");
    EXPECT_EQ(manager.getCursorX(), 25);
    EXPECT_EQ(manager.getCursorY(), 35);
}

// Three keys stay held and A is let go beforehand, so A must not show up among the forced
// releases.
TEST_F(InputManagerTest, ReleaseAllKeysLetsGoOfEveryHeldKeyOnce) {
    manager.keyDown('W', 0x11, InputModifier::None, false, 'w');
    manager.keyDown(VK_SHIFT, ScanRightShift, InputModifier::Shift, false, 0);
    manager.keyDown(VK_UP, ScanUp, InputModifier::Shift, true, 0);
    manager.keyDown('A', ScanA, InputModifier::Shift, false, 'A');
    manager.keyUp('A', ScanA, InputModifier::Shift, false);
    target.events.clear();
    gui->calls.clear();
    // A copy of the last real input, the release of A, to compare with after the forced releases.
    const KeyEvent logged = logger->keyEvent;

    // The window lost the focus: the releases made in the background never arrive.
    gui->consumeKeys = true; // the GUI's answer does not keep the game from hearing it
    manager.releaseAllKeys();
    // The releases come in order of key code, 16, 38, 87, and not in the order pressed, which was
    // W, Shift, Up. They carry no modifiers, although Shift was held.
    EXPECT_EQ(target.events, (std::vector<std::string>{"key up 16 0", "key up 38 0", "key up 87 0"}));
    // Right Shift was pressed by scan code 0x36, which is 54. The shared key code 16 could not
    // tell it from the left one, so the scan code has to be remembered from the press.
    EXPECT_EQ(gui->calls, (std::vector<std::string>{"release 54", "release 200", "release 17"}))
        << "the GUI is released by the scan code that pressed each key";
    for (int32_t key : {int32_t('W'), VK_SHIFT, VK_UP}) {
        EXPECT_FALSE(manager.isKeyDown(key)) << key;
    }
    EXPECT_EQ(logger->keyEvent.keyCode, logged.keyCode) << "a forced release is not a player's input";
    EXPECT_EQ(logger->keyEvent.state, logged.state);

    // Again, or the window system's own late releases: nothing more reaches the target.
    gui->consumeKeys = false;
    // The GUI now refuses releases, so only the cleared key state can keep these from the target.
    manager.releaseAllKeys();
    manager.keyUp('W', 0x11, InputModifier::None, false);
    EXPECT_EQ(target.events.size(), 3u);

    // Pressed again after the focus came back: a fresh press.
    manager.keyDown('W', 0x11, InputModifier::None, false, 'w');
    EXPECT_EQ(target.events.back(), "key down 87 0");
}

// Unlike releaseAllKeys, this sends no release to anyone. A target that heard the press is not
// told that it ended, and a later releaseAllKeys has nothing left to report.
TEST_F(InputManagerTest, ClearKeyStateForgetsWithoutTelling) {
    manager.keyDown('A', ScanA, InputModifier::None, false, 'a');
    target.events.clear();
    gui->calls.clear();
    manager.clearKeyState();
    EXPECT_FALSE(manager.isKeyDown('A'));
    manager.releaseAllKeys();
    EXPECT_TRUE(target.events.empty());
    EXPECT_TRUE(gui->calls.empty());
}

// No setGuiInput call is made, so the manager uses the GUI it has by default, and no logger is
// given either. Events must then pass straight to the target.
TEST(InputManagerGui, WithoutTheToolkitRunningTheRealGuiConsumesNothing) {
    InputManager manager;
    RecordingTarget target;
    manager.setTarget(&target);
    manager.keyDown('A', ScanA, InputModifier::None, false, 'a');
    manager.mouseMove(1, 2, 10, 20, InputModifier::None);
    manager.mouseDown(0, InputModifier::None);
    EXPECT_EQ(target.events, (std::vector<std::string>{"key down 65 0", "moved 1,2 0", "button down 0 0"}));
}

} // namespace
