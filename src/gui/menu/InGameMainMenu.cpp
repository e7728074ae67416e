/*
 * Builds a full-view veil that carries the pause buttons and the options screen, and switches all
 * of it through the veil's visibility. A new window size goes through rebuild, which saves the
 * state, destroys the widgets, builds them again and puts the state back. The selected look of the
 * "Options" button follows whether the options are open, and rebuild reads it as that record. The
 * button handlers and toggle need build to have run; only toggle and isVisible check for a missing
 * panel.
 */
#include "gui/menu/InGameMainMenu.h"

#include "app/GameState.h"
#include "gui/ScaleWidgetFonts.h"
#include "gui/WidgetTeardown.h"
#include "gui/menu/LayoutWidget.h"
#include "platform/steam/SteamApi.h"

#include <MyGUI.h>

void InGameMainMenu::build(int width, int height, float scale) {
    panel = MyGUI::Gui::getInstance().createWidgetT(
        "Widget", "WhiteSkin", MyGUI::IntCoord(0, 0, width, height), MyGUI::Align::Default, "Back", "");
    panel->setColour(MyGUI::Colour(0.0f, 0.0f, 0.0f, 1.0f));
    panel->setAlpha(0.6f);

    const MyGUI::VectorWidgetPtr roots =
        MyGUI::LayoutManager::getInstance().loadLayout("InGameMainMenu.layout", "", panel);
    optionsButton = findLayoutWidget<MyGUI::Button>(roots, "Options");
    inviteFriendButton = findLayoutWidget<MyGUI::Button>(roots, "InviteFriend");
    resumeButton = findLayoutWidget<MyGUI::Button>(roots, "Resume");
    exitButton = findLayoutWidget<MyGUI::Button>(roots, "Exit");
    optionsButton->eventMouseButtonClick += MyGUI::newDelegate(this, &InGameMainMenu::onOptions);
    inviteFriendButton->eventMouseButtonClick += MyGUI::newDelegate(this, &InGameMainMenu::onInviteFriend);
    resumeButton->eventMouseButtonClick += MyGUI::newDelegate(this, &InGameMainMenu::onResume);
    exitButton->eventMouseButtonClick += MyGUI::newDelegate(this, &InGameMainMenu::onExit);

    panel->setVisible(false);
    options.build(panel);

    // The veil covers the whole view; the options sit centred on its bottom edge.
    const MyGUI::IntSize view = MyGUI::RenderManager::getInstance().getViewSize();
    panel->setSize(view);
    panel->setPosition(0, 0);
    MyGUI::Widget* optionsPanel = options.getPanel();
    // Example: in a 1920 x 1080 view, an options panel of 800 x 600 lands at x = 560, y = 480.
    optionsPanel->setPosition((view.width - optionsPanel->getWidth()) / 2,
                              view.height - optionsPanel->getHeight());

    // Fonts come last, when the options screen already hangs under the panel.
    scaleWidgetFonts(panel, scale);
}

void InGameMainMenu::destroyWidgets() {
    // The members are cleared before the tree goes, so isVisible and toggle see a null panel
    // instead of a dead widget.
    MyGUI::Widget* gone = panel;
    panel = nullptr;
    optionsButton = nullptr;
    inviteFriendButton = nullptr;
    resumeButton = nullptr;
    exitButton = nullptr;
    destroyWidgetTree(gone);
}

void InGameMainMenu::rebuild(int width, int height, float scale) {
    // All state is read before destroyWidgets, which clears the panel and the button it comes
    // from. It is put back after build, because build leaves the panel hidden.
    const bool shown = isVisible();
    const bool optionsOpen = optionsButton != nullptr && optionsButton->getStateSelected();
    options.keepState();
    destroyWidgets();
    build(width, height, scale);
    panel->setVisible(shown);
    optionsButton->setStateSelected(optionsOpen);
}

bool InGameMainMenu::isVisible() const {
    return panel != nullptr && panel->getVisible();
}

void InGameMainMenu::toggle() {
    if (panel == nullptr) {
        return;
    }
    // Only closing is refused while the confirmation is pending; a hidden menu can still be
    // opened.
    if (panel->getVisible() && options.isAwaitingConfirmation()) {
        return;
    }
    panel->setVisible(!panel->getVisible());
    // The options are closed in both directions, so the menu opens with its buttons alone.
    options.setVisible(false);
    optionsButton->setStateSelected(false);
    if (MyGUI::PointerManager* pointer = MyGUI::PointerManager::getInstancePtr()) {
        pointer->setVisible(panel->getVisible());
    }
}

void InGameMainMenu::onOptions(MyGUI::Widget* sender) {
    (void)sender;
    options.setVisible(!options.getPanel()->getVisible());
    // Visibility is asked again instead of assumed, so the button shows what the call above really
    // did.
    optionsButton->setStateSelected(options.getPanel()->getVisible());
}

void InGameMainMenu::onInviteFriend(MyGUI::Widget* sender) {
    (void)sender;
    options.setVisible(false);
    optionsButton->setStateSelected(false);
    // The pipe handle is 0 while the Steam API is not initialised; the friends interface is then
    // not requested at all.
    if (SteamAPI_GetHSteamPipe() != 0) {
        if (ISteamFriends* friends = SteamFriends()) {
            friends->ActivateGameOverlay("Friends");
        }
    }
}

void InGameMainMenu::onResume(MyGUI::Widget* sender) {
    (void)sender;
    toggle();
}

void InGameMainMenu::onExit(MyGUI::Widget* sender) {
    (void)sender;
    optionsButton->setStateSelected(false);
    options.setVisible(false);
    if (owner != nullptr) {
        owner->setNext(GameStateIndex::Menu);
    }
}
