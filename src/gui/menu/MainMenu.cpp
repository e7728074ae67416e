/*
 * Builds the root screen of the main menu and turns clicks on its five buttons into requests.
 * build lays a panel over the fitted menu area, loads two layouts into it and binds the buttons.
 * Four handlers pass straight on to the MenuActions pointer, while the character button works on
 * the menu scene directly. build has to run first, since it fills the panel, the logo and the
 * scale that the other methods and getters hand out.
 */
#include "gui/menu/MainMenu.h"

#include "app/settings/UserFolders.h"
#include "character/CharacterCustomizationFiles.h"
#include "gui/GuiArea.h"
#include "gui/menu/LayoutWidget.h"
#include "gui/menu/MenuActions.h"
#include "terrain/MenuScene.h"

#include <MyGUI.h>

void MainMenu::build(MyGUI::Widget* parent) {
    (void)parent;
    const MyGUI::IntSize view = MyGUI::RenderManager::getInstance().getViewSize();
    const GuiArea area = fitGuiArea(view.width, view.height);
    // By the header's rule, an area 1440 pixels high gives 1440 / 1080, about 1.33.
    scale = area.scaleY();

    panel = MyGUI::Gui::getInstance().createWidgetT(
        "Widget", "PanelEmpty", MyGUI::IntCoord(area.left, area.top, area.width, area.height),
        MyGUI::Align::Bottom, "Back", "");
    // Only the buttons take the mouse; elsewhere the clicks reach the scene behind the menu.
    panel->setNeedMouseFocus(false);
    // Lets the search for the widget under the mouse go on into the children; with mouse focus off
    // alone it would stop at the panel and the buttons would get no clicks.
    panel->setInheritsPick(true);
    MyGUI::LayoutManager& layouts = MyGUI::LayoutManager::getInstance();
    MyGUI::VectorWidgetPtr roots = layouts.loadLayout("MainMenu.layout", "", panel);
    const MyGUI::VectorWidgetPtr logoRoots = layouts.loadLayout("Logotype.layout", "", panel);
    // One list of both layouts' roots, so that the lookups by name below find widgets of either.
    roots.insert(roots.end(), logoRoots.begin(), logoRoots.end());

    logoPanel = findLayoutWidget<MyGUI::Widget>(roots, "LogoMainPanel");
    // Centred by halves: a panel 1920 wide and a logo 600 wide give x = 960 - 300 = 660.
    logoPanel->setPosition(panel->getWidth() / 2 - logoPanel->getWidth() / 2, logoPanel->getTop());

    MyGUI::Widget* buttonPanel = findLayoutWidget<MyGUI::Widget>(roots, "MainMenuPanel");
    buttonPanel->setPosition(0, panel->getHeight() - buttonPanel->getHeight());

    loadGameButton = findLayoutWidget<MyGUI::Button>(roots, "LoadGame");
    newGameButton = findLayoutWidget<MyGUI::Button>(roots, "NewGame");
    characterButton = findLayoutWidget<MyGUI::Button>(roots, "Character");
    optionsButton = findLayoutWidget<MyGUI::Button>(roots, "Options");
    exitButton = findLayoutWidget<MyGUI::Button>(roots, "Exit");
    loadGameButton->eventMouseButtonClick += MyGUI::newDelegate(this, &MainMenu::onLoadGame);
    newGameButton->eventMouseButtonClick += MyGUI::newDelegate(this, &MainMenu::onNewGame);
    characterButton->eventMouseButtonClick += MyGUI::newDelegate(this, &MainMenu::onCharacter);
    optionsButton->eventMouseButtonClick += MyGUI::newDelegate(this, &MainMenu::onOptions);
    exitButton->eventMouseButtonClick += MyGUI::newDelegate(this, &MainMenu::onExit);

    versionText = findLayoutWidget<MyGUI::TextBox>(roots, "Version");
    // The layout's own caption is the prefix; it is loaded afresh on each build, so the version is
    // appended just once.
    versionText->setCaption(versionText->getCaption() + version);
}

// Both pointers are null until build has run, so an earlier call does nothing.
void MainMenu::setVisible(bool value) {
    if (panel != nullptr) {
        panel->setVisible(value);
    }
    if (logoPanel != nullptr) {
        logoPanel->setVisible(value);
    }
}

void MainMenu::onLoadGame(MyGUI::Widget* sender) {
    (void)sender;
    // Until setMenuActions has been given a state, a click is dropped; the other three forwarding
    // handlers do the same.
    if (menuActions != nullptr) {
        menuActions->toggleLoadGameMenu();
    }
}

void MainMenu::onNewGame(MyGUI::Widget* sender) {
    (void)sender;
    if (menuActions != nullptr) {
        menuActions->toggleNewGameMenu();
    }
}

void MainMenu::onCharacter(MyGUI::Widget* sender) {
    (void)sender;
    MenuScene* scene = MenuScene::getInstance();
    // An empty list must return here, since looks[index] below needs at least one element.
    if (scene == nullptr || scene->getLooks().empty()) {
        return;
    }
    const std::vector<CharacterCustomization>& looks = scene->getLooks();
    // With three looks, index 2 steps to 3, which is past the end and becomes 0.
    size_t index = scene->getLookIndex() + 1;
    if (index >= looks.size()) {
        index = 0;
    }
    scene->setLookIndex(index);
    // Also kept as the look the next game sends.
    scene->setCharacter(looks[index]);
}

void MainMenu::onOptions(MyGUI::Widget* sender) {
    (void)sender;
    if (menuActions != nullptr) {
        menuActions->toggleOptionsMenu();
    }
}

void MainMenu::onExit(MyGUI::Widget* sender) {
    (void)sender;
    if (menuActions != nullptr) {
        menuActions->toggleExitGameMenu();
    }
}
