/*
 * Runs the main menu as a game state: it loads in steps, shows the screens and the 3D backdrop,
 * and turns the player's choice into a connection record plus a request for the play state.
 * Loading builds the screens first and tries the backdrop next; leave() undoes both and resets the
 * flags, so the following load starts afresh. The screens call back through the menu actions, and
 * toggleScreen keeps at most one sub-screen open through currentScreen. hostSave and joinGame set
 * next, which is 0 until a world is chosen.
 */
#include "game/window/MenuState.h"

#include "app/settings/ConnectInfo.h"
#include "app/console/GlobalHooks.h"
#include "app/QuorvelException.h"
#include "app/settings/UserFolders.h"
#include "app/settings/WorldName.h"
#include "gui/CaptionFit.h"
#include "gui/PointerShape.h"
#include "gui/ScaleWidgetFonts.h"
#include "gui/SpreadOverView.h"
#include "gui/WidgetTeardown.h"
#include "gui/menu/ExitGameMenu.h"
#include "gui/menu/LoadGameMenu.h"
#include "gui/menu/MainMenu.h"
#include "gui/menu/NewGameMenu.h"
#include "gui/menu/OptionsMenu.h"
#include "persistence/Database.h"
#include "platform/window/MessageBox.h"
#include "render/Rendering.h"
#include "terrain/MenuScene.h"

#include <MyGUI_Button.h>
#include <MyGUI_Gui.h>
#include <MyGUI_PointerManager.h>
#include <MyGUI_Widget.h>

#include <cstdlib>
#include <initializer_list>
#include <system_error>

namespace {

bool guiExists() {
    return MyGUI::Gui::getInstancePtr() != nullptr;
}

// Half of the seed: rand() in the range of the platform the worlds were first generated on.
int32_t seedHalf() {
    return static_cast<int32_t>(std::rand() % 32768);
}

} // namespace

MenuState::MenuState(ConnectInfo* info, Ogre::SceneManager* manager) : GameState(info, manager) {}

MenuState::~MenuState() = default;

void MenuState::setCamera(Ogre::Camera* newCamera) {
    camera = newCamera;
}

void MenuState::shutdown() {}

void MenuState::buildScreens() {
    // The five objects are made together, so a non-null mainMenu stands for all of them. On a
    // resize they already exist and only their widgets are built again, so currentScreen still
    // points at a live screen.
    if (!mainMenu) {
        mainMenu = std::make_shared<MainMenu>();
        loadGameMenu = std::make_shared<LoadGameMenu>();
        newGameMenu = std::make_shared<NewGameMenu>();
        optionsMenu = std::make_shared<OptionsMenu>();
        exitGameMenu = std::make_shared<ExitGameMenu>();
    }
    // The main menu goes first because its panel is the parent handed to the other four builds.
    // Fonts are scaled and the view is spread only after all of them hang under that root.
    mainMenu->build(nullptr);
    mainMenu->setMenuActions(this);
    MyGUI::Widget* root = mainMenu->getPanel();
    loadGameMenu->build(root);
    newGameMenu->build(root);
    optionsMenu->build(root);
    exitGameMenu->build(root);
    loadGameMenu->setMenuActions(this);
    newGameMenu->setMenuActions(this);
    exitGameMenu->setMenuActions(this);
    scaleWidgetFonts(root, mainMenu->getScale());
    // Laid out in the 16:9 area, the screens then take the whole window: the bar and the screens
    // on it stand on the window's bottom edge, the title at its top.
    spreadOverView(root);
    // The window-mode row shows the mode in force from the start.
    optionsMenu->getDisplay().onStepButton(nullptr);
}

void MenuState::destroyRootWidget() {
    // The toolkit lets go of a hovered or pressed widget of the screens (the creative button's
    // hover colour, a held binding box) while they are whole.
    if (mainMenu) {
        destroyWidgetTree(mainMenu->getPanel());
    }
}

// Does one piece of work per call. With a GUI the calls give 0.2 after the screens, 0.8 after the
// backdrop attempt and 1.0 at the end; without one the first call goes straight to the backdrop.
int MenuState::loadStep(float& progress) {
    if (loaded) {
        progress = 1.0f;
        return LoadStepResult::Done;
    }
    if (guiExists() && !mainMenu) {
        buildScreens();
        mainMenu->setVisible(false);
        refreshSaveList();
        progress = 0.2f;
        return LoadStepResult::Continue;
    }
    if (!menuScene && !sceneTried) {
        // Set before the attempt: after a failure menuScene stays null, and without this flag each
        // later call would try again and the load would not finish. Only a QuorvelException is
        // absorbed here; another exception leaves loadStep.
        sceneTried = true;
        auto scene = std::make_shared<MenuScene>(sceneManager);
        try {
            scene->load();
            menuScene = std::move(scene);
        } catch (const QuorvelException& error) {
            // The menu still works without its backdrop.
            consolePrint((std::string("The menu's backdrop could not be loaded: ") + error.what()).c_str());
        }
        progress = 0.8f;
        return LoadStepResult::Continue;
    }
    if (Rendering* rendering = Rendering::getInstance()) {
        // This view angle holds until leave() sets the override to 0.
        rendering->setFovOverride(45.0f);
        rendering->applySettings();
    }
    progress = 1.0f;
    loaded = true;
    return LoadStepResult::Done;
}

void MenuState::enter() {
    if (Rendering* rendering = Rendering::getInstance()) {
        rendering->setCompositorsEnabled(true);
        rendering->markSchemesDirty();
        rendering->updateSchemes();
    }
    if (mainMenu) {
        mainMenu->setVisible(true);
    }
}

void MenuState::leave() {
    // Resetting next keeps nextStateIndex() from asking for the play state again when the menu is
    // entered later. currentScreen shares ownership of a sub-screen, so it is dropped too;
    // otherwise that screen would outlive the reset of its own pointer below.
    next = 0;
    currentScreen.reset();
    if (menuScene) {
        menuScene->unload();
        menuScene.reset();
    }
    sceneTried = false;
    loaded = false;
    loggedScreen.clear();
    // Must come before the resets: destroyRootWidget() finds the widget tree through mainMenu, and
    // does nothing once that pointer is empty.
    destroyRootWidget();
    exitGameMenu.reset();
    optionsMenu.reset();
    newGameMenu.reset();
    loadGameMenu.reset();
    mainMenu.reset();
    if (Rendering* rendering = Rendering::getInstance()) {
        rendering->setFovOverride(0.0f);
        rendering->setCompositorsEnabled(false);
    }
}

void MenuState::resize(int width, int height) {
    (void)width;
    (void)height;
    if (!guiExists() || !mainMenu) {
        return;
    }
    // The screens are built again at the new size as the player left them: the open one stays
    // open with what was typed and chosen on it.
    for (MenuScreen* screen : std::initializer_list<MenuScreen*>{
             mainMenu.get(), loadGameMenu.get(), newGameMenu.get(), optionsMenu.get(), exitGameMenu.get()}) {
        screen->keepState();
    }
    // Read before the panel is destroyed. A resize during loading, while the menu is still hidden,
    // must not make it appear.
    const bool shown = mainMenu->getPanel() != nullptr && mainMenu->getPanel()->getVisible();
    destroyRootWidget();
    buildScreens();
    mainMenu->setVisible(shown);
    // The rebuild leaves currentScreen as it was, but the buttons and the logo are new widgets, so
    // their marks and visibility are set again.
    updateScreenButtons();
}

void MenuState::preRender(float dt) {
    if (Rendering* rendering = Rendering::getInstance()) {
        rendering->updateSchemes();
    }
    if (menuScene) {
        menuScene->synchronize(dt);
    }
    if (MyGUI::PointerManager* pointer = MyGUI::PointerManager::getInstancePtr()) {
        pointer->setVisible(true);
    }
}

void MenuState::update(float dt) {
    if (menuScene) {
        menuScene->update(dt, camera);
    }
    if (optionsMenu && mainMenu && mainMenu->getPanel() != nullptr) {
        optionsMenu->update(dt);
    }
    logOpenScreen();
    updatePointer();
}

void MenuState::logOpenScreen() {
    if (!mainMenu || mainMenu->getPanel() == nullptr || !mainMenu->getPanel()->getVisible()) {
        return;
    }
    const std::pair<const MenuScreen*, const char*> names[] = {{loadGameMenu.get(), "load game"},
                                                               {newGameMenu.get(), "new game"},
                                                               {optionsMenu.get(), "options"},
                                                               {exitGameMenu.get(), "exit question"}};
    // With no sub-screen open the text stays "none", which still differs from the empty
    // loggedScreen of a fresh menu, so the first visible update logs a line. After that a line and
    // a caption check come only with a change.
    std::string open = "none";
    for (const auto& [screen, name] : names) {
        if (currentScreen && screen == currentScreen.get()) {
            open = name;
        }
    }
    if (open != loggedScreen) {
        loggedScreen = open;
        consolePrint(("Menu screen open: " + open).c_str());
        requestCaptionCheck();
    }
}

void MenuState::synchronize(float dt) {
    (void)dt;
}

// Keys, buttons and wheel turns go to the controls page first, which takes them while it
// captures a new binding.
bool MenuState::keyPressed(const KeyEvent& event) {
    // Without an options menu, before the screens are built or after leave(), the event is
    // reported as not taken.
    return optionsMenu && optionsMenu->getControls().onKeyEvent(event);
}

bool MenuState::keyReleased(const KeyEvent& event) {
    return optionsMenu && optionsMenu->getControls().onKeyEvent(event);
}

bool MenuState::mousePressed(const MouseButtonEvent& event) {
    return optionsMenu && optionsMenu->getControls().onMouseButton(event);
}

bool MenuState::mouseReleased(const MouseButtonEvent& event) {
    return optionsMenu && optionsMenu->getControls().onMouseButton(event);
}

bool MenuState::mouseWheel(const MouseWheelEvent& event) {
    return optionsMenu && optionsMenu->getControls().onMouseWheel(event);
}

// Opens the given screen, or closes it when it is already the open one. With the options open,
// toggling the new-game screen hides the options and shows the new game; toggling it once more
// leaves no sub-screen open. Null, which the toggle methods pass before the screens are built,
// does nothing.
void MenuState::toggleScreen(MenuScreen* screen) {
    if (screen == nullptr) {
        return;
    }
    // The raw pointer is matched to its owning shared_ptr, because currentScreen has to share
    // ownership rather than start a second count on the same object.
    std::shared_ptr<MenuScreen> wanted;
    if (screen == loadGameMenu.get()) {
        wanted = loadGameMenu;
    } else if (screen == newGameMenu.get()) {
        wanted = newGameMenu;
    } else if (screen == optionsMenu.get()) {
        wanted = optionsMenu;
    } else if (screen == exitGameMenu.get()) {
        wanted = exitGameMenu;
    } else {
        return;
    }
    if (currentScreen == wanted) {
        wanted->setVisible(false);
        currentScreen.reset();
    } else {
        if (currentScreen) {
            currentScreen->setVisible(false);
        }
        currentScreen = wanted;
        wanted->setVisible(true);
    }

    updateScreenButtons();
}

void MenuState::updateScreenButtons() {
    // The main menu's buttons of the four screens: only the open one is marked.
    if (!mainMenu || mainMenu->getPanel() == nullptr) {
        return;
    }
    // The logo would lie over the open screen's panel: it shows only over the bare menu.
    if (MyGUI::Widget* logo = mainMenu->getLogoPanel()) {
        logo->setVisible(!currentScreen);
    }
    const std::pair<const char*, MenuScreen*> buttons[] = {{"LoadGame", loadGameMenu.get()},
                                                           {"NewGame", newGameMenu.get()},
                                                           {"Options", optionsMenu.get()},
                                                           {"Exit", exitGameMenu.get()}};
    for (const auto& [name, owner] : buttons) {
        // A name that finds no button is passed over. With no screen open currentScreen.get() is
        // null and matches none of the owners, so all four lose their mark.
        if (auto* button = dynamic_cast<MyGUI::Button*>(mainMenu->getPanel()->findWidget(name))) {
            button->setStateSelected(owner == currentScreen.get());
        }
    }
}

void MenuState::toggleLoadGameMenu() {
    toggleScreen(loadGameMenu.get());
}

void MenuState::toggleNewGameMenu() {
    toggleScreen(newGameMenu.get());
}

void MenuState::toggleOptionsMenu() {
    toggleScreen(optionsMenu.get());
}

void MenuState::toggleExitGameMenu() {
    toggleScreen(exitGameMenu.get());
}

// Fills the connection record and asks for the play state. Both checks come before the first
// write, so a refused name leaves connectInfo and next untouched and the menu stays up.
bool MenuState::hostSave(const std::string& fileName, bool newWorld, int32_t flags,
                         const WorldLimits& limits) {
    if (connectInfo == nullptr || userPaths().saveFolder.empty()) {
        consolePrint("There is no save folder: no world can be hosted.");
        return false;
    }
    const std::filesystem::path path = savePathFor(userPaths().saveFolder, fileName);
    if (path.empty()) {
        refuseWorldName(fileName);
        return false;
    }
    WorldSettings settings;
    settings.flags = flags;
    // Each half is 0 to 32767, so the seed runs from 0 to 32767 * 32767 + 32767 = 1073709056 and
    // cannot overflow 32 bits.
    settings.seed = seedHalf() * 32767 + seedHalf();
    settings.savePath = path;
    settings.players = limits[0];
    settings.thrusters = limits[1];
    settings.gasengines = limits[2];
    settings.electricengines = limits[3];
    settings.controllers = limits[4];
    settings.seats = limits[5];
    settings.suspensions = limits[6];
    settings.bearings = limits[7];
    settings.bearingsperobject = limits[8];
    settings.allobjects = limits[9];

    connectInfo->isHost = true;
    connectInfo->newWorld = newWorld;
    connectInfo->worldSettings = settings;
    // Over Steam, PlayState::connect() replaces 0 with the client's own id, so the host joins its
    // own server; an id left from an earlier join would lead elsewhere.
    connectInfo->connectSteamId = 0;
    next = GameStateIndex::Play;
    return true;
}

void MenuState::refuseWorldName(const std::string& fileName) {
    std::string name = fileName;
    // The player sees the name without its extension: "World.db" is shown as "World", and a bare
    // ".db" as an empty name.
    if (name.size() >= 3 && name.compare(name.size() - 3, 3, ".db") == 0) {
        name.resize(name.size() - 3);
    }
    messageBox("Error Message",
               "\"" + name +
                   "\" cannot be a world's name: a name must not be empty or only dots, begin or "
                   "end with a space, or hold / \\ < > : \" | ? * or control characters, and must fit a file "
                   "name.\n");
}

void MenuState::loadGame(const std::string& fileName) {
    // The limits and flags given here are only fillers: for a world that was not just created,
    // PlayState::openSaveAndListen() has readWorldSettings() read them from the save.
    WorldLimits limits;
    limits.fill(-1);
    hostSave(fileName, false, 0, limits);
}

void MenuState::newGame(const std::string& fileName, bool flat, const WorldLimits& limits) {
    hostSave(fileName, true, flat ? WorldSettings::flatTerrainFlag : 0, limits);
}

void MenuState::joinGame(uint64_t steamId) {
    if (connectInfo != nullptr) {
        connectInfo->joinSteamHost(steamId);
    }
    next = GameStateIndex::Play;
}

void MenuState::deleteSave(const std::string& name) {
    // The path comes from the listed entry, not from the name itself, so a name that is not in the
    // list deletes nothing.
    for (const SaveEntry& save : saves) {
        if (save.name == name) {
            std::string reason;
            if (!Database::removeWorld(save.path, reason)) {
                const std::string text = "The world \"" + name + "\" was not deleted: " + reason;
                consolePrint(text.c_str());
                messageBox("Error Message", text + "\n");
            }
            break;
        }
    }
    // Runs after the loop because it replaces the vector being walked, and after a failed removal
    // too, so the list follows the folder.
    refreshSaveList();
}

void MenuState::refreshSaveList() {
    saves = listSaves(userPaths().saveFolder);
}

void MenuState::updatePointer() {
    // The main menu's own draggable widgets show the open hand even while held.
    updatePointerShape(false);
}
