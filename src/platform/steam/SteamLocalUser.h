#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The local user of the Steamworks stand-in: 64-bit id, persona name and logged-on state,
// taken from the environment or, for the id, from a file kept in the stand-in's folder.
class SteamLocalUser {
public:
    using Warn = std::function<void(const std::string&)>;

    // The stand-in's folder below the user data folder (see platform/steam/UserFolder.h):
    // <data>/Pellagrin/Brasswick/SteamStandIn. Empty when there is no user data folder.
    static std::optional<std::filesystem::path> defaultFolder();

    // The user from the values of BRASSWICK_STEAM_ID, BRASSWICK_PERSONA and
    // BRASSWICK_STEAM_LOGGED_OFF (null when unset) and the stand-in's folder (none: an id that
    // lasts for this run only). A set but invalid id is reported through warn and ignored.
    static SteamLocalUser resolve(const char* steamIdText, const char* personaText, const char* loggedOffText,
                                  const std::optional<std::filesystem::path>& folder, const Warn& warn);

    // A decimal id of 1 to 20 digits, not zero, that fits 64 bits; nothing else (no sign, no
    // spaces).
    static std::optional<std::uint64_t> parseSteamId(std::string_view text);

    // The id stored in folder/"local_user_id". Made (a new random individual-account id) and
    // written when the file is missing; a damaged file is reported and replaced. When two
    // processes start together both end with the id written first. When the folder cannot
    // be written the new id is reported and lasts for this run only.
    static std::uint64_t storedId(const std::filesystem::path& folder, const Warn& warn);

    // A random individual-account id: kSteamIndividualAccountPrefix with a non-zero account.
    static std::uint64_t newRandomId();

    // The login name of the process's user, else $USER, else "Player".
    static std::string loginName();

    std::uint64_t id = 0;
    std::string personaName;
    bool loggedOn = true;
};
