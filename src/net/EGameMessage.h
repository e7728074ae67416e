#pragma once

#include <cstdint>

// The game's own message ids. Every message is one transport packet whose first byte is one
// of these; ids below 134 belong to the transport (connection notices and the like).
enum EGameMessage : uint8_t {
    MSG_CHAT = 134,
    MSG_CHAT_LINE = 135,
    MSG_JOIN_ACCEPTED = 136,
    MSG_PLAYER_INFO = 137,
    MSG_WORLD_REQUEST = 138,
    MSG_WORLD_INFO = 139,
    MSG_BUILD = 140,
    MSG_REMOVE = 141,
    MSG_PAINT = 142,
    MSG_REMOVE_JOINT = 143,
    MSG_PLACE_LIFT = 144,
    MSG_CLEAR_LIFT = 145,
    MSG_HAMMER_HIT = 146,
    MSG_CONNECT = 147,
    MSG_BLUEPRINT_ON_LIFT = 148,
    MSG_MERGE_BODIES = 149,
    MSG_WELD = 150,
    MSG_JOINT_WELD = 151,
    MSG_PLAYER_LIST = 152,
    MSG_OBJECT_BLOCKS = 153,
    MSG_OBJECT_STATES = 154,
    MSG_CHARACTER_INPUT = 155,
    MSG_VIEW_ANGLES = 156,
    MSG_CONTROLLER_REQUEST = 157,
    MSG_LIFT_LEVEL = 158,
    MSG_AUDIO_CLOCK = 159, // down: the audio clock; nothing in the game sends it
    MSG_NETWORK_SOUND = 160,
    MSG_CLIENT_READY = 161,
    MSG_JOINED = 162,
    MSG_NOT_JOINED = 163,
    MSG_TICK_SYNC = 164,
    MSG_TICK_SYNC_REPLY = 165,
    MSG_STEAM_CONNECT = 166,
    MSG_STEAM_CONNECT_ACCEPTED = 167,
    MSG_STEAM_DISCONNECT = 168,
    MSG_STEAM_FRAGMENT = 169,
};

constexpr uint8_t FirstGameMessage = MSG_CHAT;
constexpr uint8_t LastGameMessage = MSG_STEAM_FRAGMENT;

// Ordering channels of the protocol: the client sends requests on 0 and connection control on
// 2; the server sends game traffic on 1 and connection control on 3.
enum NetworkChannel : int32_t {
    ClientGameChannel = 0,
    ServerGameChannel = 1,
    ClientControlChannel = 2,
    ServerControlChannel = 3,
};
