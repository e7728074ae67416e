/*
 * Wires the two answer buttons of a small layout to MenuActions: one asks it to quit, the other to
 * toggle this question away. Until setMenuActions has supplied an object, both clicks do nothing.
 */
#include "gui/menu/ExitGameMenu.h"

#include "gui/menu/LayoutWidget.h"
#include "gui/menu/MenuActions.h"

#include <MyGUI.h>

void ExitGameMenu::build(MyGUI::Widget* parent) {
    const MyGUI::VectorWidgetPtr roots =
        MyGUI::LayoutManager::getInstance().loadLayout("YNMenu.layout", "", parent);
    panel = findLayoutWidget<MyGUI::Widget>(roots, "YNMainPanel");
    placeAtBottom(panel, parent);
    yesButton = findLayoutWidget<MyGUI::Button>(roots, "Yes");
    noButton = findLayoutWidget<MyGUI::Button>(roots, "No");
    yesButton->eventMouseButtonClick += MyGUI::newDelegate(this, &ExitGameMenu::onYes);
    noButton->eventMouseButtonClick += MyGUI::newDelegate(this, &ExitGameMenu::onNo);
    // The flag outlives the widgets, so a panel made by a later build gets the state the last one
    // had.
    setVisible(visible);
}

void ExitGameMenu::onYes(MyGUI::Widget* sender) {
    (void)sender;
    if (menuActions != nullptr) {
        menuActions->requestQuit();
    }
}

void ExitGameMenu::onNo(MyGUI::Widget* sender) {
    (void)sender;
    if (menuActions != nullptr) {
        menuActions->toggleExitGameMenu();
    }
}
