#include "platform/steam/SteamLocalUser.h"

#include "platform/steam/SteamTypes.h"
#include "platform/steam/UserFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <pwd.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool isSet(const char* value) {
    return value != nullptr && std::strcmp(value, "1") == 0;
}

std::optional<std::uint64_t> readIdFile(const fs::path& file, bool& damaged) {
    damaged = false;
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) {
        return std::nullopt;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    std::optional<std::uint64_t> id = SteamLocalUser::parseSteamId(text);
    damaged = !id.has_value();
    return id;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

// Writes the id to a temporary file and links it to the final name, so that readers never
// see a half-written file and exactly one of two racing writers wins. replace: the final
// file is damaged and is replaced (rename) in place of the exclusive link.
bool publishId(const fs::path& file, std::uint64_t id, bool replace) {
    const fs::path temp =
        file.parent_path() / (file.filename().string() + ".tmp." + std::to_string(::getpid()));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool written = writeAll(fd, std::to_string(id) + "\n") && ::fsync(fd) == 0;
    ::close(fd);
    bool published = false;
    if (written) {
        published =
            replace ? ::rename(temp.c_str(), file.c_str()) == 0 : ::link(temp.c_str(), file.c_str()) == 0;
    }
    ::unlink(temp.c_str());
    return published;
}

} // namespace

std::optional<fs::path> SteamLocalUser::defaultFolder() {
    std::optional<fs::path> data = userDataFolder();
    if (!data) {
        return std::nullopt;
    }
    return *data / "Pellagrin" / "Brasswick" / "SteamStandIn";
}

std::optional<std::uint64_t> SteamLocalUser::parseSteamId(std::string_view text) {
    if (text.empty() || text.size() > 20) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const std::uint64_t digit = std::uint64_t(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    if (value == 0) {
        return std::nullopt;
    }
    return value;
}

std::uint64_t SteamLocalUser::newRandomId() {
    std::random_device device;
    std::uint32_t account = 0;
    while (account == 0) {
        account = device();
    }
    return kSteamIndividualAccountPrefix | account;
}

std::uint64_t SteamLocalUser::storedId(const fs::path& folder, const Warn& warn) {
    const fs::path file = folder / "local_user_id";
    bool damaged = false;
    if (std::optional<std::uint64_t> id = readIdFile(file, damaged)) {
        return *id;
    }
    if (damaged) {
        warn("Steam stand-in: the user id file '" + file.string() + "' is damaged; a new id replaces it.");
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::uint64_t id = newRandomId();
    if (publishId(file, id, damaged)) {
        return id;
    }
    // Another process may have written the file first: its id is the user's id.
    if (std::optional<std::uint64_t> theirs = readIdFile(file, damaged)) {
        return *theirs;
    }
    warn("Steam stand-in: cannot write the user id file '" + file.string() + "' (" + std::strerror(errno) +
         "); the id " + std::to_string(id) + " lasts for this run only.");
    return id;
}

std::string SteamLocalUser::loginName() {
    if (const passwd* entry = ::getpwuid(::geteuid());
        entry != nullptr && entry->pw_name != nullptr && entry->pw_name[0] != '\0') {
        return entry->pw_name;
    }
    if (const char* user = std::getenv("USER"); user != nullptr && user[0] != '\0') {
        return user;
    }
    return "Player";
}

SteamLocalUser SteamLocalUser::resolve(const char* steamIdText, const char* personaText,
                                       const char* loggedOffText, const std::optional<fs::path>& folder,
                                       const Warn& warn) {
    SteamLocalUser user;
    user.loggedOn = !isSet(loggedOffText);
    user.personaName = personaText != nullptr && personaText[0] != '\0' ? personaText : loginName();

    if (steamIdText != nullptr) {
        if (std::optional<std::uint64_t> id = parseSteamId(steamIdText)) {
            user.id = *id;
            return user;
        }
        warn(std::string("Steam stand-in: BRASSWICK_STEAM_ID '") + steamIdText +
             "' is no 64-bit decimal id; it is ignored.");
    }
    if (folder) {
        user.id = storedId(*folder, warn);
    } else {
        user.id = newRandomId();
        warn("Steam stand-in: no user data folder; the id " + std::to_string(user.id) +
             " lasts for this run only.");
    }
    return user;
}
