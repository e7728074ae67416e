#pragma once

#include "HarnessTransport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// How a remote client process of the harness reaches the host: over UDP to the address and
// port, or over the Steam stand-in to the host's Steam id as its own Steam user. Passed to the
// process as its command line. Test-only.
struct RemoteClientOptions {
    HarnessTransport transport = HarnessTransport::Udp;
    std::string name = "Player";
    std::string address = "127.0.0.1";
    std::string port;
    uint64_t hostSteamId = 0;
    uint64_t steamId = 0;
    // The player's game steps a physics world of its own, as the game's client does, on ground
    // this half wide (as the host's); 0: none, and nothing moves by itself there.
    float groundHalfSize = 0.0f;

    std::vector<std::string> toArguments() const;
    // Empty when an argument is missing or malformed.
    static std::optional<RemoteClientOptions> fromArguments(const std::vector<std::string>& arguments);
};
