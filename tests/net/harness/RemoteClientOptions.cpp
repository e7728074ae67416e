/*
 * Writes the options as pairs of flag and value and reads them back. Both directions must agree on
 * the same seven flags, and reading needs all of them whichever transport is chosen.
 */
#include "RemoteClientOptions.h"

#include <charconv>
#include <cstdlib>
#include <map>

namespace {

// The whole text must be one decimal number that fits 64 bits: "12x", "-1", an empty text and an
// overflow all fail.
bool parseId(const std::string& text, uint64_t& value) {
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && at == end;
}

} // namespace

// An empty port, as over Steam, is written as "-", which fromArguments turns back into an empty
// one.
std::vector<std::string> RemoteClientOptions::toArguments() const {
    return {"--transport",     harnessTransportName(transport),
            "--name",          name,
            "--address",       address,
            "--port",          port.empty() ? "-" : port,
            "--host-steam-id", std::to_string(hostSteamId),
            "--steam-id",      std::to_string(steamId),
            "--ground",        std::to_string(groundHalfSize)};
}

std::optional<RemoteClientOptions>
RemoteClientOptions::fromArguments(const std::vector<std::string>& arguments) {
    std::map<std::string, std::string> values;
    // A repeated flag keeps its last value, a flag without a value at the end is dropped, and
    // unknown flags have no effect.
    for (size_t i = 0; i + 1 < arguments.size(); i += 2) {
        values[arguments[i]] = arguments[i + 1];
    }
    for (const char* key :
         {"--transport", "--name", "--address", "--port", "--host-steam-id", "--steam-id", "--ground"}) {
        if (values.count(key) == 0) {
            return std::nullopt;
        }
    }
    RemoteClientOptions options;
    const std::string& transport = values["--transport"];
    if (transport == harnessTransportName(HarnessTransport::Steam)) {
        options.transport = HarnessTransport::Steam;
    } else if (transport == harnessTransportName(HarnessTransport::Udp)) {
        options.transport = HarnessTransport::Udp;
    } else {
        return std::nullopt;
    }
    options.name = values["--name"];
    options.address = values["--address"];
    options.port = values["--port"] == "-" ? std::string() : values["--port"];
    if (!parseId(values["--host-steam-id"], options.hostSteamId) ||
        !parseId(values["--steam-id"], options.steamId)) {
        return std::nullopt;
    }
    const std::string& ground = values["--ground"];
    char* end = nullptr;
    options.groundHalfSize = std::strtof(ground.c_str(), &end);
    // The number must use up the text. The negated comparison also refuses NaN, for which >= is
    // false, and the upper bound refuses infinity.
    if (end != ground.c_str() + ground.size() || !(options.groundHalfSize >= 0.0f) ||
        options.groundHalfSize > 1.0e6f) {
        return std::nullopt;
    }
    return options;
}
