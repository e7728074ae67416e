#pragma once

#include "gui/menu/MenuScreen.h"

class MenuActions;

namespace MyGUI {
class Button;
class TextBox;
class Widget;
} // namespace MyGUI

// The root screen of the main menu: "LoadGame", "NewGame", "Character", "Options" and "Exit"
// along the bottom of the centred 16:9 menu area, the logo centred over it and the version
// text. The other screens are built into its panel.
class MainMenu : public MenuScreen {
public:
    // The parent is ignored: the screen makes its own root panel over the menu area of the
    // view.
    void build(MyGUI::Widget* parent) override;
    // Shows or hides the panel and the logo; the visible flag stays as it was.
    void setVisible(bool visible) override;
    void setMenuActions(MenuActions* actions) { menuActions = actions; }

    // The menu area's height / 1080; the menu state scales the fonts with it after build.
    float getScale() const { return scale; }
    MyGUI::Widget* getLogoPanel() const { return logoPanel; }
    MyGUI::TextBox* getVersionText() const { return versionText; }

    void onLoadGame(MyGUI::Widget* sender);
    void onNewGame(MyGUI::Widget* sender);
    // Moves the menu scene's character on to its next look (after the last, the first).
    void onCharacter(MyGUI::Widget* sender);
    void onOptions(MyGUI::Widget* sender);
    void onExit(MyGUI::Widget* sender);

    // Appended to the version text of the layout.
    static constexpr const char* version = "0.1.31";

private:
    MenuActions* menuActions = nullptr;
    MyGUI::Button* loadGameButton = nullptr;
    MyGUI::Button* newGameButton = nullptr;
    MyGUI::Button* characterButton = nullptr;
    MyGUI::Button* optionsButton = nullptr;
    MyGUI::Button* exitButton = nullptr;
    MyGUI::Widget* logoPanel = nullptr;
    MyGUI::TextBox* versionText = nullptr;
    float scale = 1.0f;
};
