#pragma once

#include <cstdint>

// Basic types of our Steamworks stand-in. The stand-in keeps the Steamworks names and shapes
// for the calls the game makes (SteamAPI_Init, SteamUser()->GetSteamID(), callbacks by id) so
// that the game code reads like code written against the real client library.

using HSteamPipe = std::int32_t;
using HSteamUser = std::int32_t;
// An asynchronous call of the client library, answered by one call result; 0 is no call.
using SteamAPICall_t = std::uint64_t;
constexpr SteamAPICall_t k_uAPICallInvalid = 0;

// Receives (severity, text) of the client library's warnings; severity 0 is a message, 1 a
// warning.
using SteamAPIWarningMessageHook_t = void (*)(int severity, const char* text);

// A 64-bit Steam id. Individual accounts carry universe 1, account type 1 and instance 1 in
// their upper 32 bits (0x01100001) and the account number in the lower 32 bits.
class CSteamID {
public:
    constexpr CSteamID() = default;
    constexpr explicit CSteamID(std::uint64_t id) : steamId(id) {}

    constexpr std::uint64_t ConvertToUint64() const { return steamId; }
    constexpr std::uint32_t GetAccountID() const { return static_cast<std::uint32_t>(steamId); }
    constexpr bool IsValid() const { return steamId != 0; }

    friend constexpr bool operator==(CSteamID, CSteamID) = default;

private:
    std::uint64_t steamId = 0;
};
static_assert(sizeof(CSteamID) == 8, "a Steam id is 8 bytes in every callback layout");

// Upper 32 bits of an individual account's id.
constexpr std::uint64_t kSteamIndividualAccountPrefix = 0x0110000100000000ull;
