#pragma once

#include "app/InputTarget.h"
#include "gui/ChatGui.h"
#include "gui/GuiArea.h"
#include "net/ClientGuiServices.h"

#include <memory>
#include <string>

class ControllerBase;
class GameState;
class Player2;

// The in-game GUI of a running game: the heads-up display and the in-game windows. Its
// program-wide instance exists only while a game runs (null otherwise); the play state makes
// it, initialises it and gives it the local player. It keeps the GUI area of the window, the
// chat, the welcome window's shown flag and the owner (the play state, which the in-game
// menu's exit button sends back to the menu); the windows themselves join it with the GUI work.
//
// It is the network client's way to the interface (ClientGuiServices): received chat lines go
// to the chat, warning keys and alerts are kept for the message window and the heads-up
// display. Main thread only.
class GuiManager : public ClientGuiServices {
public:
    GuiManager();
    ~GuiManager() override;
    GuiManager(const GuiManager&) = delete;
    GuiManager& operator=(const GuiManager&) = delete;

    // The instance of the running game, or null.
    static GuiManager* getInstance();

    // Binds the interactive parts' hooks for hints (the heads-up alert) and part panels.
    void init();
    // Unbinds those hooks and lets go of the player and the owner; the instance stays until it
    // is destroyed.
    void shutdown();
    void setOwner(GameState* state) { owner = state; }
    GameState* getOwner() const { return owner; }
    void setPlayer(std::shared_ptr<Player2> newPlayer) { player = std::move(newPlayer); }
    const std::shared_ptr<Player2>& getPlayer() const { return player; }

    // Per frame in the update phase, and before rendering.
    void update(float dt);
    void lateUpdate(float dt);
    // Synchronise phase: lays the windows out again after the GUI area changed.
    void relayout();

    // True when a GUI window took the event (the player then does not see it).
    bool keyEvent(const KeyEvent& event);
    bool mouseButtonEvent(const MouseButtonEvent& event);

    // The window's client size changed: fits the 16:9 GUI area into it and asks for a relayout
    // when the area is not empty.
    void setScreenSize(int width, int height);
    const GuiArea& getGuiArea() const { return guiArea; }
    bool isRelayoutPending() const { return relayoutPending; }
    // True while an in-game window or menu needs the mouse pointer (the application then does
    // not confine the cursor to the window).
    bool anyGuiOpen() const { return pointerShown; }

    // The welcome window, shown when a new world starts.
    void setWelcomeVisible(bool visible) { welcomeVisible = visible; }
    bool isWelcomeVisible() const { return welcomeVisible; }

    ChatGui& getChatGui() { return chat; }
    // The last warning key queued for the message window and the current alert.
    const std::string& getLastWarning() const { return lastWarning; }
    const std::string& getAlertText() const { return alertText; }

    // ClientGuiServices
    bool popOutgoingMessage(std::string& stamp, std::string& sender, std::string& text) override;
    void addMessage(const std::string& stamp, const std::string& sender, const std::string& text) override;
    void queueMessage(const std::string& key) override;
    void showAlert(const std::string& text, float seconds) override;

    // Opens the part panel that edits the controller (a seat's panel toggles); true when a
    // panel opened or closed.
    bool openPanel(const std::shared_ptr<ControllerBase>& controller);

private:
    GuiArea guiArea;
    bool relayoutPending = false;
    bool pointerShown = false;
    bool welcomeVisible = false;
    GameState* owner = nullptr;
    std::shared_ptr<Player2> player;
    ChatGui chat;
    std::string lastWarning;
    std::string alertText;
    float alertSeconds = 0.0f;
};
