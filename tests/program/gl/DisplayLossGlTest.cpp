// The game ends in order when its X server goes away and when its terminal hangs up (SIGHUP). The
// program runs on an X server of the test's own, which the test can end: it hosts the world the
// main menu makes by default, the player builds a wooden block with the program's own keys and
// mouse, waits for the minute's players' records taken for the save, and turns the view a little,
// so that only the save at the end can hold the view as turned. Then the X server is ended (or
// the program gets SIGHUP), and the program ends by itself: with its exit status for what
// happened, the game log's line naming it, no crash report, no assertion or sanitizer message,
// the world's lock gone, the block in the saved world and the player's record as the player left
// it.
#include "MenuHostedWorldGl.h"

#include "character/CharacterSaveData.h"
#include "objects/database/ItemUuid.h"
#include "persistence/WorldLock.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace menugl;

namespace {

const ItemUuid woodUuid = makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4");

struct Ending {
    const char* name;
    // The X server ends (else the program is sent SIGHUP).
    bool displayGoes;
    int exitStatus;
    const char* logLine;
};

const Ending endings[] = {
    {"DisplayGoesAway", true, 8, "The display went away: the world was saved"},
    {"HangUp", false, 0, "The terminal hung up: the game ends in order"},
};

void PrintTo(const Ending& ending, std::ostream* out) {
    *out << ending.name;
}

class DisplayLossGl : public MenuHostedWorldGl, public ::testing::WithParamInterface<Ending> {
protected:
    void SetUp() override {
        // The program and the X tools of this case use this server (DISPLAY names it).
        display.emplace();
        ASSERT_TRUE(display->error().empty()) << display->error();
        MenuHostedWorldGl::SetUp();
    }
    void TearDown() override {
        MenuHostedWorldGl::TearDown();
        display.reset();
    }

    void buildABlock();
    void turnAfterAFlush();

    // The log's line of the players' records taken for the save every minute.
    static constexpr const char* flushLine = "Players' records taken for the save: ";

    std::optional<XvfbDisplay> display;
    int flushesAtTurn = 0;
    LoggedPlayer lastSeen;
};

// In a new world looked down at the ground, key 3 takes the wooden block, whose preview shows
// green where the view meets the ground; a click builds it there: the host has a body with one
// block.
void DisplayLossGl::buildABlock() {
    Picture empty;
    ASSERT_NO_FATAL_FAILURE(lookDownInANewWorld(empty));
    Picture preview;
    ASSERT_NO_FATAL_FAILURE(showTheBlockPreview(empty, preview));
    EXPECT_TRUE(keys(host, "click 1"));
    ASSERT_TRUE(worldHolds(1, 1)) << worldText() << "\n" << report(host);
}

// Right after the log has the minute's players' records taken, the mouse turns the view a little:
// the file can then hold the turned view only from the save at the end. The turn is seen in the
// log's place of the player, which holds it as the record would.
void DisplayLossGl::turnAfterAFlush() {
    const int flushes = countOf(host.gameLog(), flushLine);
    ASSERT_TRUE(waitFor(
        host, [&] { return countOf(host.gameLog(), flushLine) > flushes; }, 90s))
        << "no players' records taken for the save within a minute and a half\n"
        << report(host);
    const std::optional<LoggedPlayer> before = loggedPlayer(1);
    ASSERT_TRUE(before.has_value()) << report(host);
    keys(host, "mousemove_relative -- 8 -4");
    ASSERT_TRUE(waitFor(
        host,
        [&] {
            const std::optional<LoggedPlayer> now = loggedPlayer(1);
            return now && std::abs(turn(before->yaw, now->yaw)) > 0.006f &&
                   std::abs(now->pitch - before->pitch) > 0.003f;
        },
        30s))
        << "the game did not take the turn\n"
        << report(host);
    ASSERT_TRUE(stillFor(1500ms)) << report(host);
    lastSeen = loggedPlayer(1).value_or(LoggedPlayer{});
    flushesAtTurn = countOf(host.gameLog(), flushLine);
}

TEST_P(DisplayLossGl, EndsTheGameInOrder) {
    const Ending& ending = GetParam();
    ASSERT_NO_FATAL_FAILURE(buildABlock());
    ASSERT_NO_FATAL_FAILURE(turnAfterAFlush());
    ASSERT_EQ(countOf(host.gameLog(), flushLine), flushesAtTurn)
        << "the minute's records were taken again after the turn: the file cannot tell the save at the "
           "end from them\n"
        << report(host);

    if (ending.displayGoes) {
        display.reset();
    } else {
        ASSERT_EQ(::kill(host.process.pid, SIGHUP), 0);
    }
    ASSERT_TRUE(waitFor(
        host, [&] { return host.hasEnded(); }, 120s))
        << "the program did not end\n"
        << report(host);
    const std::string log = host.gameLog();
    const std::string errors = fileText(host.folder / "stderr.txt");
    EXPECT_EQ(host.exitStatus, std::optional<int>(ending.exitStatus)) << report(host);
    EXPECT_NE(log.find(ending.logLine), std::string::npos) << report(host);

    for (const std::filesystem::path& file : listing(host.game() / "Logs")) {
        const std::string text = fileText(file);
        EXPECT_EQ(file.filename().string().find("-crash-"), std::string::npos)
            << file << ":\n"
            << text.substr(0, text.find("Memory map:"));
    }
    // Xlib's own end of a lost connection, an assertion of a library whose thread still ran at
    // the end, a sanitizer's report, an exception.
    for (const char* kind : {"XIO:", "X connection to", "Assertion", "ERROR: AddressSanitizer",
                             "ERROR: LeakSanitizer", "runtime error:", "terminate called", "xception"}) {
        EXPECT_EQ(errors.find(kind), std::string::npos) << errors;
    }
    EXPECT_FALSE(std::filesystem::exists(WorldLock::lockPathFor(savePath())))
        << WorldLock::lockPathFor(savePath());

    const std::vector<SavedPart> parts = savedParts();
    EXPECT_EQ(std::count_if(parts.begin(), parts.end(),
                            [](const SavedPart& part) { return part.item == woodUuid; }),
              1)
        << parts.size() << " parts saved";
    const std::optional<CharacterSaveData> player = hostsPlayerRecord();
    ASSERT_TRUE(player.has_value()) << savePath();
    EXPECT_NEAR(turn(player->yaw, lastSeen.yaw), 0.0f, 0.002f) << "the record's view is not the last one";
    EXPECT_NEAR(player->pitch, lastSeen.pitch, 0.002f) << "the record's view is not the last one";
}

INSTANTIATE_TEST_SUITE_P(Endings, DisplayLossGl, ::testing::ValuesIn(endings),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
