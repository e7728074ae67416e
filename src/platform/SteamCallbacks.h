#pragma once

#include "platform/SteamTypes.h"

#include <cstddef>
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
