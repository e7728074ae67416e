#pragma once

#include "platform/steam/SteamTypes.h"

// Friends interface of the Steamworks stand-in. The join request callback
// (GameRichPresenceJoinRequested_t) is delivered through SteamAPI_RunCallbacks.
class ISteamFriends {
public:
    virtual ~ISteamFriends() = default;
    // BRASSWICK_PERSONA when set and not empty, else the login name. Valid until shutdown.
    virtual const char* GetPersonaName() = 0;
    // Sets one rich presence key of the local user ("status", "connect"); a null or empty
    // value clears it. False (nothing changes) for an empty key, a key of 64 bytes or more, a
    // value of 256 bytes or more, or a new key when 30 keys are set.
    virtual bool SetRichPresence(const char* pchKey, const char* pchValue) = 0;
    // Clears every key of the local user.
    virtual void ClearRichPresence() = 0;
    // A rich presence value of a user; "" when the key is not set. The stand-in knows only the
    // local user's own keys. Valid until the key changes.
    virtual const char* GetFriendRichPresence(CSteamID steamIDFriend, const char* pchKey) = 0;
    // Opens a page of the overlay ("Friends", ...). The stand-in has no overlay: it remembers
    // the request (SteamStandIn::overlayRequests) and nothing is shown.
    virtual void ActivateGameOverlay(const char* pchDialog) = 0;
    // Opens a web page in the overlay's browser. The stand-in has no overlay: it remembers the
    // address (SteamStandIn::overlayWebPages), logs it and opens nothing.
    virtual void ActivateGameOverlayToWebPage(const char* pchURL) = 0;
};
