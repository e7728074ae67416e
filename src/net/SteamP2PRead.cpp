/*
 * Reads one packet in two steps, first its size and then its bytes; networking must not be null.
 */
#include "net/SteamP2PRead.h"

#include "platform/steam/ISteamNetworking.h"

bool readP2PPacket(ISteamNetworking* networking, int channel, std::vector<uint8_t>& bytes, uint64_t& sender) {
    uint32_t size = 0;
    if (!networking->IsP2PPacketAvailable(&size, channel)) {
        return false;
    }
    bytes.resize(size);
    uint32_t read = 0;
    CSteamID from;
    if (!networking->ReadP2PPacket(bytes.data(), size, &read, &from, channel)) {
        return false;
    }
    // The read reports how many bytes it copied, so the vector ends up exactly that long.
    bytes.resize(read);
    sender = from.ConvertToUint64();
    return true;
}
