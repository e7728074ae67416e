#pragma once

#include "gui/menu/MenuScreen.h"

class MenuActions;

namespace MyGUI {
class Button;
class Widget;
} // namespace MyGUI

// The quit question of the main menu: "Yes" ends the program, "No" closes the question.
class ExitGameMenu : public MenuScreen {
public:
    void build(MyGUI::Widget* parent) override;
    void setMenuActions(MenuActions* actions) { menuActions = actions; }

    void onYes(MyGUI::Widget* sender);
    void onNo(MyGUI::Widget* sender);

private:
    MenuActions* menuActions = nullptr;
    MyGUI::Button* yesButton = nullptr;
    MyGUI::Button* noButton = nullptr;
};
