/*
 * Turns the command line into a LaunchOptions by walking its words in one stream. The loop matches
 * each word against the option names, and a value option hands the same stream to a read helper,
 * which takes the next word or number from it. The helpers assign their target only after a full
 * success, so defaults and earlier values survive a bad one.
 */
#include "app/settings/LaunchOptions.h"

#include <cstdint>
#include <limits>
#include <ostream>
#include <sstream>

namespace {

// Reads a signed 32-bit decimal value as stream extraction does, but leaves the target alone
// on failure.
bool readInt32(std::istream& words, int32_t& target) {
    int64_t value = 0;
    // The wider type lets the range be tested before narrowing: 3000000000 fits 64 bits but is
    // above 2147483647, so it is refused.
    if (!(words >> value) || value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
        words.setstate(std::ios::failbit);
        return false;
    }
    target = static_cast<int32_t>(value);
    return true;
}

// An unsigned 64-bit decimal value; a leading sign is refused (stream extraction would wrap a
// negative id around to a huge one).
bool readUint64(std::istream& words, uint64_t& target) {
    // peek() does not skip white space, so without this it would see the blank before "-5" and
    // miss the sign.
    words >> std::ws;
    const int next = words.peek();
    if (next == '-' || next == '+') {
        words.setstate(std::ios::failbit);
        return false;
    }
    uint64_t value = 0;
    if (!(words >> value)) {
        return false;
    }
    target = value;
    return true;
}

bool readWord(std::istream& words, std::string& target) {
    std::string value;
    if (!(words >> value)) {
        return false;
    }
    target = value;
    return true;
}

} // namespace

bool readCommandLine(const std::string& commandLine, LaunchOptions& options, std::ostream& out) {
    std::istringstream words(commandLine);
    std::string word;
    while (words >> word) {
        bool ok = true;
        const char* usage = nullptr;
        if (word == "-w") {
            options.windowed = true;
        } else if (word == "-x") {
            ok = readInt32(words, options.width);
            usage = "Usage: -x <value>";
        } else if (word == "-y") {
            ok = readInt32(words, options.height);
            usage = "Usage: -y <value>";
        } else if (word == "-connect_steam_id") {
            ok = readUint64(words, options.connectSteamId);
            usage = "Usage: -connect_steam_id <id>";
        } else if (word == "-connect") {
            ok = readWord(words, options.connectAddress);
            usage = "Usage: -connect <address>";
        } else if (word == "-port") {
            ok = readWord(words, options.port);
            // The port has a default, so its text cannot tell whether the option was given. Once
            // true, the flag stays true.
            options.portGiven = options.portGiven || ok;
            usage = "Usage: -port <value>";
        }
        if (!ok) {
            out << usage;
            out.flush();
            return false;
        }
    }
    return true;
}
