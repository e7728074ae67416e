#pragma once

// Entry points of our Steamworks stand-in, a local client that is always running with one
// logged-on user. Environment:
//   BRASSWICK_STEAM_FAIL=1        SteamAPI_Init fails (to test the failure path);
//   BRASSWICK_STEAM_LOGGED_OFF=1  the user is not logged on;
//   BRASSWICK_STEAM_ID=<decimal>  the user's 64-bit id (else one kept in the user folder);
//   BRASSWICK_PERSONA=<name>      the user's persona name (else the login name).
#include "platform/ISteamApps.h"
#include "platform/ISteamClient.h"
#include "platform/ISteamFriends.h"
#include "platform/ISteamUser.h"
#include "platform/SteamCallback.h"
#include "platform/SteamCallbacks.h"
#include "platform/SteamTypes.h"

// Starts the stand-in: reads the environment and the user's stored id. False when
// BRASSWICK_STEAM_FAIL=1. Calling it again while running keeps the running state.
bool SteamAPI_Init();
// Stops the stand-in: interfaces become null, queued callbacks are dropped. Registered
// callback objects stay registered.
void SteamAPI_Shutdown();
// Delivers the callbacks queued so far, oldest first, to the objects registered for their id.
// Callbacks queued while it runs wait for the next call.
void SteamAPI_RunCallbacks();
// Non-zero while the stand-in runs.
HSteamPipe SteamAPI_GetHSteamPipe();

// The interfaces; null unless the stand-in runs.
ISteamClient* SteamClient();
ISteamUser* SteamUser();
ISteamFriends* SteamFriends();
ISteamApps* SteamApps();
