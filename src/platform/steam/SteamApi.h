#pragma once

// Entry points of our Steamworks stand-in, a local client that is always running with one
// logged-on user. Environment:
//   BRASSWICK_STEAM_FAIL=1        SteamAPI_Init fails (to test the failure path);
//   BRASSWICK_STEAM_LOGGED_OFF=1  the user is not logged on;
//   BRASSWICK_STEAM_ID=<decimal>  the user's 64-bit id (else one kept in the user folder);
//   BRASSWICK_PERSONA=<name>      the user's persona name (else the login name);
//   BRASSWICK_STEAM_NETWORKING=0  no peer-to-peer networking: SteamNetworking() returns null,
//                                 so the game takes its UDP transport instead.
//
// Peer-to-peer networking: packets between users of one process are handed over directly;
// between processes they travel over ENet on 127.0.0.1. Each process listens on a loopback
// port and publishes "<steam id>.peer" with that port in $XDG_RUNTIME_DIR/brasswick-steam-p2p
// (else <temp>/brasswick-steam-p2p-<uid>); see platform/steam/SteamP2PRendezvous.h and
// platform/steam/SteamP2PHub.h. A user that goes away, or closes its session, is reported to the
// other side with P2PSessionConnectFail_t (1203) in SteamAPI_RunCallbacks; a packet from a user
// without a session is held and announced with P2PSessionRequest_t (1202) until
// AcceptP2PSessionWithUser. Call results (CCallResult) are delivered in SteamAPI_RunCallbacks
// too. The game server (SteamGameServer_Init) needs a running stand-in.
#include "platform/steam/ISteamApps.h"
#include "platform/steam/ISteamClient.h"
#include "platform/steam/ISteamFriends.h"
#include "platform/steam/ISteamNetworking.h"
#include "platform/steam/ISteamUGC.h"
#include "platform/steam/ISteamUser.h"
#include "platform/steam/ISteamUtils.h"
#include "platform/steam/SteamCallback.h"
#include "platform/steam/SteamCallbacks.h"
#include "platform/steam/SteamGameServer.h"
#include "platform/steam/SteamTypes.h"
#include "platform/steam/SteamUserContext.h"

// Starts the stand-in: reads the environment and the user's stored id. False when
// BRASSWICK_STEAM_FAIL=1. Calling it again while running keeps the running state.
bool SteamAPI_Init();
// Stops the stand-in: interfaces become null, queued callbacks are dropped. Registered
// callback objects stay registered.
void SteamAPI_Shutdown();
// Delivers the callbacks queued so far, oldest first, to the objects registered for their id
// (and, for the extra local users of tests, for their pipe). Callbacks queued while it runs
// wait for the next call.
void SteamAPI_RunCallbacks();
// Non-zero while the stand-in runs.
HSteamPipe SteamAPI_GetHSteamPipe();

// The interfaces; null unless the stand-in runs.
ISteamClient* SteamClient();
ISteamUser* SteamUser();
ISteamFriends* SteamFriends();
ISteamApps* SteamApps();
ISteamUtils* SteamUtils();
// The Workshop, on the folder store of BRASSWICK_WORKSHOP_DIR (else "Workshop" in the
// stand-in's folder); see platform/steam/ISteamUGC.h.
ISteamUGC* SteamUGC();
// Null also when networking is off (BRASSWICK_STEAM_NETWORKING=0).
ISteamNetworking* SteamNetworking();
