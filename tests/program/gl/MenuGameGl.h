#pragma once

// The built program started on the test's own X server, driven through its main menu as a player
// drives it: "New game" makes and hosts a world (by default the generated "Creative" world the
// menu offers), the welcome window is closed and the player has control. What the program hosts
// is read from its game log ("World objects: ..." is the host's own world) and its save file.
// Clicks go to the middle of the widgets as the run tree's layouts place them.

#include "LayoutPlace.h"
#include "ProcessSupport.h"
#include "ProgramGlSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

// How often `part` occurs in `text`.
int countOf(const std::string& text, const std::string& part);

// Whether the pixel is a menu button's caption: white, or orange while the pointer is on it.
bool captionPixel(int r, int g, int b);

// The own character's place and yaw as the play state logs them.
struct LoggedPlayer {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float yaw = 0.0f;
};

// The last "Player at" line of the log from `from` on; none when there is none.
std::optional<LoggedPlayer> lastLoggedPlayer(const std::string& log, size_t from);

// The counts of the last "World objects" line of the log from `from` on.
struct LoggedWorld {
    int bodies = 0;
    int parts = 0;
    int joints = 0;
    int characters = 0;
    int lifts = 0;
    // The bodies' centre.
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};
std::optional<LoggedWorld> lastLoggedWorld(const std::string& log, size_t from = 0);

// One running program with its user folder and the game logs it wrote.
struct RunningProgram {
    std::filesystem::path folder;
    std::string steamId;
    std::set<std::filesystem::path> logsBefore;
    ProgramProcess process;
    std::optional<int> exitStatus;
    bool ended = false;
    std::string window;

    bool hasEnded();

    // The run tree of this program's own.
    std::filesystem::path game() const { return folder / "game"; }
    std::string gameLog() const { return newGameLogs(game() / "Logs", logsBefore); }
    std::filesystem::path saveFolder() const;
};

class MenuGameGl : public ::testing::Test {
public:
    static constexpr const char* hostSteamId = "76561198000003000";
    static constexpr const char* guestSteamId = "76561198000003001";
    // A small window: software rendering draws it in a quarter of the time of 1280 x 720.
    static constexpr int viewWidth = 640;
    static constexpr int viewHeight = 360;
    static constexpr const char* worldName = "Menu World";
    static constexpr const char* joinedLine = "Joined the game as player";

protected:
    void SetUp() override;
    void TearDown() override;

    // The program started as that Steam user with these arguments added, until its window shows.
    void start(RunningProgram& program, const std::string& steamId, const std::vector<std::string>& extra);
    static std::string windowOf(RunningProgram& program);

    // Looks every fifth of a second until `done` holds, the program ended or the limit passed.
    bool waitFor(RunningProgram& program, const std::function<bool()>& done, std::chrono::seconds limit);
    std::string report(const RunningProgram& program) const;

    // The widget's place: the main menu's root panel is the whole 16:9 view; its own strip and
    // the sub-screens sit on its bottom edge.
    LayoutRect widget(const char* layout, const std::string& name, bool bottomPlaced = true);
    // A click at the middle of a widget that is no menu button (a list's row, a text field):
    // the window is raised first, so that the other program of the test, mapped over this one,
    // does not take it. The press and release reach the game in order behind the move.
    void click(const RunningProgram& program, const LayoutRect& at);
    // A menu button, clicked once it shows the pointer on it.
    void clickButton(const RunningProgram& program, const LayoutRect& at);
    // xdotool's commands with the program's window focused; whether the chain ran to its end.
    bool keys(const RunningProgram& program, const std::string& what);

    // Whether the main menu shows: the picture is not flat and the "New game" button's caption
    // puts light pixels into its rectangle.
    bool menuShows(const RunningProgram& program);
    // Whether the welcome window of a new world shows.
    bool welcomeShows(const RunningProgram& program);
    // The welcome window's "Close" button: its panel is centred in the view.
    LayoutRect welcomeClose();

    // The main menu shows; New game, the game mode (and the flat ground when `flat`), a name and
    // Create: the program hosts the world and its save file appears in the user's Save folder;
    // the welcome window is closed.
    void createWorld(bool flat = false);
    // createWorld, then until the play state has the player in control (it logs its world with
    // the host's character in it).
    void hostANewWorld(bool flat = false);
    // Alt+F4 ends the program in order.
    void endWithAltF4(RunningProgram& program);

    // Where the log has its `joins`th join; npos when it has fewer.
    size_t joinAt(const std::string& log, int joins) const;
    // Whether the play state of the `joins`th join logs its world with the host's character in it.
    bool playStateUp(int joins);
    // The host's character as the play state of the `joins`th join last logged it.
    std::optional<LoggedPlayer> loggedPlayer(int joins) const;
    // The host's world as the play state of the `joins`th join last logged it.
    std::optional<LoggedWorld> loggedWorld(int joins) const;

    std::filesystem::path savePath() const { return host.saveFolder() / (std::string(worldName) + ".db"); }

    std::filesystem::path layouts;
    std::filesystem::path base;
    RunningProgram host;
    RunningProgram guest;
};
