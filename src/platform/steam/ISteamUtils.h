#pragma once

#include "platform/steam/SteamUgcTypes.h"

// Utilities interface of the Steamworks stand-in.
class ISteamUtils {
public:
    virtual ~ISteamUtils() = default;
    // The game's application id; the Workshop's notices carry it.
    virtual AppId_t GetAppID() = 0;
};
