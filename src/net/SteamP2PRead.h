#pragma once

#include <cstdint>
#include <vector>

class ISteamNetworking;

// Takes the next peer-to-peer packet waiting on `channel` into `bytes` (resized to what was
// read) with its sender's 64-bit id; false when none waits or the read failed.
bool readP2PPacket(ISteamNetworking* networking, int channel, std::vector<uint8_t>& bytes, uint64_t& sender);
