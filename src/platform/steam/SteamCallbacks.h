#pragma once

#include "platform/steam/SteamTypes.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Callback records delivered by SteamAPI_RunCallbacks, each with its callback id. Records are
// plain bytes: the stand-in copies them when they are posted.

constexpr int k_iSteamFriendsCallbacks = 300;
constexpr int k_cchMaxRichPresenceValueLength = 256;

// A friend asked to join through rich presence (the "connect" value of the host). The first
// 8 bytes are the friend's Steam id.
struct GameRichPresenceJoinRequested_t {
    static constexpr int k_iCallback = k_iSteamFriendsCallbacks + 37;
    CSteamID m_steamIDFriend;
    char m_rgchConnect[k_cchMaxRichPresenceValueLength];
};
static_assert(GameRichPresenceJoinRequested_t::k_iCallback == 337);
static_assert(offsetof(GameRichPresenceJoinRequested_t, m_steamIDFriend) == 0);
static_assert(std::is_trivially_copyable_v<GameRichPresenceJoinRequested_t>);

constexpr int k_iSteamNetworkingCallbacks = 1200;

// A remote user sent a packet and there is no session with it yet. Its packets are held until
// AcceptP2PSessionWithUser (or dropped with CloseP2PSessionWithUser).
struct P2PSessionRequest_t {
    static constexpr int k_iCallback = k_iSteamNetworkingCallbacks + 2;
    CSteamID m_steamIDRemote;
};
static_assert(P2PSessionRequest_t::k_iCallback == 1202);
static_assert(sizeof(P2PSessionRequest_t) == 8);

// The session with a remote user failed: it cannot be reached, it went away or it closed the
// session. m_eP2PSessionError is an EP2PSessionError (platform/steam/ISteamNetworking.h).
struct P2PSessionConnectFail_t {
    static constexpr int k_iCallback = k_iSteamNetworkingCallbacks + 3;
    CSteamID m_steamIDRemote;
    uint8_t m_eP2PSessionError;
};
static_assert(P2PSessionConnectFail_t::k_iCallback == 1203);
static_assert(offsetof(P2PSessionConnectFail_t, m_eP2PSessionError) == 8);
static_assert(std::is_trivially_copyable_v<P2PSessionConnectFail_t>);
