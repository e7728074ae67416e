#pragma once

#include "platform/steam/SteamTypes.h"

// Client interface of the Steamworks stand-in.
class ISteamClient {
public:
    virtual ~ISteamClient() = default;
    // The hook receives the stand-in's warnings (bad settings, an unreadable id file); before
    // a hook is set they go to standard error. nullptr removes the hook.
    virtual void SetWarningMessageHook(SteamAPIWarningMessageHook_t function) = 0;
};
