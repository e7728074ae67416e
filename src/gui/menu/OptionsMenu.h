#pragma once

#include "gui/menu/AudioOptionsMenu.h"
#include "gui/menu/ControlsOptionsMenu.h"
#include "gui/menu/DisplayOptionsMenu.h"
#include "gui/menu/GraphicsOptionsMenu.h"
#include "gui/menu/MenuScreen.h"

#include <string>

namespace MyGUI {
class TextBox;
} // namespace MyGUI

// The options screen: four tabs (audio, controls, graphics, display) over the page of the
// selected tab. The main menu and the in-game menu each hold one. It remembers its tab across
// showings and starts on the controls tab. The menus hand the controls page their input and
// call update every frame (the display page's countdown runs whether or not it shows).
class OptionsMenu : public MenuScreen {
public:
    enum Tab : int { Audio = 0, Controls = 1, Graphics = 2, Display = 3 };

    void build(MyGUI::Widget* parent) override;
    void setVisible(bool visible) override;
    // The pages' state that lives in their widgets (the controls page's scroll position); the
    // selected tab and the pages' questions are kept by the screen and its pages themselves.
    void keepState() override;
    // Shows the page of the selected tab and marks its tab.
    void selectTab();

    int getSelectedTab() const { return selectedTab; }
    // Per frame: the display page's countdown and the controls page's capture and save; the game
    // log names the page showing and a question over it ("Options open: controls page,
    // question", "none" while hidden) whenever that changes.
    void update(float dt);

    // The main panel of a tab's page, inside "OptionsFrame"; null for another number or before
    // build.
    MyGUI::Widget* getPage(int tab) const;
    // The tab's text box ("Audio", "Controls", "Graphics", "Display"); null for another number
    // or before build.
    MyGUI::TextBox* getTabText(int tab) const;
    MyGUI::Widget* getBackgroundLines() const { return backgroundLines; }
    // True while the display page waits for the player to keep or undo new display settings;
    // the pause menu stays open meanwhile.
    bool isAwaitingConfirmation() const { return display.isAwaitingConfirmation(); }

    AudioOptionsMenu& getAudio() { return audio; }
    ControlsOptionsMenu& getControls() { return controls; }
    GraphicsOptionsMenu& getGraphics() { return graphics; }
    DisplayOptionsMenu& getDisplay() { return display; }

    void onAudioTab(MyGUI::Widget* sender);
    void onControlsTab(MyGUI::Widget* sender);
    void onGraphicsTab(MyGUI::Widget* sender);
    void onDisplayTab(MyGUI::Widget* sender);

private:
    int selectedTab = Controls;
    MyGUI::TextBox* audioTab = nullptr;
    MyGUI::TextBox* controlsTab = nullptr;
    MyGUI::TextBox* displayTab = nullptr;
    MyGUI::TextBox* graphicsTab = nullptr;
    MyGUI::Widget* backgroundLines = nullptr;
    AudioOptionsMenu audio;
    ControlsOptionsMenu controls;
    GraphicsOptionsMenu graphics;
    DisplayOptionsMenu display;
    // What the game log last named; empty before the first line.
    std::string loggedOpen;
};
