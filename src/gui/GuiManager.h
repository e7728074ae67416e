#pragma once

#include "app/InputTarget.h"
#include "character/PlayerWindows.h"
#include "gui/ChatGui.h"
#include "gui/ExportGui.h"
#include "gui/GuiArea.h"
#include "gui/HandbookGui.h"
#include "gui/HudGui.h"
#include "gui/ImportGui.h"
#include "gui/InventoryGui.h"
#include "gui/MessageGui.h"
#include "gui/PaintToolGui.h"
#include "gui/ToolTipGui.h"
#include "gui/WelcomeMessageGui.h"
#include "gui/menu/InGameMainMenu.h"
#include "gui/panels/ControllerGuiBase.h"
#include "gui/panels/SteeringGui.h"
#include "net/ClientGuiServices.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class ControllerBase;
class GameState;
class Player2;

namespace MyGUI {
class Widget;
} // namespace MyGUI

// The in-game GUI of a running game: owns every window of it and is the only GUI object the
// play state talks to. Its program-wide instance exists only while a game runs (null
// otherwise); the play state makes it, initialises it, gives it the local player and forwards
// key and mouse-button events to it before the player sees them.
//
// The windows it holds: the inventory window with its quickbar strip, the seat's quickbar panel
// (SteeringGui), the part panels, the paint tool's colour window, the blueprint library (import)
// and export windows, the tooltip, the in-game menu (with its options screen), the heads-up
// display, the handbook, the chat, the welcome and the message window.
// Every window is built with the centred 16:9 GUI area of the window and its scale against
// 1920 x 1080, and rebuilt when the window size changes. Each frame it decides whether a window
// is open: then the mouse pointer shows (its shape from the widget under it) and key events do
// not reach the player. Escape acts on one window per press, in the synchronise step: with no
// window open (or the menu open) it opens (closes) the in-game menu.
//
// It is also the network client's way to the interface (ClientGuiServices): received chat
// lines go to the chat, warning keys and alerts are kept for the message window and the
// heads-up display; it binds the interactive parts' hooks for hints and part panels while it
// is initialised, and keeps the widgets placed over world positions (name tags).
//
// Without the GUI toolkit (a host without an interface) it keeps its data and hooks but builds
// no window. Main thread only.
class GuiManager : public ClientGuiServices, public PlayerWindows {
public:
    // Windows virtual-key code of the key that closes windows and opens the in-game menu.
    static constexpr int EscapeKey = 27;
    // ... and of Enter (the main one and the keypad's), the chat's default key.
    static constexpr int EnterKey = 13;

    GuiManager();
    ~GuiManager() override;
    GuiManager(const GuiManager&) = delete;
    GuiManager& operator=(const GuiManager&) = delete;

    // The instance of the running game, or null.
    static GuiManager* getInstance();

    // Computes the GUI area from the toolkit's view, builds the windows and binds the part
    // hooks (the heads-up alert and the part panels).
    void init();
    // Destroys the windows' widgets, unbinds the hooks, forgets the world widgets and lets go of
    // the player; the per-frame steps do nothing afterwards. The instance stays until it is
    // destroyed.
    void shutdown();
    // The state that the in-game menu's "Exit" sends back to the main menu.
    void setOwner(GameState* state) { inGameMainMenu.setOwner(state); }
    GameState* getOwner() const { return inGameMainMenu.getOwner(); }
    void setPlayer(std::shared_ptr<Player2> newPlayer);
    const std::shared_ptr<Player2>& getPlayer() const { return player; }

    // Update phase, before the frame's tasks: decides whether a window is open and shows the
    // pointer accordingly, then updates the windows.
    void update(float dt);
    // Before rendering, while the frame's tasks run: the pointer's shape.
    void lateUpdate(float dt);
    // Synchronise phase, after the frame's tasks: rebuilds the windows when the size changed,
    // handles Escape and ends the frame.
    void relayout();

    // True when a GUI window took the event (the player then does not see it). While a window is
    // open every key is consumed; while the controls page captures a binding, the key is the
    // capture's alone.
    bool keyEvent(const KeyEvent& event);
    bool mouseButtonEvent(const MouseButtonEvent& event);
    // True when the controls page took the wheel turn for a new binding, or a rotation turn of
    // the wheel closed the paint tool's colour window.
    bool mouseWheelEvent(const MouseWheelEvent& event);

    // The window's client size changed: fits the 16:9 GUI area into it and asks for a relayout
    // when the area is not empty (an empty one cancels a pending relayout).
    void setScreenSize(int width, int height);
    const GuiArea& getGuiArea() const { return guiArea; }
    float getScaleX() const { return guiArea.scaleX(); }
    float getScaleY() const { return guiArea.scaleY(); }
    bool isRelayoutPending() const { return relayoutPending; }
    // True while a window is open this frame (the application then does not confine the cursor
    // to the window).
    bool anyGuiOpen() const { return anyGuiOpenNow; }
    bool isInitialised() const { return initialised; }

    InGameMainMenu& getInGameMainMenu() { return inGameMainMenu; }

    // The welcome window's shown flag, set when a new world starts.
    void setWelcomeVisible(bool visible) { welcomeMessageGui.setShown(visible); }
    bool isWelcomeVisible() const { return welcomeMessageGui.isShown(); }
    WelcomeMessageGui& getWelcomeMessageGui() { return welcomeMessageGui; }
    MessageGui& getMessageGui() { return messageGui; }

    ChatGui& getChatGui() { return chatGui; }
    HudGui& getHudGui() { return hudGui; }
    InventoryGui& getInventoryGui() { return inventoryGui; }
    // The tooltip panel that the blueprint windows drive.
    ToolTipGui& getToolTipGui() { return toolTipGui; }
    // The server's warnings waiting for (or shown in) the message window.
    WarningQueue& getWarnings() { return messageGui.getWarnings(); }
    // The heads-up alert while its time lasts, else empty.
    std::string getAlertText() const;

    // ClientGuiServices
    bool popOutgoingMessage(std::string& stamp, std::string& sender, std::string& text) override;
    void addMessage(const std::string& stamp, const std::string& sender, const std::string& text) override;
    void queueMessage(const std::string& key) override;
    void showAlert(const std::string& text, float seconds) override;

    // Opens the part panel that edits the controller (a seat's panel toggles); true when a
    // panel opened or closed.
    bool openPartPanel(const std::shared_ptr<ControllerBase>& controller);
    // The part panels in the order they are offered a controller, and the one that took the
    // last (null when it closed).
    const std::vector<std::shared_ptr<ControllerGuiBase>>& getPartPanels() const { return partPanels; }
    const std::shared_ptr<ControllerGuiBase>& getFocusedPanel() const { return focusedPanel; }
    // The seat's quickbar (null before init and after shutdown).
    const std::shared_ptr<SteeringGui>& getSteeringGui() const { return steeringGui; }

    // ---- the local player's windows ----
    void setHandbookEventCallback(std::function<void(ECharacterEvent)> callback) override;
    void showBlueprintExport() override;
    void showBlueprintLibrary() override;
    HandbookGui& getHandbookGui() { return handbookGui; }
    PaintToolGui& getPaintToolGui() { return paintToolGui; }
    ExportGui& getExportGui() { return exportGui; }
    ImportGui& getImportGui() { return importGui; }

    // Widgets placed over world positions (not owned); removeWorldWidget says whether it was
    // there.
    void addWorldWidget(MyGUI::Widget* widget);
    bool removeWorldWidget(MyGUI::Widget* widget);
    const std::set<MyGUI::Widget*>& getWorldWidgets() const { return worldWidgets; }

private:
    bool running() const { return initialised && windowsBuilt; }
    // Destroys every window's widgets (nothing once done or without them).
    void destroyWindows();
    void handleEscape();
    // Whether the widget under the pointer is one that shows a hover text (a tooltip).
    static bool pointerOnAHoverText();
    // The paint tool opens and closes the colour window through these.
    void bindPaintTool();
    // The focused part panel closed: it is forgotten and the player's use counts as released.
    void forgetFocusedPanel();
    // The windows open now, a bit each (0 when none).
    uint32_t openWindows();
    // Where the chat's panel ends: left of the quickbar.
    int chatRightEdge() const;
    // The place of the seat's quickbar: over the player's quickbar grid, or at the bottom of the
    // GUI area without one.
    GuiArea steeringArea() const;

    std::shared_ptr<Player2> player;
    HandbookGui handbookGui;
    PaintToolGui paintToolGui;
    ExportGui exportGui;
    ImportGui importGui;
    bool anyGuiOpenNow = false;
    bool anyGuiOpenPrev = false;
    uint32_t loggedOpenWindows = 0;
    bool initialised = false;
    // The windows' widgets exist (the toolkit was up at init and shutdown has not run).
    bool windowsBuilt = false;
    // The parts' hooks call this instance (from init until shutdown or destruction).
    bool hooksBound = false;
    InventoryGui inventoryGui;
    InGameMainMenu inGameMainMenu;
    HudGui hudGui;
    ChatGui chatGui;
    MessageGui messageGui;
    WelcomeMessageGui welcomeMessageGui;
    ToolTipGui toolTipGui;
    std::set<MyGUI::Widget*> worldWidgets;
    std::vector<std::shared_ptr<ControllerGuiBase>> partPanels;
    std::shared_ptr<ControllerGuiBase> focusedPanel;
    std::shared_ptr<SteeringGui> steeringGui;
    bool escapeDown = false;
    bool escapeDownPrev = false;
    // Escape went down since the last synchronise step, even if it is up again.
    bool escapeTapped = false;
    bool relayoutPending = false;
    GuiArea guiArea;
};
