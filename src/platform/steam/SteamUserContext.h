#pragma once

#include "platform/steam/ISteamFriends.h"
#include "platform/steam/ISteamNetworking.h"
#include "platform/steam/ISteamUGC.h"
#include "platform/steam/ISteamUser.h"
#include "platform/steam/ISteamUtils.h"
#include "platform/steam/SteamTypes.h"

// The Steam interfaces one user sees, with the pipe its callbacks arrive on. The game uses
// the process's own user (process()); tests that run several users in one process take the
// context of each extra user (SteamStandIn::userContext()).
struct SteamUserContext {
    ISteamUser* user = nullptr;
    ISteamFriends* friends = nullptr;
    // Null when the stand-in runs without networking (BRASSWICK_STEAM_NETWORKING=0).
    ISteamNetworking* networking = nullptr;
    ISteamUGC* ugc = nullptr;
    ISteamUtils* utils = nullptr;
    // For CCallbackBase::SetSteamPipe: 0 is the process's own user.
    HSteamPipe pipe = 0;

    // SteamUser(), SteamFriends(), SteamNetworking(), SteamUGC(), SteamUtils() and pipe 0; all null when the
    // stand-in does not run.
    static SteamUserContext process();
};
