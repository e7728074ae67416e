#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Game server of the Steamworks stand-in: a hosted world announces itself with its ports and
// version text. The host's peer-to-peer traffic still runs over the local user's networking
// interface; the game server only records what it was started with.

enum EServerMode : int32_t {
    eServerModeInvalid = 0,
    eServerModeNoAuthentication = 1,
    eServerModeAuthentication = 2,
    eServerModeAuthenticationAndSecure = 3,
};

// Starts the game server. False (nothing starts) when the stand-in does not run
// (SteamAPI_Init), a game server runs already, the mode is invalid, the game port is 0, the
// query port equals the game port, or the version text is null, empty or 64 bytes or longer.
bool SteamGameServer_Init(uint32_t unIP, uint16_t usSteamPort, uint16_t usGamePort, uint16_t usQueryPort,
                          EServerMode eServerMode, const char* pchVersionString);
// Stops the game server; nothing happens when none runs.
void SteamGameServer_Shutdown();

// What the running game server was started with (for tests and diagnostics).
struct SteamGameServerInfo {
    uint32_t ip = 0;
    uint16_t steamPort = 0;
    uint16_t gamePort = 0;
    uint16_t queryPort = 0;
    EServerMode mode = eServerModeInvalid;
    std::string version;

    // The running game server; empty when none runs.
    static std::optional<SteamGameServerInfo> running();
};
