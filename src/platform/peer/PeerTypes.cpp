/*
 * Formats a peer address as text and parses a port from text.
 */
#include "platform/peer/PeerTypes.h"

#include <charconv>

std::string PeerAddress::toString() const {
    if (!isAssigned()) {
        return "UNASSIGNED_SYSTEM_ADDRESS";
    }
    return std::to_string((host >> 24) & 0xFF) + "." + std::to_string((host >> 16) & 0xFF) + "." +
           std::to_string((host >> 8) & 0xFF) + "." + std::to_string(host & 0xFF) + "|" +
           std::to_string(port);
}

bool parsePort(std::string_view text, uint16_t& port) {
    uint16_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing "80x" stops at the x without an error, so only the end check rejects it; port stays
    // unchanged on failure.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    port = value;
    return true;
}
