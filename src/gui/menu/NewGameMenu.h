#pragma once

#include "gui/menu/MenuScreen.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <MyGUI_Types.h>
#include <MyGUI_UString.h>

class MenuActions;

namespace MyGUI {
class Button;
class EditBox;
class ItemBox;
} // namespace MyGUI

// The new-world screen: the game mode, the world's name, generated or flat terrain, an
// optional password and, in the settings panel, nine per-world part limits. "Create" checks
// the name and hands "<name>.db", the terrain choice and the limits to the menu state, which
// hosts the new world. Main thread only.
class NewGameMenu : public MenuScreen {
public:
    // The limit keys, each -1 (no limit) until the player sets it.
    NewGameMenu();

    void build(MyGUI::Widget* parent) override;
    // Shows or hides the screen. Showing closes the panels and selects generated terrain; the
    // name, the password and the limits keep what was entered.
    void setVisible(bool visible) override;
    void setMenuActions(MenuActions* actions) { menuActions = actions; }
    // The name, the password, the game mode, the terrain, the open panels and the error shown.
    void keepState() override;

    // The limit of that key as last set; -1 is no limit.
    int32_t getLimit(const std::string& key) const { return limits.at(key); }

    void onCreative(MyGUI::Widget* sender);
    void onCreativeFocus(MyGUI::Widget* sender, MyGUI::Widget* old);
    void onCreativeFocusLost(MyGUI::Widget* sender, MyGUI::Widget* next);
    void onTerrainChoice(MyGUI::Widget* sender);
    void onPrivate(MyGUI::Widget* sender);
    void onSettings(MyGUI::Widget* sender);
    void onCreate(MyGUI::Widget* sender);
    // A row's "Increase" or "Decrease" steps its limit; given the row itself it only shows the
    // value.
    void onLimitStep(MyGUI::Widget* sender);
    void onCreateSettingsItem(MyGUI::ItemBox* sender, MyGUI::Widget* item);
    void onSettingsItemCoord(MyGUI::ItemBox* sender, MyGUI::IntCoord& coord, bool drag);

private:
    // What the player had on the screen, kept over a rebuild.
    struct Kept {
        MyGUI::UString name;
        MyGUI::UString password;
        MyGUI::UString error;
        bool modeChosen = false;
        bool flat = false;
        bool privateGame = false;
        bool settingsShown = false;
        // The field that had the keyboard, where typing goes on: the name, the password or none.
        bool typingName = false;
        bool typingPassword = false;
    };

    void showError(const std::string& tag);
    void restoreState();

    MenuActions* menuActions = nullptr;
    MyGUI::Button* creativeButton = nullptr;
    MyGUI::Button* selectedMode = nullptr;
    MyGUI::Widget* gamePanel = nullptr;
    MyGUI::EditBox* nameEdit = nullptr;
    MyGUI::Button* terrainButton = nullptr;
    MyGUI::Button* flatButton = nullptr;
    MyGUI::Button* privateButton = nullptr;
    MyGUI::Widget* passwordPanel = nullptr;
    MyGUI::EditBox* passwordEdit = nullptr;
    MyGUI::Button* createButton = nullptr;
    MyGUI::Button* settingsButton = nullptr;
    MyGUI::Widget* errorPanel = nullptr;
    MyGUI::EditBox* errorMessage = nullptr;
    MyGUI::Widget* settingsPanel = nullptr;
    MyGUI::ItemBox* settingsList = nullptr;
    MyGUI::Widget* settingsContainer = nullptr;
    std::map<std::string, int32_t> limits;
    std::optional<Kept> kept;
};
