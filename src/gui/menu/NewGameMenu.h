#pragma once

#include "gui/menu/MenuScreen.h"

class MenuState;

// (Built with the menu screens.)
class NewGameMenu : public MenuScreen {
public:
    void build(MyGUI::Widget* parent) override;
    void setMenuState(MenuState* state) { menuState = state; }

private:
    MenuState* menuState = nullptr;
};
