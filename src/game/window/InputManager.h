#pragma once

#include "app/InputTarget.h"
#include "app/console/InputLogger.h"
#include "game/window/GuiInput.h"
#include "platform/window/RawInput.h"

#include <array>
#include <cstdint>
#include <memory>

class GameWindow;

// Sits between the window's raw input and the game. Each keyboard or mouse event of the window
// becomes one call here (from the application's raw-input handler, main thread only). The
// manager keeps which keys are down and where the cursor is, records the latest key, button and
// wheel event in the input logger, offers the event to the GUI first and passes what the GUI
// did not consume to its target (the application object, which forwards it to the game state).
//
// Key codes for the target are virtual-key codes; the GUI gets scan codes (set-1 make code,
// plus 0x80 for an E0 key). A key whose virtual key is 255 (no mapping) or beyond never reaches
// the target and is not recorded; the GUI still sees it.
//
// Alt+F4 ends the game from every state: a fresh press of it goes to the target alone, before
// the GUI could keep it (a text box or a binding capture holding the keyboard).
class InputManager {
public:
    // A press of F4 with Alt held (other modifiers or not): the key that ends the game.
    static bool isQuitChord(const KeyEvent& event);

    // The GUI defaults to the toolkit's input manager (MyGuiInput); the logger may be null.
    explicit InputManager(std::shared_ptr<InputLogger> logger = {});
    virtual ~InputManager();

    // The receiver of what the GUI does not consume; not owned, null for none.
    void setTarget(InputTarget* target);
    InputTarget* getTarget() const { return target; }

    // Where GUI injection goes; null means no GUI (every event goes on to the target).
    void setGuiInput(std::shared_ptr<GuiInput> gui);
    const std::shared_ptr<GuiInput>& getGuiInput() const { return gui; }

    void setLogger(std::shared_ptr<InputLogger> logger);
    const std::shared_ptr<InputLogger>& getLogger() const { return logger; }

    // One raw keyboard or mouse packet of the game window as the message pump hands it out,
    // turned into the calls below with the modifiers held at that moment. A mouse packet always
    // moves first (with the pointer where the packet's event happened; absolute motion is
    // measured from the previous absolute packet), then presses or releases each button it
    // names, then turns the wheel.
    void handleRawInput(GameWindow* window, const RawInput& input);

    // A key press as the raw-input handler reports it: the raw virtual key, the scan code (make
    // code, plus 0x80 when extended), the modifier mask, whether the key is an E0 key, and the
    // character the press types (0 for none). A key that is not extended takes the virtual key
    // of its scan code, which does not tell left from right (both Shifts give 16, both Ctrls
    // 17). Auto-repeated presses of a held key reach the GUI every time, but the target and the
    // logger only for the first press.
    void keyDown(int32_t virtualKey, int32_t scanCode, int32_t modifiers, bool extended, uint32_t character);
    // A key release: the target hears it only when the key was down, and then whenever the
    // target heard the key's press, whether or not the GUI takes the release.
    void keyUp(int32_t virtualKey, int32_t scanCode, int32_t modifiers, bool extended);

    void mouseDown(int32_t button, int32_t modifiers);
    void mouseUp(int32_t button, int32_t modifiers);
    // Adds delta to the wheel total, which the GUI gets as the z of a move to the cursor.
    void mouseWheel(int32_t delta, int32_t modifiers);
    // dx, dy: the motion since the last event (for the target); x, y: the new cursor position
    // in the client area (for the GUI).
    void mouseMove(int32_t dx, int32_t dy, int32_t x, int32_t y, int32_t modifiers);
    // The pointer's place given to the GUI once more, the wheel where it stands (a move of no
    // distance): after windows were built again under a pointer at rest, the GUI finds the
    // widget under it again, so that its hover look and its tooltip come back without a move.
    // The target hears nothing.
    void pointAgain();
    // The pointer put at (x, y) in the client area for the GUI, the wheel where it stands (a
    // move that turns no wheel), for a pointer the program places itself; later wheel notches
    // and buttons reach the GUI there. The target hears nothing.
    void pointAt(int32_t x, int32_t y);

    // Lets go of every key that is down, as if each had been released: the GUI is offered the
    // release of the scan code that pressed it and the target gets keyReleased (whatever the
    // GUI says, so that the game never keeps a key held that the player let go of). For when the
    // window loses the focus: releases made meanwhile never reach the game. Calling it again,
    // or a late release of the same key, sends nothing more to the target.
    void releaseAllKeys(int32_t modifiers = InputModifier::None);

    // Forgets every held key without telling anyone (the creator's reset at start-up).
    void clearKeyState();

    bool isKeyDown(int32_t virtualKey) const;
    int32_t getCursorX() const { return cursorX; }
    int32_t getCursorY() const { return cursorY; }
    int32_t getWheelTotal() const { return wheelTotal; }

private:
    // The virtual key the game uses for a key event; 255 when the key has none.
    static int32_t gameVirtualKey(int32_t virtualKey, int32_t scanCode, bool extended);

    std::shared_ptr<InputLogger> logger;
    std::shared_ptr<GuiInput> gui;
    InputTarget* target = nullptr;
    int32_t cursorX = 0;
    int32_t cursorY = 0;
    int32_t wheelTotal = 0;
    int32_t lastAbsoluteX = -1; // the previous absolute pointer position; -1 while unknown
    int32_t lastAbsoluteY = -1;
    std::array<bool, 256> keyDownFlags{};
    std::array<int32_t, 256> keyScanCodes{}; // the scan code that pressed each held key
    std::array<bool, 256> targetHolds{};     // held keys whose press reached the target
};
