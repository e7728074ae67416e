#pragma once

// Friends interface of the Steamworks stand-in. Rich presence and invitations come with the
// networking work; the join request callback (GameRichPresenceJoinRequested_t) is already
// delivered through SteamAPI_RunCallbacks.
class ISteamFriends {
public:
    virtual ~ISteamFriends() = default;
    // BRASSWICK_PERSONA when set and not empty, else the login name. Valid until shutdown.
    virtual const char* GetPersonaName() = 0;
};
