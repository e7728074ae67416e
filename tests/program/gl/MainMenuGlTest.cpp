// The player's way through the main menu of the built program: the menu shows, a new world is
// named and created and the program hosts it with its save in the user's Save folder; the
// pause menu's Exit returns to the main menu, whose load screen lists the world and loads it
// again; a second program with another Steam user joins that world; Alt+F4 ends both in order.
// A world the test writes, loaded from the menu, shows the graphics settings of the user's
// settings file. Clicks go to the middle of the widgets as the run tree's layouts place them.
#include "LayoutPlace.h"
#include "MenuHostedWorldGl.h"
#include "ProcessSupport.h"
#include "ProgramGlSupport.h"

#include "BrasswickPaths.h"
#include "app/settings/GameSettings.h"
#include "app/settings/WorldSettings.h"
#include "character/CharacterSaveData.h"
#include "net/ClientInstance.h"
#include "net/ReplicationTestSupport.h"
#include "parts/logic/LeverController.h"
#include "persistence/Database.h"
#include "persistence/DatabaseManager.h"
#include "persistence/SaveFileError.h"
#include "platform/peer/BitStream.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace menugl;

namespace {

class MainMenuGl : public MenuHostedWorldGl {
protected:
    std::vector<Picture> pictureOfTheWorld(const std::map<std::string, int>& changes, int resizedWidth = 0);
};

// Whether the lower third of the view is mostly ground: neither black nor the sky's blue.
// With `sand`, the ground must also be sand-coloured: warm, its red above its blue.
bool lowerThirdIsGround(const Picture& picture, bool sand = false) {
    if (picture.width == 0) {
        return false;
    }
    int ground = 0;
    int total = 0;
    for (int y = picture.height * 2 / 3; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const size_t at = (static_cast<size_t>(y) * picture.width + x) * 3;
            const int r = static_cast<unsigned char>(picture.rgb[at]);
            const int g = static_cast<unsigned char>(picture.rgb[at + 1]);
            const int b = static_cast<unsigned char>(picture.rgb[at + 2]);
            const bool black = r < 16 && g < 16 && b < 16;
            const bool sky = b > 180 && g > 100 && r < b;
            const bool warm = r > b + 16 && g > b;
            ground += !black && !sky && (!sand || warm) ? 1 : 0;
            ++total;
        }
    }
    return ground > total * 3 / 4;
}

// The box around the pixels of `box` that pass the test (width 0 when none does).
LayoutRect extentIn(const Picture& picture, const LayoutRect& box,
                    const std::function<bool(int, int, int)>& test) {
    int left = box.left + box.width;
    int right = box.left - 1;
    int top = box.top + box.height;
    int bottom = box.top - 1;
    for (int y = box.top; y < box.top + box.height; ++y) {
        for (int x = box.left; x < box.left + box.width; ++x) {
            if (picture.countIn(x, y, 1, 1, test) == 1) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < left ? LayoutRect{} : LayoutRect{left, top, right - left + 1, bottom - top + 1};
}

// The terrain digest line a program logged; empty when none.
std::string terrainDigest(const std::string& log) {
    std::smatch match;
    static const std::regex line("Terrain: digest [0-9a-f]+");
    return std::regex_search(log, match, line) ? match.str() : std::string();
}

// A new flat world: the host stands on sand; the guest builds the same ground (the same digest
// in both logs) and stands on it too.
TEST_F(MainMenuGl, HostsANewWorldThatAnotherPlayerJoins) {
    ASSERT_NO_FATAL_FAILURE(createWorld(true));
    EXPECT_TRUE(waitFor(
        host, [&] { return lowerThirdIsGround(Picture::capture(host.window), true); }, 60s))
        << report(host);

    ASSERT_NO_FATAL_FAILURE(start(guest, guestSteamId, {"-connect_steam_id", hostSteamId}));
    ASSERT_TRUE(waitFor(
        guest, [&] { return countOf(guest.gameLog(), joinedLine) == 1; }, 240s))
        << report(guest) << "\nhost:\n"
        << report(host);
    EXPECT_NE(guest.gameLog().find(std::string(joinedLine) + " " + guestSteamId), std::string::npos)
        << report(guest);
    EXPECT_FALSE(terrainDigest(host.gameLog()).empty()) << report(host);
    EXPECT_EQ(terrainDigest(guest.gameLog()), terrainDigest(host.gameLog()));
    EXPECT_TRUE(waitFor(
        guest, [&] { return lowerThirdIsGround(Picture::capture(guest.window), true); }, 60s))
        << report(guest);
    // The host's own world holds the guest's character besides its own.
    EXPECT_TRUE(waitFor(
        host, [&] { return host.gameLog().find(" joints, 2 characters") != std::string::npos; }, 120s))
        << report(host);

    ASSERT_NO_FATAL_FAILURE(endWithAltF4(guest));
    ASSERT_NO_FATAL_FAILURE(endWithAltF4(host));
    EXPECT_TRUE(fs::is_regular_file(savePath()));
}

TEST_F(MainMenuGl, PauseMenuExitReturnsToTheMenuWhoseLoadScreenHostsTheWorldAgain) {
    ASSERT_NO_FATAL_FAILURE(createWorld());
    ASSERT_NO_FATAL_FAILURE(exitToTheMenu(1));
    ASSERT_NO_FATAL_FAILURE(loadTheWorldAgain(2));
    // The listed world was hosted again: no other save was made beside it.
    std::set<fs::path> saves;
    for (const fs::path& file : listing(host.saveFolder())) {
        if (file.extension() == ".db") {
            saves.insert(file);
        }
    }
    EXPECT_EQ(saves, std::set<fs::path>{savePath()});
    ASSERT_NO_FATAL_FAILURE(endWithAltF4(host));
}

// Behind the menu the backdrop shows sky and ground, not black; the character button puts on
// the other look and keeps it as the player's, also while the load screen or the new-world
// screen is open, and the strip's buttons switch from one open screen to the next.
TEST_F(MainMenuGl, TheMenuStandsBeforeItsBackdropAndTheCharacterButtonChangesTheLook) {
    ASSERT_NO_FATAL_FAILURE(start(host, hostSteamId, {}));
    ASSERT_TRUE(waitFor(
        host, [&] { return menuShows(host); }, 180s))
        << report(host);
    const Picture menu = Picture::capture(host.window);
    const int pixels = menu.width * menu.height;
    EXPECT_LT(menu.count([](int r, int g, int b) { return r < 10 && g < 10 && b < 10; }), pixels / 10)
        << report(host);
    EXPECT_GT(menu.count([](int r, int g, int b) { return b > 150 && b > r + 20 && g > 80; }), pixels / 50)
        << "sky";
    EXPECT_GT(menu.count([](int, int g, int b) { return g > b + 10 && g > 40; }), pixels / 20) << "ground";

    // Whether a screen shows: the white or orange caption pixels of its widget.
    const auto shows = [&](const char* layout, const char* name) {
        const LayoutRect at = widget(layout, name);
        return Picture::capture(host.window).countIn(at.left, at.top, at.width, at.height, captionPixel) > 10;
    };
    const auto opens = [&](const char* button, const char* layout, const char* name) {
        clickButton(host, widget("MainMenu.layout", button));
        return waitFor(
            host, [&] { return shows(layout, name); }, 60s);
    };
    const fs::path look = host.saveFolder().parent_path() / "character.json";
    EXPECT_NE(fileText(look).find("Builder"), std::string::npos) << report(host);
    ASSERT_TRUE(opens("LoadGame", "LoadGameMenu.layout", "Title")) << report(host);
    clickButton(host, widget("MainMenu.layout", "Character"));
    EXPECT_TRUE(waitFor(
        host, [&] { return fileText(look).find("Rigger") != std::string::npos; }, 60s))
        << report(host);
    // One open screen gives way to the next, the new-world screen's "Creative" to the options
    // screen's page names.
    EXPECT_TRUE(opens("NewGame", "NewGameMenu.layout", "Creative")) << report(host);
    const Picture newWorld = Picture::capture(host.window);
    clickButton(host, widget("MainMenu.layout", "Character"));
    EXPECT_TRUE(waitFor(
        host, [&] { return fileText(look).find("Builder") != std::string::npos; }, 60s))
        << report(host);
    EXPECT_TRUE(opens("Options", "OptionsMenu.layout", "Controls")) << report(host);
    // The options page has text and a slider of its own where "Creative" stood, but they light
    // few of the caption's own pixels.
    const Picture options = Picture::capture(host.window);
    const LayoutRect creative = widget("NewGameMenu.layout", "Creative");
    int caption = 0;
    int stillLit = 0;
    for (int y = creative.top; y < creative.top + creative.height; ++y) {
        for (int x = creative.left; x < creative.left + creative.width; ++x) {
            if (newWorld.countIn(x, y, 1, 1, captionPixel) == 1) {
                ++caption;
                stillLit += options.countIn(x, y, 1, 1, captionPixel);
            }
        }
    }
    EXPECT_GT(caption, 10);
    EXPECT_LT(stillLit, caption / 2) << stillLit << " of the " << caption
                                     << " pixels of \"Creative\" still lit";
    ASSERT_NO_FATAL_FAILURE(endWithAltF4(host));
}

// A new world greets the player with its welcome window drawn whole in the small window: the
// panel, centred in the view, reaches its four corners and no further (above it the view is no
// darker than once the window has closed), and the letters of its title and its two lines stand
// inside their rows, clear of both ends, and as tall as the window's height makes them readable:
// from the top of an "l" to the bottom of a "p", at least so many pixels of a 1080-line window.
// (Its text keeps the height at which it reads, so the panel may be wider than its share of the
// view: its width is read from the picture, the run of its dark colour through the view's middle
// between the lines and the button, at least the layout's.)
TEST_F(MainMenuGl, ANewWorldsWelcomeWindowShowsWholeWithItsTextAtTheWindowsScale) {
    ASSERT_NO_FATAL_FAILURE(createWorld());
    const std::optional<LayoutRect> share =
        centredPanel(layouts / "WelcomeMessage.layout", "MainPanel", viewWidth, viewHeight);
    ASSERT_TRUE(share.has_value());
    const auto panelDark = [](int r, int g, int b) { return std::max({r, g, b}) < 90; };
    const int band = (welcomeWidget("Line2").top + welcomeWidget("Line2").height + welcomeClose().top) / 2;
    int left = viewWidth / 2;
    while (left > 0 && welcomeShown.countIn(left - 1, band, 1, 1, panelDark) == 1) {
        --left;
    }
    const int width = 2 * (viewWidth / 2 - left);
    EXPECT_GE(width, share->width);
    const std::optional<LayoutRect> panel = LayoutRect{left, share->top, width, share->height};
    std::string seen;
    EXPECT_TRUE(panelShownWhole(welcomeShown, welcomeGone, *panel, seen))
        << "the panel (" << panel->left << ", " << panel->top << ", " << panel->width << " x "
        << panel->height << ") in the " << viewWidth << " x " << viewHeight << " view:" << seen;
    struct Row {
        const char* name;
        int letters; // pixels high at 1080 lines
    };
    for (const Row& row : {Row{"Title", 36}, Row{"Line1", 24}, Row{"Line2", 24}}) {
        SCOPED_TRACE(row.name);
        LayoutRect box = welcomeWidget(row.name);
        box.left -= (panel->width - share->width) / 2;
        box.width += panel->width - share->width;
        const LayoutRect letters = extentIn(welcomeShown, box, captionPixel);
        EXPECT_GT(letters.left, std::max(0, box.left)) << "the text reaches the row's left end";
        EXPECT_LT(letters.left + letters.width, std::min(viewWidth, box.left + box.width))
            << "the text reaches the row's right end";
        EXPECT_GE(letters.height * 1080, row.letters * viewHeight)
            << letters.height << " pixels high in a " << viewHeight << "-line window";
    }
    if (HasFailure()) {
        keep("welcome-shown", welcomeShown);
        keep("welcome-gone", welcomeGone);
    }
    ASSERT_NO_FATAL_FAILURE(endWithAltF4(host));
}

// A new generated world shows ground below the horizon; as the host walks (sprinting with W
// held), the ground is streamed: the render steps that apply a build log the patches it added
// and removed.
TEST_F(MainMenuGl, AHostedWorldShowsGroundThatFollowsTheWalkingHost) {
    ASSERT_NO_FATAL_FAILURE(createWorld());
    ASSERT_TRUE(waitFor(
        host, [&] { return playStateUp(1); }, 120s))
        << report(host);
    EXPECT_TRUE(waitFor(
        host, [&] { return lowerThirdIsGround(Picture::capture(host.window)); }, 30s))
        << report(host);
    // The world's load logs its seconds from the start to control once it joined.
    EXPECT_TRUE(std::regex_search(
        host.gameLog(), std::regex("Joined the game as player [0-9]+[\\s\\S]*Loaded in [0-9]+\\.[0-9]{2} "
                                   "s, from the load's start to control")))
        << report(host);
    // The generated ground carries its trees, rocks and grass.
    EXPECT_TRUE(
        std::regex_search(host.gameLog(), std::regex("Terrain: [1-9][0-9]* assets, [1-9][0-9]* plants")))
        << report(host);

    const std::regex applied("Terrain: \\+[0-9]+ -[0-9]+ patches, applied in [0-9]+\\.[0-9]+ ms");
    ASSERT_TRUE(waitFor(
        host, [&] { return loggedPlayer(1).has_value(); }, 120s))
        << report(host);
    const LoggedPlayer start = *loggedPlayer(1);
    // The patches applied once the log has the host 8 units from where it stood.
    const auto appliedAway = [&] {
        const std::string log = host.gameLog();
        static const std::regex player(R"(Player at \(([-0-9.]+), ([-0-9.]+), )");
        for (std::sregex_iterator it(log.begin(), log.end(), player), end; it != end; ++it) {
            if (std::hypot(std::stof((*it)[1]) - start.x, std::stof((*it)[2]) - start.y) > 8.0f) {
                const std::string after = log.substr(static_cast<size_t>(it->position()));
                return std::distance(std::sregex_iterator(after.begin(), after.end(), applied),
                                     std::sregex_iterator());
            }
        }
        return std::ptrdiff_t{0};
    };
    // Sprinting: a slow frame simulates less of a held key, so the keys are held until the log
    // shows the host away from its place and the ground streamed around it there (a machine that
    // draws a frame or two a second takes minutes).
    keys(host, "keydown shift keydown w");
    const bool streamed = waitFor(
        host, [&] { return appliedAway() > 0; }, 600s);
    keys(host, "keyup w keyup shift");
    EXPECT_TRUE(streamed) << report(host);
    ASSERT_NO_FATAL_FAILURE(endWithAltF4(host));
}

// The chat in the picture of a world hosted through the menu: Enter opens it, darkening its
// input box, which shows the typed words, over the whole log; Return sends the line, which comes
// back from the server and stands at the bottom left below the log's earlier lines once the box
// has closed, until all of them fade out after their time. The boxes are found from the chat's
// layout, whose panel sits in the view's bottom left corner; only their left part is read, left
// of the quickbar.
TEST_F(MainMenuGl, TheChatShowsTheTypedWordsAndTheSentLineAtTheBottomLeftUntilItFades) {
    ASSERT_NO_FATAL_FAILURE(createWorld());
    ASSERT_TRUE(waitFor(
        host, [&] { return playStateUp(1); }, 120s))
        << report(host);
    const auto chatWidget = [&](const std::string& name) {
        const std::optional<LayoutRect> rect =
            layoutWidgetRect(layouts / "ChatGui.layout", name, LayoutRect{0, 0, viewWidth, viewHeight}, true);
        EXPECT_TRUE(rect.has_value()) << name;
        LayoutRect at = rect.value_or(LayoutRect{});
        at.width = std::min(at.width, viewWidth / 4 - at.left);
        return at;
    };
    const LayoutRect input = chatWidget("Message");
    const LayoutRect received = chatWidget("RecievedMessages");
    const int inputPixels = input.width * input.height;
    const auto dark = [](int r, int g, int b) { return std::max({r, g, b}) < 90; };
    // The typed words, light on the dark box (the box's panel is a little transparent).
    const auto typed = [](int r, int g, int b) { return std::min({r, g, b}) > 140; };
    // The rows of white text in the received box: runs of pixel rows with white in them.
    const auto textRows = [&](const Picture& picture) {
        int rows = 0;
        bool inRow = false;
        for (int y = received.top; y < received.top + received.height; ++y) {
            const bool ink = picture.countIn(received.left, y, received.width, 1, [](int r, int g, int b) {
                return std::min({r, g, b}) > 200;
            }) >= 2;
            rows += ink && !inRow ? 1 : 0;
            inRow = ink;
        }
        return rows;
    };
    const auto count = [](const Picture& picture, const LayoutRect& at,
                          const std::function<bool(int, int, int)>& test) {
        return picture.countIn(at.left, at.top, at.width, at.height, test);
    };

    // The welcome lines of the join have gone: nothing of the chat shows.
    Picture before;
    EXPECT_TRUE(waitFor(
        host, [&] { return textRows(before = Picture::capture(host.window)) == 0; }, 120s))
        << report(host);

    // Open, the box is dark whatever the ground behind it; the typed words are what only the
    // chat draws there. The received lines fade in as the box opens: their rows are counted
    // once two pictures in turn agree.
    keys(host, "key Return");
    keys(host, "type --delay 80 'hello there'");
    Picture open;
    int openRows = -1;
    EXPECT_TRUE(waitFor(
        host,
        [&] {
            open = Picture::capture(host.window);
            const int rows = textRows(open);
            const bool settled = rows > 0 && rows == openRows;
            openRows = rows;
            return settled && count(open, input, dark) > inputPixels / 2 && count(open, input, typed) > 15;
        },
        60s))
        << "the open chat's box: " << count(open, input, dark) << " dark and " << count(open, input, typed)
        << " light of " << inputPixels << " pixels\n"
        << report(host);
    const int logRows = textRows(open);
    EXPECT_GT(logRows, 0) << "the open chat shows the welcome lines";

    keys(host, "key Return");
    // The line as the server relayed it back, in the game log.
    static const std::regex back("Chat: [^\n]*: hello there");
    ASSERT_TRUE(waitFor(
        host, [&] { return std::regex_search(host.gameLog(), back); }, 60s))
        << report(host);
    const auto returned = std::chrono::steady_clock::now();
    Picture said;
    EXPECT_TRUE(waitFor(
        host,
        [&] {
            said = Picture::capture(host.window);
            return textRows(said) == logRows + 1 && count(said, input, dark) < inputPixels / 2;
        },
        60s))
        << "rows at the bottom left: " << textRows(said) << ", the open log had " << logRows
        << "; the input box: " << count(said, input, dark) << " dark of " << inputPixels << "\n"
        << report(host);

    // Shown for eleven seconds of the game's time, which runs no faster than the clock (and on a
    // machine that draws a frame a second, some twenty times slower).
    Picture faded;
    EXPECT_TRUE(waitFor(
        host, [&] { return textRows(faded = Picture::capture(host.window)) == 0; }, 600s))
        << report(host);
    EXPECT_GT(std::chrono::steady_clock::now() - returned, 6s) << "the line went before its time";
    if (HasFailure()) {
        for (const auto& [name, picture] : {std::pair{"before", &before}, std::pair{"open", &open},
                                            std::pair{"said", &said}, std::pair{"faded", &faded}}) {
            std::ofstream(base / (std::string(name) + ".ppm"), std::ios::binary)
                << "P6\n"
                << picture->width << " " << picture->height << "\n255\n"
                << picture->rgb;
        }
    }
    ASSERT_NO_FATAL_FAILURE(endWithAltF4(host));
}

// The smallest turn between two yaws.
float yawDifference(float a, float b) {
    constexpr float twoPi = 6.2831853f;
    const float d = std::fmod(std::abs(a - b), twoPi);
    return std::min(d, twoPi - d);
}

// The host walks with W and turns with the mouse; Exit saves its character in the world's file:
// moved from the spawn, turned, with its quickbar. Loaded again, the character stands where it
// was saved and looks the saved way: turned further, the next Exit's record has it there,
// turned on from the saved yaw.
TEST_F(MainMenuGl, ExitSavesWhereTheHostWalkedAndLookedAndLoadingPutsItThereAgain) {
    ASSERT_NO_FATAL_FAILURE(createWorld());
    ASSERT_TRUE(waitFor(
        host, [&] { return playStateUp(1); }, 120s))
        << report(host);
    ASSERT_TRUE(waitFor(
        host, [&] { return loggedPlayer(1).has_value(); }, 120s))
        << report(host);
    const LoggedPlayer start = *loggedPlayer(1);
    const Vec3f spawn{ClientInstance::SpawnX, ClientInstance::SpawnY, 0.0f};
    // W is held until the log has the host well away from where it stood and from the spawn (a
    // slow frame simulates less of a held key); then the mouse turns it, and Exit waits until
    // the log shows the turn. A press or a turn the game did not take is made again only when the
    // log shows a window open that held it, once the window has closed; with none, the game lost
    // the player's input, which fails.
    std::string held;
    const auto walkedFrom = [](const LoggedPlayer& now, float x, float y) {
        return std::hypot(now.x - x, now.y - y);
    };
    bool walked = false;
    for (int press = 0; press < 3 && !walked; ++press) {
        const size_t from = host.gameLog().size();
        keys(host, "keydown w");
        walked = waitFor(
            host,
            [&] {
                const std::optional<LoggedPlayer> now = loggedPlayer(1);
                return now && walkedFrom(*now, start.x, start.y) > 3.0f &&
                       walkedFrom(*now, spawn.x, spawn.y) > 3.0f;
            },
            300s);
        keys(host, "keyup w");
        if (!walked && !heldByAWindow(1, from, held)) {
            break;
        }
    }
    ASSERT_TRUE(walked) << "windows open since the last press: \"" << held << "\"\n" << report(host);
    const float facing = loggedPlayer(1)->yaw;
    // Until the log of the `joins`th join has the host turned from `yaw` by more than `by`;
    // whether it was turned. The mouse goes 40 pixels to the right at a time, each move once the
    // log has shown the one before turning the view (it logs the view at most once a second of
    // the game's time).
    const auto turned = [&](int joins, float yaw, float by) {
        for (int step = 0; step < 40; ++step) {
            const std::optional<LoggedPlayer> before = loggedPlayer(joins);
            if (before && yawDifference(before->yaw, yaw) > by) {
                return true;
            }
            const size_t from = host.gameLog().size();
            const float stepFrom = before ? before->yaw : yaw;
            keys(host, "mousemove_relative 40 0");
            std::optional<LoggedPlayer> now;
            const bool moved = waitFor(
                host,
                [&] {
                    now = loggedPlayer(joins);
                    return now && yawDifference(now->yaw, stepFrom) > 0.005f;
                },
                120s);
            if (!moved && !heldByAWindow(joins, from, held)) {
                inputTrouble +=
                    "\nthe log kept the yaw " + std::to_string(stepFrom) + " after a move of 40 pixels\n";
                return false;
            }
        }
        const std::optional<LoggedPlayer> last = loggedPlayer(joins);
        return last && yawDifference(last->yaw, yaw) > by;
    };
    // Whether yaw `a` lies below `b` (the mouse to the right turns the yaw down).
    const auto below = [](float a, float b) { return yawDifference(a + yawDifference(a, b), b) < 0.01f; };
    ASSERT_TRUE(turned(1, facing, 0.2f)) << "windows open since the last turn: \"" << held << "\"\n"
                                         << report(host);
    ASSERT_NO_FATAL_FAILURE(exitToTheMenu(1));

    const std::optional<CharacterSaveData> saved = hostsPlayerRecord();
    ASSERT_TRUE(saved.has_value()) << savePath();
    EXPECT_GT(std::hypot(saved->position.x - spawn.x, saved->position.y - spawn.y), 2.0f)
        << saved->position.x << ", " << saved->position.y << "\n"
        << report(host);
    const float turn = yawDifference(saved->yaw, facing);
    EXPECT_GT(turn, 0.2f) << saved->yaw << " from " << facing;
    EXPECT_TRUE(below(saved->yaw, facing)) << saved->yaw << " from " << facing;
    EXPECT_TRUE(std::any_of(saved->quickbar.begin(), saved->quickbar.end(),
                            [](const ItemUuid& item) { return item != nilItemUuid; }));

    ASSERT_NO_FATAL_FAILURE(loadTheWorldAgain(2));
    ASSERT_TRUE(waitFor(
        host, [&] { return playStateUp(2); }, 120s))
        << report(host);
    // The load puts the view where it was saved.
    EXPECT_TRUE(waitFor(
        host,
        [&] {
            const std::optional<LoggedPlayer> now = loggedPlayer(2);
            return now && yawDifference(now->yaw, saved->yaw) < 0.01f;
        },
        120s))
        << saved->yaw << "\n"
        << report(host);
    ASSERT_TRUE(turned(2, saved->yaw, 0.2f)) << "windows open since the last turn: \"" << held << "\"\n"
                                             << report(host);
    ASSERT_NO_FATAL_FAILURE(exitToTheMenu(2));
    const std::optional<CharacterSaveData> again = hostsPlayerRecord();
    ASSERT_TRUE(again.has_value()) << savePath();
    EXPECT_LT(std::hypot(again->position.x - saved->position.x, again->position.y - saved->position.y), 0.5f)
        << again->position.x << ", " << again->position.y << " after " << saved->position.x << ", "
        << saved->position.y << "\n"
        << report(host);
    EXPECT_NEAR(again->position.z, saved->position.z, 0.5f);
    // Turned on from the saved yaw, the same way: the record was written again, and the load
    // kept the view.
    EXPECT_GT(yawDifference(again->yaw, facing), turn + 0.15f) << again->yaw << " after " << saved->yaw;
    EXPECT_TRUE(below(again->yaw, saved->yaw)) << again->yaw << " after " << saved->yaw;
    EXPECT_EQ(again->quickbar, saved->quickbar);
    ASSERT_NO_FATAL_FAILURE(endWithAltF4(host));
}

// The world of the graphics test, written as the host's writer writes a save: the flat plain; on
// it, ahead of the spawn (the view looks along +y), a static slab with a switch turned on that
// drives a thruster lying on its side, and a wooden block six units above the slab, which falls
// onto it once the world runs.
void writeRenderWorld(const fs::path& path) {
    repltest::PartDatabase parts;
    repltest::Host world;
    GOMBase& registry = world.registry();
    const float x = ClientInstance::SpawnX;
    const float y = ClientInstance::SpawnY;
    const auto slab = registry.createStaticBody(repltest::at(x - 1.5f, y + 4.0f, 0.0f));
    ASSERT_TRUE(repltest::addBlock(registry, slab, {0, 0, 0}, {12, 12, 2}));
    const auto block = registry.createDynamicBody(repltest::at(x - 1.25f, y + 5.5f, 6.5f));
    ASSERT_TRUE(repltest::addBlock(registry, block, {0, 0, 0}, {4, 4, 4}));

    const auto addPart = [&](const ItemUuid& item, const Vec3i& cell, const Vec3i& xAxis,
                             const Vec3i& zAxis) {
        const auto part =
            registry.createChildShape(cell, xAxis, zAxis, ShapeManager::getInstance()->createShape(item, 0));
        EXPECT_TRUE(part && part->getShape()) << itemUuidToString(item);
        registry.attachChildShape(slab, part);
        const std::shared_ptr<ControllerBase> controller =
            ShapeManager::getInstance()->createController(item);
        EXPECT_TRUE(controller) << itemUuidToString(item);
        if (controller) {
            controller->init(controller);
            controller->setChildShapeId(part->getId());
            part->setController(controller);
            registry.addController(controller);
        }
        return controller;
    };
    const auto lever = std::dynamic_pointer_cast<LeverController>(addPart(
        makeItemUuid("8eb72c7e-1d38-48ff-a3af-b4fc023e41fc"), {1, 1, 2}, repltest::PosX, repltest::PosZ));
    const auto thruster =
        addPart(makeItemUuid("3f628eea-63cb-49ff-9dc8-9869a9567bf4"), {6, 4, 4}, {0, 1, 0}, repltest::PosX);
    ASSERT_TRUE(lever && thruster);
    lever->setState(true);
    ASSERT_TRUE(lever->connectOutput(thruster));
    registry.synchronizedUpdate(0.0f);

    DatabaseManager save;
    save.createDatabase();
    fs::remove(path);
    ASSERT_TRUE(save.open(path));
    WorldSettings settings;
    settings.seed = 7;
    settings.flags = WorldSettings::flatTerrainFlag;
    ASSERT_TRUE(save.writeWorldSettings(settings));
    saveAndTakeApart(save, world);
}

// The part of the world's picture that rests once the block has landed: above the first-person
// arms, which idle, and left of the thruster's flame, which flickers. The columns of a window
// narrowed to 480 start 80 further left.
constexpr int restingRows = viewHeight * 2 / 3;
constexpr int restingColumns = viewWidth * 35 / 64;

// How many pixels of the resting part of two pictures differ by more than `threshold` in a colour
// (-1 when a picture does not hold that part): `columns` columns of `a` from the left edge against
// those of `b` from `left` on.
int changedPixels(const Picture& a, const Picture& b, int columns = restingColumns, int left = 0,
                  int threshold = 24) {
    if (a.height < restingRows || b.height < restingRows || columns > a.width || left + columns > b.width) {
        return -1;
    }
    int changed = 0;
    for (int row = 0; row < restingRows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const size_t at = (static_cast<size_t>(row) * a.width + column) * 3;
            const size_t other = (static_cast<size_t>(row) * b.width + left + column) * 3;
            int change = 0;
            for (size_t c = 0; c < 3; ++c) {
                change = std::max(change, std::abs(static_cast<unsigned char>(a.rgb[at + c]) -
                                                   static_cast<unsigned char>(b.rgb[other + c])));
            }
            changed += change > threshold ? 1 : 0;
        }
    }
    return changed;
}

// The picture as binary PPM, kept beside a failed test's files.
void writePpm(const Picture& picture, const fs::path& path) {
    std::ofstream(path, std::ios::binary) << "P6\n"
                                          << picture.width << " " << picture.height << "\n255\n"
                                          << picture.rgb;
}

// The picture squeezed to `width` columns (each column from the nearest of the original).
Picture squeezed(const Picture& picture, int width) {
    Picture out;
    out.width = width;
    out.height = picture.height;
    out.rgb.resize(static_cast<size_t>(width) * picture.height * 3);
    for (int row = 0; row < picture.height; ++row) {
        for (int column = 0; column < width; ++column) {
            const int from = column * picture.width / width;
            out.rgb.replace((static_cast<size_t>(row) * width + column) * 3, 3, picture.rgb,
                            (static_cast<size_t>(row) * picture.width + from) * 3, 3);
        }
    }
    return out;
}

// The graphics settings, each at its lowest or highest value; "FOV" stays at its default.
std::map<std::string, int> graphicsAll(bool on) {
    return {{"ShadowResolution", on ? 3 : 0},
            {"ShadowQuality", on ? 3 : 1},
            {"SSAO", on ? 3 : 0},
            {"FXAA", on ? 1 : 0},
            {"DOF", on ? 1 : 0},
            {"Bloom", on ? 1 : 0},
            {"Godrays", on ? 1 : 0},
            {"Foliage", on ? 4 : 0},
            {"Particles", on ? 1 : 0},
            {"TextureQuality", on ? 2 : 0}};
}

// Whether the last world line of the log has the block landed: the two bodies' centre below a
// unit (the slab's at 0.25, the block's 6.5 above it at first).
bool blockLanded(const std::string& log) {
    static const std::regex line(
        R"(World objects: 2 bodies, 4 parts[^\n]*bodies' centre \([^,]+, [^,]+, ([-0-9.]+)\))");
    std::string height;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
        height = (*it)[1];
    }
    return !height.empty() && std::stof(height) < 1.0f;
}

// The settings file says the defaults with `changes`; the program opens the written world from
// the load screen; once the block has landed, the picture is taken when its resting part has
// been the same for two seconds. With `resizedWidth`, the window is then narrowed to that width
// and a second picture taken the same way.
std::vector<Picture> MainMenuGl::pictureOfTheWorld(const std::map<std::string, int>& changes,
                                                   int resizedWidth) {
    std::vector<Picture> pictures;
    host = RunningProgram{};
    const fs::path userFolder = base / hostSteamId / "data" / "Pellagrin" / "Brasswick" / "User" /
                                (std::string("User_") + hostSteamId);
    fs::create_directories(userFolder / "Save");
    {
        GameSettings settings(userFolder / "settings.json");
        settings.setDefaults(0);
        for (const auto& [name, value] : changes) {
            settings.intSetting(name) = value;
        }
        EXPECT_TRUE(settings.save());
    }
    writeRenderWorld(userFolder / "Save" / (std::string(worldName) + ".db"));
    if (::testing::Test::HasFatalFailure()) {
        return pictures;
    }
    start(host, hostSteamId, {});
    if (::testing::Test::HasFatalFailure()) {
        return pictures;
    }
    EXPECT_TRUE(waitFor(
        host, [&] { return menuShows(host); }, 180s))
        << report(host);
    loadTheWorldAgain(1);
    const bool landed = waitFor(
        host, [&] { return playStateUp(1) && blockLanded(host.gameLog()); }, 120s);
    EXPECT_TRUE(landed) << report(host);
    if (!landed) {
        return pictures;
    }
    // The picture unchanged over two frame lines of the log (every frame of the span between
    // them drew it): a program that the machine's load holds back shows the same late frame
    // for a while.
    const auto rest = [&](int width) {
        Picture quiet;
        Picture now;
        size_t quietFrom = 0;
        const bool rested = waitFor(
            host,
            [&] {
                now = Picture::capture(host.window);
                const int changed = changedPixels(quiet, now, restingColumns - (viewWidth - width) / 2, 0, 4);
                if (now.width != width || changed < 0 || changed >= 200) {
                    quiet = now;
                    quietFrom = host.gameLog().size();
                    return false;
                }
                return loggedFrameLines(host.gameLog(), quietFrom) >= 2;
            },
            180s);
        EXPECT_TRUE(rested) << report(host);
        pictures.push_back(now);
    };
    rest(viewWidth);
    if (resizedWidth > 0) {
        commandOutput("timeout 20 xdotool windowsize " + host.window + " " + std::to_string(resizedWidth) +
                      " " + std::to_string(viewHeight) + " 2>/dev/null");
        rest(resizedWidth);
    }
    endWithAltF4(host);
    return pictures;
}

// A world written by the test (a block dropped onto a static slab, a thruster switched on),
// opened from the load screen under different graphics settings: every setting at its lowest,
// the defaults and every setting at its highest give three different pictures; "FOV" 0 and 9
// (the rest the defaults) give two more; the thruster's flame shows unless "Particles" is 0; the
// quickbar draws over the effects.
// Narrowed by the window system, the window shows the middle of the wider picture, not the whole
// of it squeezed: the view keeps the window's aspect.
TEST_F(MainMenuGl, GraphicsSettingsChangeTheWorldsPictureAndAResizeKeepsItsAspect) {
    constexpr int narrowWidth = viewWidth * 3 / 4;
    const std::vector<Picture> defaults = pictureOfTheWorld({}, narrowWidth);
    ASSERT_EQ(defaults.size(), 2u);
    const std::vector<Picture> allOff = pictureOfTheWorld(graphicsAll(false));
    const std::vector<Picture> allOn = pictureOfTheWorld(graphicsAll(true));
    const std::vector<Picture> narrowView = pictureOfTheWorld({{"FOV", 0}});
    const std::vector<Picture> wideView = pictureOfTheWorld({{"FOV", 9}});
    ASSERT_TRUE(allOff.size() == 1 && allOn.size() == 1 && narrowView.size() == 1 && wideView.size() == 1);

    const int pixels = restingColumns * restingRows;
    // Software rendering draws the resting part alike frame after frame: a small change counts.
    constexpr int fine = 4;
    const int offToDefaults = changedPixels(allOff[0], defaults[0], restingColumns, 0, fine);
    const int defaultsToOn = changedPixels(defaults[0], allOn[0], restingColumns, 0, fine);
    const int offToOn = changedPixels(allOff[0], allOn[0], restingColumns, 0, fine);
    const int fov = changedPixels(narrowView[0], wideView[0], restingColumns, 0, fine);
    std::cout << "changed pixels: off/defaults " << offToDefaults << ", defaults/on " << defaultsToOn
              << ", off/on " << offToOn << ", FOV 0/9 " << fov << " of " << pixels << std::endl;
    EXPECT_GT(offToDefaults, pixels / 100);
    EXPECT_GT(defaultsToOn, pixels / 1000);
    EXPECT_GT(offToOn, pixels / 100);
    EXPECT_GT(fov, pixels / 20);

    // The thruster's flame, white beside the thruster at the horizon, shows with "Particles" 1
    // and not with 0.
    const auto flame = [](const Picture& picture) {
        int white = 0;
        for (int row = viewHeight * 25 / 72; row < viewHeight * 5 / 9; ++row) {
            for (int column = viewWidth * 75 / 128; column < viewWidth * 55 / 64; ++column) {
                const size_t at = (static_cast<size_t>(row) * picture.width + column) * 3;
                white += std::min({static_cast<unsigned char>(picture.rgb[at]),
                                   static_cast<unsigned char>(picture.rgb[at + 1]),
                                   static_cast<unsigned char>(picture.rgb[at + 2])}) > 220
                             ? 1
                             : 0;
            }
        }
        return white;
    };
    std::cout << "flame pixels: defaults " << flame(defaults[0]) << ", all off " << flame(allOff[0])
              << std::endl;
    // (500 and 50 of 1280 x 720 pixels.)
    const int flamePixels = 500 * viewWidth * viewHeight / (1280 * 720);
    EXPECT_GT(flame(defaults[0]), flamePixels);
    EXPECT_LT(flame(allOff[0]), flamePixels / 10);

    // The quickbar's middle slots draw over the chain: every effect on, every effect off, the
    // same icons.
    constexpr int quickbarWidth = viewWidth * 17 / 64;
    constexpr int quickbarHeight = viewHeight / 16;
    const auto quickbarChanges = [](const Picture& a, const Picture& b) {
        return a.changedPixels(b, viewWidth * 47 / 128, viewHeight * 8 / 9, quickbarWidth, quickbarHeight);
    };
    std::cout << "quickbar: " << quickbarChanges(allOn[0], allOff[0]) << " pixels changed" << std::endl;
    EXPECT_LT(quickbarChanges(allOn[0], allOff[0]), quickbarWidth * quickbarHeight / 50);

    // The narrowed picture against the middle columns of the wide one, and against all of it
    // squeezed into the narrow window.
    const Picture& wide = defaults[0];
    const Picture& narrow = defaults[1];
    const int columns = restingColumns - (viewWidth - narrowWidth) / 2;
    const int middle = changedPixels(narrow, wide, columns, (viewWidth - narrowWidth) / 2);
    const int whole = changedPixels(narrow, squeezed(wide, narrowWidth), columns);
    std::cout << "narrowed window: " << middle << " pixels changed from the middle, " << whole
              << " from the squeezed picture" << std::endl;
    EXPECT_GE(middle, 0);
    EXPECT_LT(middle, columns * restingRows / 20);
    EXPECT_LT(middle * 3, whole);
    if (HasFailure()) {
        const std::pair<const char*, const Picture*> kept[] = {
            {"defaults", &wide},   {"narrowed", &narrow},     {"all-off", &allOff[0]},
            {"all-on", &allOn[0]}, {"fov-0", &narrowView[0]}, {"fov-9", &wideView[0]}};
        for (const auto& [name, picture] : kept) {
            writePpm(*picture, base / (std::string(name) + ".ppm"));
        }
    }
}

} // namespace
