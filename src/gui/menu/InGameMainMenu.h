#pragma once

#include "gui/menu/OptionsMenu.h"

class GameState;

namespace MyGUI {
class Button;
class Widget;
} // namespace MyGUI

// The pause menu of a running game: a dark veil over the whole view with "Options",
// "InviteFriend", "Resume" and "Exit", and the options screen inside it. It starts hidden; the
// mouse pointer is shown exactly while it is shown. The GUI manager holds it; the play state
// becomes its owner once the GUI manager is initialised. Main thread only.
class InGameMainMenu {
public:
    InGameMainMenu() = default;
    InGameMainMenu(const InGameMainMenu&) = delete;
    InGameMainMenu& operator=(const InGameMainMenu&) = delete;

    // Builds the menu for a GUI area of width x height pixels; scale is the area's height /
    // 1080 (applied to the fonts).
    void build(int width, int height, float scale);
    // Destroys the veil with the menu and the options screen under it (the toolkit lets go of
    // them first); build makes them again.
    void destroyWidgets();
    // Builds the menu again for a new GUI area, as the player left it: shown or hidden, the
    // options open or closed, on the same page.
    void rebuild(int width, int height, float scale);
    // Shows or hides the menu (the pause key, "Resume"). Does nothing while the display page
    // waits for the player to keep new display settings.
    void toggle();

    // The state that "Exit" sends back to the main menu; null: "Exit" only closes the options.
    void setOwner(GameState* state) { owner = state; }
    GameState* getOwner() const { return owner; }

    MyGUI::Widget* getPanel() const { return panel; }
    bool isVisible() const;
    OptionsMenu& getOptions() { return options; }

    void onOptions(MyGUI::Widget* sender);
    void onInviteFriend(MyGUI::Widget* sender);
    void onResume(MyGUI::Widget* sender);
    void onExit(MyGUI::Widget* sender);

private:
    GameState* owner = nullptr;
    MyGUI::Widget* panel = nullptr;
    MyGUI::Button* optionsButton = nullptr;
    MyGUI::Button* inviteFriendButton = nullptr;
    MyGUI::Button* resumeButton = nullptr;
    MyGUI::Button* exitButton = nullptr;
    OptionsMenu options;
};
