#pragma once

#include <string>

// The transports a multiplayer harness session runs over, both on 127.0.0.1: the UDP peer, or
// the Steam stand-in's peer-to-peer packets.
enum class HarnessTransport {
    Udp,
    Steam,
};

inline std::string harnessTransportName(HarnessTransport transport) {
    return transport == HarnessTransport::Steam ? "Steam" : "Udp";
}
