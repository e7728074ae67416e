#include "app/settings/LaunchOptions.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <sstream>
#include <string>

namespace {

struct CommandLineCase {
    const char* commandLine;
    bool complete;     // read to the end
    const char* usage; // what was written
    bool windowed;
    int32_t width;
    int32_t height;
    uint64_t steamId;
    const char* address;
    const char* port;
    // "-connect" or "-port" read without "-connect_steam_id": the program says no join started.
    bool joinTargetWithoutJoin = false;
};

void PrintTo(const CommandLineCase& c, std::ostream* out) {
    *out << "command line \"" << c.commandLine << "\"";
}

// The words of the command line joined by "_" ("w_x_640_y_360"), "Empty" for none.
std::string commandLineName(const ::testing::TestParamInfo<CommandLineCase>& info) {
    std::string name;
    bool gap = false;
    for (const char* at = info.param.commandLine; *at != '\0'; ++at) {
        const unsigned char c = static_cast<unsigned char>(*at);
        if (std::isalnum(c) != 0) {
            if (gap && !name.empty()) {
                name += '_';
            }
            name += static_cast<char>(c);
            gap = false;
        } else {
            gap = true;
        }
    }
    return name.empty() ? "Empty" : name;
}

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, ReadsOptionsAndStopsAtABadValue) {
    const CommandLineCase& c = GetParam();
    LaunchOptions options;
    std::ostringstream out;
    EXPECT_EQ(readCommandLine(c.commandLine, options, out), c.complete);
    EXPECT_EQ(out.str(), c.usage);
    EXPECT_EQ(options.windowed, c.windowed);
    EXPECT_EQ(options.width, c.width);
    EXPECT_EQ(options.height, c.height);
    EXPECT_EQ(options.connectSteamId, c.steamId);
    EXPECT_EQ(options.connectAddress, c.address);
    EXPECT_EQ(options.port, c.port);
    EXPECT_EQ(options.joinTargetWithoutJoin(), c.joinTargetWithoutJoin);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        CommandLineCase{"", true, "", false, 1280, 720, 0, "", "25590"},
        CommandLineCase{"-w -x 640 -y 360", true, "", true, 640, 360, 0, "", "25590"},
        CommandLineCase{"  -x\t800   -y 600 ", true, "", false, 800, 600, 0, "", "25590"},
        CommandLineCase{"-connect 10.0.0.2 -port 27000 -connect_steam_id 76561198000000001", true, "", false,
                        1280, 720, 76561198000000001ull, "10.0.0.2", "27000"},
        // Words that are no option are skipped: other case, a second dash, stray values.
        CommandLineCase{"-W --w game.exe 12 -X 5", true, "", false, 1280, 720, 0, "", "25590"},
        // A bad value writes its usage text and ends the reading: "-w" after it is ignored,
        // the options before it and the failed one's own value stay.
        CommandLineCase{"-y 400 -x abc -w", false, "Usage: -x <value>", false, 1280, 400, 0, "", "25590"},
        CommandLineCase{"-w -x 800 -y oops", false, "Usage: -y <value>", true, 800, 720, 0, "", "25590"},
        CommandLineCase{"-x 99999999999", false, "Usage: -x <value>", false, 1280, 720, 0, "", "25590"},
        CommandLineCase{"-w -connect_steam_id", false, "Usage: -connect_steam_id <id>", true, 1280, 720, 0,
                        "", "25590"},
        CommandLineCase{"-connect_steam_id -5 -w", false, "Usage: -connect_steam_id <id>", false, 1280, 720,
                        0, "", "25590"},
        CommandLineCase{"-port", false, "Usage: -port <value>", false, 1280, 720, 0, "", "25590"},
        CommandLineCase{"-x 640 -connect", false, "Usage: -connect <address>", false, 640, 720, 0, "",
                        "25590"},
        // A value with trailing letters reads its number; the rest is a word that is skipped.
        CommandLineCase{"-x 1024px -w", true, "", true, 1024, 720, 0, "", "25590"},
        // Where a join would go, without the option that starts one.
        CommandLineCase{"-connect 127.0.0.1 -port 27000", true, "", false, 1280, 720, 0, "127.0.0.1", "27000",
                        true},
        CommandLineCase{"-connect 127.0.0.1", true, "", false, 1280, 720, 0, "127.0.0.1", "25590", true},
        CommandLineCase{"-port 25590", true, "", false, 1280, 720, 0, "", "25590", true}),
    commandLineName);

} // namespace
