#pragma once

#include "app/settings/SaveList.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// What the main menu's screens ask of the state that owns them: switching between screens,
// the list of saved worlds, and the player's choices (host a saved or a new world, delete a
// save, quit). The menu's game state implements it; the screens know nothing else of it.
class MenuActions {
public:
    // The ten limits of a new world, in the order of the new-game screen: players, thrusters,
    // engines, sensors, controllers, seats, suspensions, bearings, bearings per object, and a
    // tenth that is always -1.
    using WorldLimits = std::array<int32_t, 10>;

    virtual void toggleLoadGameMenu() = 0;
    virtual void toggleNewGameMenu() = 0;
    virtual void toggleOptionsMenu() = 0;
    virtual void toggleExitGameMenu() = 0;

    // Host the saved world of that file name.
    virtual void loadGame(const std::string& fileName) = 0;
    // Host a new world of that file name, generated or flat, with the new-game screen's limits.
    virtual void newGame(const std::string& fileName, bool flat, const WorldLimits& limits) = 0;
    // Delete the listed save of that name and list the saves again.
    virtual void deleteSave(const std::string& name) = 0;
    virtual const std::vector<SaveEntry>& getSaves() const = 0;

    // The quit question's "Yes": the program ends.
    virtual void requestQuit() = 0;

protected:
    ~MenuActions() = default;
};
