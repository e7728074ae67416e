#pragma once

#include "app/GameState.h"
#include "app/settings/SaveList.h"
#include "gui/menu/MenuActions.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ExitGameMenu;
class LoadGameMenu;
class MainMenu;
class MenuScene;
class MenuScreen;
class NewGameMenu;
class OptionsMenu;

// The main menu's game state: the five menu screens over the menu's 3D backdrop, the list of
// saved worlds, and the player's choice (host a saved or a new world, join a friend, delete a
// save, quit) turned into the connection record that the play state reads.
class MenuState : public GameState, public MenuActions {
public:
    MenuState(ConnectInfo* connectInfo, Ogre::SceneManager* sceneManager);
    ~MenuState() override;

    void setCamera(Ogre::Camera* camera) override;
    void shutdown() override;
    void preRender(float dt) override;
    void update(float dt) override;
    void synchronize(float dt) override;
    int loadStep(float& progress) override;
    void enter() override;
    void leave() override;
    void resize(int width, int height) override;
    int stateIndex() const override { return GameStateIndex::Menu; }
    int nextStateIndex() const override { return next; }

    bool keyPressed(const KeyEvent& event) override;
    bool keyReleased(const KeyEvent& event) override;
    bool mousePressed(const MouseButtonEvent& event) override;
    bool mouseReleased(const MouseButtonEvent& event) override;
    bool mouseWheel(const MouseWheelEvent& event) override;

    // Open or close one sub-screen (another open one closes).
    void toggleLoadGameMenu() override;
    void toggleNewGameMenu() override;
    void toggleOptionsMenu() override;
    void toggleExitGameMenu() override;

    // Host the save "<name>.db" of the save folder.
    void loadGame(const std::string& fileName) override;
    // Host a new world in the save "<name>.db" with flat or generated terrain and its limits.
    void newGame(const std::string& fileName, bool flat, const WorldLimits& limits) override;
    // Join a friend's game: the connection record joins that host (not hosting, default world
    // settings) and the play state is asked for.
    void joinGame(uint64_t steamId);
    // Delete the listed save of that name and list the saves again.
    void deleteSave(const std::string& name) override;
    void refreshSaveList();
    const std::vector<SaveEntry>& getSaves() const override { return saves; }

    // The quit question's "Yes": the program ends.
    void requestQuit() override { quit = true; }

    Ogre::Camera* getCamera() const { return camera; }
    MenuScene* getMenuScene() const { return menuScene.get(); }
    MainMenu* getMainMenu() const { return mainMenu.get(); }
    LoadGameMenu* getLoadGameMenu() const { return loadGameMenu.get(); }
    NewGameMenu* getNewGameMenu() const { return newGameMenu.get(); }
    OptionsMenu* getOptionsMenu() const { return optionsMenu.get(); }
    ExitGameMenu* getExitGameMenu() const { return exitGameMenu.get(); }
    MenuScreen* getCurrentScreen() const { return currentScreen.get(); }

private:
    // Makes the five screens when missing and builds them: the main menu as a root panel of the
    // menu's 16:9 area, the others inside it, the fonts scaled to the area.
    void buildScreens();
    // Destroys the main menu's root panel with every screen's widgets under it.
    void destroyRootWidget();
    void toggleScreen(MenuScreen* screen);
    void updateScreenButtons();
    // The game log names the screen open over the main menu's buttons ("Menu screen open: new
    // game", "none" over the bare menu) whenever it changes.
    void logOpenScreen();
    // The pointer's shape from the widget under the mouse.
    void updatePointer();
    // Hosts the save file of the save folder; a name that is not a plain file of that folder
    // starts nothing and the player is told why.
    bool hostSave(const std::string& fileName, bool newWorld, int32_t flags, const WorldLimits& limits);
    void refuseWorldName(const std::string& fileName);

    Ogre::Camera* camera = nullptr;
    int next = 0;
    std::shared_ptr<MenuScreen> currentScreen;
    std::shared_ptr<MainMenu> mainMenu;
    std::shared_ptr<LoadGameMenu> loadGameMenu;
    std::shared_ptr<NewGameMenu> newGameMenu;
    std::shared_ptr<OptionsMenu> optionsMenu;
    std::shared_ptr<ExitGameMenu> exitGameMenu;
    std::vector<SaveEntry> saves;
    std::shared_ptr<MenuScene> menuScene;
    // The backdrop was tried in this load (it stays away when its file is bad).
    bool sceneTried = false;
    // The load is done: further load steps (the start picture's hold) do nothing more.
    bool loaded = false;
    // The screen the game log last named; empty before the first line of this showing.
    std::string loggedScreen;
};
