#pragma once

#include "app/settings/WorldSettings.h"

#include <cstdint>
#include <string>

// The choice of world, carried from the command line and the menus to the running game. The
// application object holds one; every game state gets a pointer to it; each menu action
// overwrites the fields it needs and the play state reads them while it loads.
struct ConnectInfo {
    static constexpr const char* defaultPort = "25590";

    // This process hosts the world (listen server and save file).
    bool isHost = false;
    // Steam id of the host to join; 0 joins the own Steam id (used when hosting).
    uint64_t connectSteamId = 0;
    // Host address for the UDP transport; empty means "localhost".
    std::string connectAddress;
    // Port the host listens on and the client connects to.
    std::string port = defaultPort;
    // The menu asked for a new world rather than a saved one.
    bool newWorld = false;
    WorldSettings worldSettings;

    // Join a friend's game: not hosting, that host, and the world description still to come.
    void joinSteamHost(uint64_t steamId) {
        isHost = false;
        newWorld = false;
        connectSteamId = steamId;
        worldSettings = WorldSettings{};
    }
};
