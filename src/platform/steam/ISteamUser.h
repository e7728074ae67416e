#pragma once

#include "platform/steam/SteamTypes.h"

// User interface of the Steamworks stand-in: the local, logged-on user.
class ISteamUser {
public:
    virtual ~ISteamUser() = default;
    // True unless BRASSWICK_STEAM_LOGGED_OFF=1.
    virtual bool BLoggedOn() = 0;
    // BRASSWICK_STEAM_ID when it holds a valid id, else the user's id kept in the stand-in's
    // folder (made once, on the first start).
    virtual CSteamID GetSteamID() = 0;
};
