#pragma once

#include "gui/GuiArea.h"

// The in-game GUI of a running game: the heads-up display and the in-game windows. Its
// program-wide instance exists only while a game runs (null otherwise); the play state makes
// it. So far it keeps the GUI area of the window; the windows join it with the running game.
class GuiManager {
public:
    GuiManager();
    ~GuiManager();
    GuiManager(const GuiManager&) = delete;
    GuiManager& operator=(const GuiManager&) = delete;

    // The instance of the running game, or null.
    static GuiManager* getInstance();

    // The window's client size changed: fits the 16:9 GUI area into it and asks for a relayout
    // when the area is not empty.
    void setScreenSize(int width, int height);

    const GuiArea& getGuiArea() const { return guiArea; }
    bool isRelayoutPending() const { return relayoutPending; }

    // True while an in-game window or menu needs the mouse pointer (the application then does
    // not confine the cursor to the window).
    bool anyGuiOpen() const { return pointerShown; }

private:
    GuiArea guiArea;
    bool relayoutPending = false;
    bool pointerShown = false;
};
