/*
 * Gives the menu screens their shared defaults for showing a panel and for setting it on its
 * parent's bottom edge.
 */
#include "gui/menu/MenuScreen.h"

#include <MyGUI.h>

MenuScreen::~MenuScreen() = default;

void MenuScreen::setVisible(bool value) {
    if (panel != nullptr) {
        panel->setVisible(value);
    }
    // Set even before build has made a panel, so that build can apply the choice later.
    visible = value;
}

void MenuScreen::placeAtBottom(MyGUI::Widget* screenPanel, MyGUI::Widget* parent) {
    if (screenPanel == nullptr || parent == nullptr) {
        return;
    }
    screenPanel->setPosition(screenPanel->getLeft(), parent->getHeight() - screenPanel->getHeight());
}
