#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

// What the player asked for on the command line, read once by the entry point and handed to
// the application's start-up.
struct LaunchOptions {
    static constexpr int32_t defaultWidth = 1280;
    static constexpr int32_t defaultHeight = 720;

    // "-w": a framed window centred on the screen, kept as made for this run.
    bool windowed = false;
    // "-x <value>", "-y <value>": the client size of the window in pixels.
    int32_t width = defaultWidth;
    int32_t height = defaultHeight;
    // "-connect_steam_id <id>": join that host at once (0: start in the menu).
    uint64_t connectSteamId = 0;
    // "-connect <address>": the host address of the UDP transport.
    std::string connectAddress;
    // "-port <value>": the port a join goes to (UDP transport) and a hosted world listens on.
    std::string port = "25590";
    // Whether "-port" was read.
    bool portGiven = false;

    // "-connect" or "-port" without "-connect_steam_id": they say where a join would go, but
    // only "-connect_steam_id" starts one.
    bool joinTargetWithoutJoin() const {
        return connectSteamId == 0 && (!connectAddress.empty() || portGiven);
    }
};

// Reads the command line into the options. The text is split into words at white space; each
// word is compared exactly (case-sensitive) with the option names and words that are no
// option are skipped. An option that takes a value reads the next word: "-x" and "-y" as
// signed 32-bit integers, "-connect_steam_id" as an unsigned 64-bit integer (no sign),
// "-connect" and "-port" as words. A value that cannot be read (or is missing) writes
// "Usage: -x <value>" and the like to out, without a line end, and ends the reading: the
// options read before it keep their values and the failed option keeps its own.
// Returns false when the reading stopped at a bad value.
bool readCommandLine(const std::string& commandLine, LaunchOptions& options, std::ostream& out);
