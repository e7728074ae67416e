#pragma once

#include "platform/steam/SteamTypes.h"

#include <cstdint>

// Peer-to-peer networking interface of the Steamworks stand-in ("SteamNetworking005" shape).
// Packets go to a remote user by Steam id on a channel; sessions open on the first send and
// are accepted by the receiver (P2PSessionRequest_t, AcceptP2PSessionWithUser). A session that
// fails or that the remote user closes is reported with P2PSessionConnectFail_t.

enum EP2PSend : int32_t {
    // Unreliable, at most k_cbMaxP2PUnreliablePacket bytes; may be lost.
    k_EP2PSendUnreliable = 0,
    k_EP2PSendUnreliableNoDelay = 1,
    // Reliable and in order per channel, at most k_cbMaxP2PReliablePacket bytes.
    k_EP2PSendReliable = 2,
    k_EP2PSendReliableWithBuffering = 3,
};

enum EP2PSessionError : uint8_t {
    k_EP2PSessionErrorNone = 0,
    // The remote user does not run the game (no stand-in of that id can be found).
    k_EP2PSessionErrorNotRunningApp = 1,
    k_EP2PSessionErrorNoRightsToApp = 2,
    // The remote user's stand-in went away.
    k_EP2PSessionErrorDestinationNotLoggedIn = 3,
    // The remote user closed the session, or the link to it timed out or was cut off.
    k_EP2PSessionErrorTimeout = 4,
};

// Largest packets the stand-in carries.
constexpr uint32_t k_cbMaxP2PUnreliablePacket = 1200;
constexpr uint32_t k_cbMaxP2PReliablePacket = 1048576;
// Channels 0 to k_nP2PChannels - 1 are usable.
constexpr int k_nP2PChannels = 8;

struct P2PSessionState_t {
    uint8_t m_bConnectionActive = 0; // packets flow both ways
    uint8_t m_bConnecting = 0;       // a link to another process is being set up
    uint8_t m_eP2PSessionError = 0;  // EP2PSessionError of the last failure
    uint8_t m_bUsingRelay = 0;
    int32_t m_nBytesQueuedForSend = 0;
    int32_t m_nPacketsQueuedForSend = 0;
    uint32_t m_nRemoteIP = 0;
    uint16_t m_nRemotePort = 0;
};

class ISteamNetworking {
public:
    virtual ~ISteamNetworking() = default;

    // Sends one packet to the remote user (which may be the local user itself) on the channel.
    // False when the packet is refused: a channel outside 0-7, an empty packet, an unreliable
    // packet over 1,200 bytes, a reliable one over 1,048,576 bytes, or a receiver in this
    // process whose queue is full. A remote user that cannot be reached is reported later
    // with P2PSessionConnectFail_t.
    virtual bool SendP2PPacket(CSteamID steamIDRemote, const void* pubData, uint32_t cubData,
                               EP2PSend eP2PSendType, int nChannel = 0) = 0;
    // True when a packet waits on the channel; its size goes to *pcubMsgSize.
    virtual bool IsP2PPacketAvailable(uint32_t* pcubMsgSize, int nChannel = 0) = 0;
    // Takes the oldest packet of the channel: up to cubDest bytes go to pubDest (the rest of a
    // longer packet is lost), the count copied to *pcubMsgSize and its sender to
    // *psteamIDRemote. False when the channel has none.
    virtual bool ReadP2PPacket(void* pubDest, uint32_t cubDest, uint32_t* pcubMsgSize,
                               CSteamID* psteamIDRemote, int nChannel = 0) = 0;
    // Accepts the session that the remote user asked for: its held packets become readable.
    virtual bool AcceptP2PSessionWithUser(CSteamID steamIDRemote) = 0;
    // Ends the session: packets of the user not read yet are dropped and the remote user gets
    // P2PSessionConnectFail_t. False when there was no session. The session with oneself
    // cannot be closed (true, nothing happens).
    virtual bool CloseP2PSessionWithUser(CSteamID steamIDRemote) = 0;
    // False when there is no session with the user.
    virtual bool GetP2PSessionState(CSteamID steamIDRemote, P2PSessionState_t* pConnectionState) = 0;
};
