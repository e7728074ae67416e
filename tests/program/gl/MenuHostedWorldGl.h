#pragma once

// The built program as a player starts it: its main menu, a world made through New game (the
// world the menu makes by default: generated ground, "Creative") or loaded from the load screen,
// the pause menu's Exit back to the menu, Alt+F4; in the world, the view turned with the mouse,
// the inventory, the handbook, the paint tool's colour window and the blueprint library opened
// with the program's own keys. The program hosts the world itself; a test reads the host's world
// in its game log and in the world's save file. Clicks go to the middle of the widgets as the run
// tree's layouts place them.

#include "LayoutPlace.h"
#include "ProcessSupport.h"
#include "ProgramGlSupport.h"

#include "BrasswickPaths.h"
#include "app/settings/WorldSettings.h"
#include "character/Character.h"
#include "character/CharacterSaveData.h"
#include "net/ReplicationTestSupport.h"
#include "objects/database/ItemUuid.h"
#include "objects/database/ShapeManager.h"
#include "objects/geometry/Vec3i.h"
#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/shapes/Shape.h"
#include "parts/ControllerBase.h"
#include "persistence/Database.h"
#include "persistence/DatabaseManager.h"
#include "persistence/SaveFileError.h"
#include "persistence/WorldLock.h"
#include "platform/peer/BitStream.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <LinearMath/btVector3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace menugl {

using namespace std::chrono_literals;

inline constexpr const char* hostSteamId = "76561198000003000";
inline constexpr const char* guestSteamId = "76561198000003001";
// A small window: software rendering draws it in a quarter of the time of 1280 x 720.
inline constexpr int viewWidth = 640;
inline constexpr int viewHeight = 360;
inline constexpr const char* worldName = "Menu World";
inline constexpr const char* joinedLine = "Joined the game as player";

inline int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// Whether the pixel is a menu button's caption: white, or orange while the pointer is on it.
inline bool captionPixel(int r, int g, int b) {
    return r > 200 && ((g > 200 && b > 200) || (g > 100 && g < 160 && b < 60));
}

// The mean of the pixels' brightest colour; 0 for an empty picture.
inline double meanBrightness(const Picture& picture) {
    const size_t pixels = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
    if (pixels == 0 || picture.rgb.size() < pixels * 3) {
        return 0.0;
    }
    double sum = 0.0;
    for (size_t at = 0; at < pixels * 3; at += 3) {
        sum += std::max({static_cast<unsigned char>(picture.rgb[at]),
                         static_cast<unsigned char>(picture.rgb[at + 1]),
                         static_cast<unsigned char>(picture.rgb[at + 2])});
    }
    return sum / static_cast<double>(pixels);
}

// The counts and the bodies' centre of a "World objects" line.
struct LoggedWorld {
    int bodies = 0;
    int parts = 0;
    int joints = 0;
    int characters = 0;
    int lifts = 0;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // The cells of all its blocks (a block laid against one of its own kind joins it).
    int blockCells = 0;
};

// The last "World objects" line of the log from `from` on; none when there is none.
inline std::optional<LoggedWorld> lastLoggedWorld(const std::string& log, size_t from = 0) {
    static const std::regex line(
        R"(World objects: (\d+) bodies, (\d+) parts, (\d+) joints, (\d+) characters, )"
        R"((\d+) lifts; bodies' centre \(([-0-9.]+), ([-0-9.]+), ([-0-9.]+)\); (\d+) block cells)");
    std::optional<LoggedWorld> last;
    if (from >= log.size()) {
        return last;
    }
    for (std::sregex_iterator it(log.begin() + static_cast<std::ptrdiff_t>(from), log.end(), line), end;
         it != end; ++it) {
        last = LoggedWorld{std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3]),
                           std::stoi((*it)[4]), std::stoi((*it)[5]), std::stof((*it)[6]),
                           std::stof((*it)[7]), std::stof((*it)[8]), std::stoi((*it)[9])};
    }
    return last;
}

// Takes a harness world's parts apart as their removal would (they hold each other: a switch its
// output, each part its interactive part), so that the world is freed.
inline void takeApart(GOMBase& registry) {
    BitStream none;
    for (const auto& [id, controller] : registry.getControllers()) {
        controller->deserializeRemove(none);
    }
    for (const auto& [id, part] : registry.getChildShapes()) {
        part->removeController();
        part->deserializeRemove(none);
    }
}

// Writes the harness world's objects into the open save and closes it; then takes it apart.
inline void saveAndTakeApart(DatabaseManager& save, repltest::Host& world) {
    save.addChangedObjects();
    save.update(0.0f, true);
    world.manager.afterCreatesSent();
    world.manager.afterStateUpdatesSent();
    EXPECT_TRUE(save.waitUntilIdle());
    save.closeDatabase();
    EXPECT_EQ(save.getFailedWriteCount(), 0u);
    takeApart(world.registry());
}

// The signed smallest turn from `from` to `to`.
inline float turn(float from, float to) {
    constexpr float twoPi = 6.2831853f;
    float d = std::fmod(to - from, twoPi);
    if (d > twoPi / 2) {
        d -= twoPi;
    } else if (d < -twoPi / 2) {
        d += twoPi;
    }
    return d;
}

// A build preview's colours: green where it fits, red where it is blocked.
inline bool ghostGreen(int r, int g, int b) {
    return g > 185 && g > r + 110 && g > b + 110;
}
inline bool ghostRed(int r, int g, int b) {
    return r > 150 && r > g + 70 && r > b + 70;
}

// Where the host's player stands in a world a test wrote: its capsule's middle on the flat
// ground, whose top is at z = 0. Its record puts it half a unit higher: it lands once the world
// runs.
inline const btVector3 flatStandingAt(16.0f, 16.0f, 0.7f);
inline const btVector3 flatWrittenAt(16.0f, 16.0f, 1.2f);

// What the save file holds once the program has ended: each block's cell count and each part's
// item and axes.
struct SavedPart {
    ItemUuid item{};
    Vec3i size;
    Vec3i xAxis;
    Vec3i zAxis;
    // Where its body stood, and how it was turned.
    btTransform body = btTransform::getIdentity();
};

// One running program with its user folder and the game logs it wrote.
struct RunningProgram {
    std::filesystem::path folder;
    std::string steamId;
    std::set<std::filesystem::path> logsBefore;
    ProgramProcess process;
    std::optional<int> exitStatus;
    bool ended = false;
    std::string window;

    bool hasEnded() {
        if (!ended) {
            ended = ::hasEnded(process, exitStatus);
        }
        return ended;
    }

    // The run tree of this program's own.
    std::filesystem::path game() const { return folder / "game"; }
    std::string gameLog() const { return newGameLogs(game() / "Logs", logsBefore); }

    std::filesystem::path saveFolder() const {
        return folder / "data" / "Pellagrin" / "Brasswick" / "User" / ("User_" + steamId) / "Save";
    }
};

class MenuHostedWorldGl : public ::testing::Test {
protected:
    void SetUp() override {
        layouts = std::filesystem::path(BRASSWICK_RUN_DIR) / "Data" / "Gui" / "Layouts";
        // One folder per test process: runs of this test from other builds at the same time
        // keep their own settings, caches and worlds.
        base = testFolder("main-menu-gl");
    }
    void TearDown() override {
        for (RunningProgram* program : {&host, &guest}) {
            if (program->process.pid > 0 && !program->hasEnded()) {
                kill(program->process.pid, SIGKILL);
                waitForExit(program->process, 10s);
            }
            if (!program->folder.empty()) {
                publishTextureCache(program->game());
            }
        }
        if (!HasFailure()) {
            std::filesystem::remove_all(base);
        }
    }

    void start(RunningProgram& program, const std::string& steamId, const std::vector<std::string>& extra) {
        program.folder = base / steamId;
        program.steamId = steamId;
        std::filesystem::create_directories(program.folder);
        waitForTheNextSecond();
        makeRunTree(program.game());
        program.logsBefore = listing(program.game() / "Logs");
        std::vector<std::string> arguments{"-w", "-x", std::to_string(viewWidth), "-y",
                                           std::to_string(viewHeight)};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        program.process = startProgram(BRASSWICK_PROGRAM, arguments, program.game() / "Bin",
                                       programEnvironment(program.folder, steamId), program.folder);
        ASSERT_GT(program.process.pid, 0);
        ASSERT_TRUE(waitFor(
            program, [&] { return !(program.window = windowOf(program)).empty(); }, 60s))
            << report(program);
    }

    static std::string windowOf(RunningProgram& program) {
        std::istringstream ids(commandOutput("timeout 10 xdotool search --all --onlyvisible --pid " +
                                             std::to_string(program.process.pid) + " 2>/dev/null"));
        std::string id;
        ids >> id;
        return id;
    }

    // Looks every fifth of a second until `done` holds, the program ended or the limit passed.
    bool waitFor(RunningProgram& program, const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (done()) {
                return true;
            }
            if (program.hasEnded() || std::chrono::steady_clock::now() > deadline) {
                return done();
            }
            std::this_thread::sleep_for(200ms);
        }
    }

    // The real time one frame of the program took, as its log's last frame line tells ("Frames:
    // 6.2 a second, world 0.31 of real time"); a second while the log has none. The waits that
    // must span a few of the program's frames are sized by it: a slower machine makes them
    // longer, never shorter than they were.
    static std::chrono::milliseconds frameTime(const RunningProgram& program) {
        return loggedFrameTime(program.gameLog());
    }
    // How long the log may take to name a change of the host's place or view: the play state
    // names it at the end of the frame that completes each second of frame time.
    static std::chrono::milliseconds summaryTime(const RunningProgram& program) {
        return 1000ms + 2 * frameTime(program);
    }
    // Until the program has drawn whole frames since now: two more of the log's frame lines (the
    // frames of the span between them all began after the first). A log with no frame lines
    // yet has the span of three frames of a second waited.
    bool framesDrawn(RunningProgram& program) {
        const std::string log = program.gameLog();
        if (log.find("Frames: ") == std::string::npos) {
            std::this_thread::sleep_for(3 * frameTime(program));
            return !program.hasEnded();
        }
        const int before = countOf(log, "Frames: ");
        return waitFor(
            program, [&] { return countOf(program.gameLog(), "Frames: ") >= before + 2; }, 120s);
    }

    // A button or key held down across a few of the program's frames (by its log's frame
    // rate), then let go: a press and release that came in one frame could be lost.
    void pressAcrossFrames(RunningProgram& program, const std::string& down, const std::string& up) {
        keys(program, down);
        std::this_thread::sleep_for(std::max(std::chrono::milliseconds(300), 3 * frameTime(program)));
        keys(program, up);
    }

    std::string report(const RunningProgram& program) const {
        const std::string log = program.gameLog();
        return "game log:\n" + log + "\nthe log's last frame line: " + lastFrameLine(log) +
               "\nstandard error:\n" + fileText(program.folder / "stderr.txt") + "\nthe program's window " +
               program.window + "; the X focus on " +
               commandOutput("timeout 10 xdotool getwindowfocus 2>&1") + inputTrouble + stacks(program);
    }
    // Where the running program's main thread stands, when a debugger is at hand: a program that
    // stopped answering shows where it waits.
    static std::string stacks(const RunningProgram& program) {
        if (program.process.pid <= 0 || ::kill(program.process.pid, 0) != 0 ||
            commandOutput("command -v gdb 2>/dev/null").empty()) {
            return {};
        }
        return "\nthe program's main thread:\n" +
               commandOutput(
                   "timeout 60 gdb -p " + std::to_string(program.process.pid) +
                   " -batch -nx -ex 'thread apply 1 bt 30' 2>/dev/null | grep -E '^#' | cut -c1-200");
    }

    // The widget's place: the main menu's root panel is the whole 16:9 view; its own strip and
    // the sub-screens sit on its bottom edge.
    LayoutRect widget(const char* layout, const std::string& name, bool bottomPlaced = true) {
        const LayoutRect view{0, 0, viewWidth, viewHeight};
        const std::optional<LayoutRect> rect = layoutWidgetRect(layouts / layout, name, view, bottomPlaced);
        EXPECT_TRUE(rect.has_value()) << name << " in " << layout;
        return rect.value_or(LayoutRect{});
    }

    // A click at the middle of a widget that is no menu button (a list's row, a text field):
    // the window is raised first, so that the other program of the test, mapped over this one,
    // does not take it. The press and release reach the game in order behind the move.
    void click(const RunningProgram& program, const LayoutRect& at) {
        commandOutput("timeout 20 xdotool windowraise " + program.window + " mousemove --window " +
                      program.window + " " + std::to_string(at.centreX()) + " " +
                      std::to_string(at.centreY()) + " mousedown 1 mouseup 1 2>/dev/null");
    }
    // A menu button, clicked once it shows the pointer on it.
    void clickButton(const RunningProgram& program, const LayoutRect& at) {
        clickMenuButton(program.window, at);
    }

    // xdotool's commands with the program's window focused; whether the chain ran to its end.
    bool keys(const RunningProgram& program, const std::string& what) {
        const std::string out = commandOutput("timeout 20 xdotool windowfocus --sync " + program.window +
                                              " " + what + " 2>&1; echo \"[xdotool exit $?]\"");
        const bool ran = out.find("[xdotool exit 0]") != std::string::npos;
        if (!ran) {
            inputTrouble += "xdotool " + what + ": " + out;
        }
        return ran;
    }
    // Whether the picture shows the pointer of the game's windows with its tip at (x, y): the white
    // of its arrow (about 80 pixels) fills the box below and right of the tip. Only over a place
    // with no white of its own.
    static bool pointerShownAt(const Picture& picture, int x, int y) {
        return picture.countIn(x, y, 12, 20, [](int r, int g, int b) {
            return std::min({r, g, b}) > 220;
        }) > 30;
    }
    // Moves the pointer onto (x, y), a place of an open window with no white, until the window's
    // pointer shows there; whether it did. The game lets the pointer go from the view a frame
    // after a window opens: a move before that turns the view's pointer, which then comes back
    // elsewhere, and the move is made again.
    bool placePointer(RunningProgram& program, int x, int y) {
        const auto shown = [&] { return pointerShownAt(Picture::capture(program.window), x, y); };
        for (int attempt = 0; attempt < 10 && !shown(); ++attempt) {
            keys(program, "mousemove --window " + program.window + " " + std::to_string(x + 30) + " " +
                              std::to_string(y + 30) + " mousemove --window " + program.window + " " +
                              std::to_string(x) + " " + std::to_string(y));
            waitFor(program, shown, 10s);
        }
        return shown();
    }

    // The picture kept in the test's folder, which a failed run leaves behind.
    void keep(const std::string& name, const Picture& picture) const {
        std::ofstream(base / (name + ".ppm"), std::ios::binary)
            << "P6\n"
            << picture.width << " " << picture.height << "\n255\n"
            << picture.rgb;
    }
    void keep(const std::string& name) const { keep(name, Picture::capture(host.window)); }

    // The xdotool chains that did not run to their end, for the report.
    std::string inputTrouble;

    // Taps the key until the log names the windows open so. A tap is made again only when the log
    // shows that something other than the windows it is for held it (a window opened meanwhile,
    // or the keyboard focus away from the program's window), once that has let go; three taps at
    // most. A tap lost otherwise is the game's fault: no more taps, and the report says so.
    bool pressUntilOpen(const std::string& key, const std::string& names) {
        const auto open = [&] { return openWindows(1) == names; };
        // A tap that is to close every window is for the windows open now.
        const std::string meantFor = names == "none" ? openWindows(1) : names;
        std::string held;
        for (int press = 0; press < 3 && !open(); ++press) {
            const size_t from = host.gameLog().size();
            keys(host, "keydown " + key + " sleep 0.2 keyup " + key);
            if (waitFor(host, open, 60s) || !heldByAWindow(1, from, held, meantFor)) {
                break;
            }
        }
        if (!open()) {
            inputTrouble += "\nthe tap of " + key + " did not leave \"" + names +
                            "\" open; what held it: \"" + held + "\"\n";
        }
        return open();
    }
    // The rest of the log's last seat line ("Seat: the player ...") if it came after the log's
    // length `from`; "" otherwise.
    std::string seatLineSince(size_t from) const {
        static constexpr std::string_view line = "Seat: the player ";
        const std::string log = host.gameLog();
        const size_t at = log.rfind(line);
        if (at == std::string::npos || at < from) {
            return {};
        }
        const size_t rest = at + line.size();
        return log.substr(rest, log.find('\n', rest) - rest);
    }
    // E tapped once, and again only when the log (of the join `lookingJoins`) shows a window or
    // a lost focus held the tap, until the log has a new seat line; whether it says the player
    // sits on it (`seated`) or stands. What went wrong is in the report.
    bool tapUse(bool seated) {
        const std::string wanted = seated ? "sits on it" : "stands";
        bool taken = false;
        std::string held;
        for (int press = 0; press < 3 && !taken; ++press) {
            const size_t from = host.gameLog().size();
            keys(host, "keydown e sleep 0.2 keyup e");
            taken = waitFor(
                host, [&] { return !seatLineSince(from).empty(); }, 60s);
            if (!taken && !heldByAWindow(lookingJoins, from, held)) {
                break;
            }
            if (taken && seatLineSince(from).rfind(wanted, 0) != 0) {
                inputTrouble += "\nthe tap of e logged \"Seat: the player " + seatLineSince(from) + "\"\n";
                return false;
            }
        }
        if (!taken) {
            inputTrouble += "\nthe game did not take the tap of e; what held it: \"" + held + "\"\n";
        }
        return taken;
    }
    // The rest of the log's last line that holds `start`, from there on; "" when none does.
    std::string lastLogged(const RunningProgram& program, std::string_view start) const {
        const std::string log = program.gameLog();
        const size_t at = log.rfind(start);
        if (at == std::string::npos) {
            return {};
        }
        const size_t from = at + start.size();
        return log.substr(from, log.find('\n', from) - from);
    }
    // The screen the main menu's log last named open over its buttons.
    std::string menuScreen(const RunningProgram& program) const {
        return lastLogged(program, "Menu screen open: ");
    }
    // Whether the log shows the program's window without the keyboard focus at any time from the
    // log's length `from` on (the last focus line before then included).
    static bool focusAwaySince(const std::string& log, size_t from) {
        static constexpr std::string_view away = "Window: the keyboard focus left it";
        static constexpr std::string_view back = "Window: it has the keyboard focus";
        const size_t before = std::min(from, log.size());
        const size_t lastAway = log.rfind(away, before);
        const size_t lastBack = log.rfind(back, before);
        const bool awayThen =
            lastAway != std::string::npos && (lastBack == std::string::npos || lastAway > lastBack);
        return awayThen || log.find(away, before) != std::string::npos;
    }
    void moveTo(int x, int y) {
        keys(host, "mousemove --window " + host.window + " " + std::to_string(x) + " " + std::to_string(y));
    }
    // The window's picture once those in a row have agreed within the box (fewer than `tolerance`
    // pixels differ) for a while, or the last one after half a minute (where the world behind
    // the box sways).
    Picture steadyIn(const LayoutRect& box, int tolerance = 5) {
        Picture previous;
        Picture picture;
        std::optional<std::chrono::steady_clock::time_point> since;
        waitFor(
            host,
            [&] {
                picture = Picture::capture(host.window);
                const int changed = previous.changedPixels(picture, box.left, box.top, box.width, box.height);
                previous = picture;
                return agreedLongEnough(changed >= 0 && changed < tolerance, since);
            },
            30s);
        return picture;
    }
    // Whether pictures taken one after another have agreed (`same`: the latest with the one
    // before) since `since` over the span of a still picture (SteadyPictures): two alike
    // pictures taken a moment apart may both show one old frame of a program that draws slowly.
    bool agreedLongEnough(bool same, std::optional<std::chrono::steady_clock::time_point>& since) const {
        return agreedLongEnough(same, since, host);
    }
    // The same for the pictures of `program`'s window.
    static bool agreedLongEnough(bool same, std::optional<std::chrono::steady_clock::time_point>& since,
                                 const RunningProgram& program) {
        return agreedFor(same, since, SteadyPictures::spanFor(program.gameLog()));
    }
    // Waits until the box of the window's picture differs from `before` in more than `pixels`
    // pixels; the picture is kept as the state's.
    bool changesIn(const Picture& before, const LayoutRect& box, int pixels, std::string& seen) {
        Picture now;
        int changed = 0;
        const bool shown = waitFor(
            host,
            [&] {
                now = Picture::capture(host.window);
                changed = before.changedPixels(now, box.left, box.top, box.width, box.height);
                return changed > pixels;
            },
            120s);
        keep("state", now);
        keep("before", before);
        seen = std::to_string(changed) + " of " + std::to_string(box.width * box.height) +
               " pixels changed (pictures kept as state.ppm and before.ppm)";
        return shown;
    }
    // Waits until the box of the window's picture is as in `before` again (fewer than five pixels
    // differ).
    bool backIn(const Picture& before, const LayoutRect& box) {
        return waitFor(
            host,
            [&] {
                const int changed = before.changedPixels(Picture::capture(host.window), box.left, box.top,
                                                         box.width, box.height);
                return changed >= 0 && changed < 5;
            },
            120s);
    }

    // Rows above the first-person arms and the held item, which idle.
    static int armsTop() { return viewHeight * 5 / 8; }
    // How many pixels of the middle half of the columns above the arms, where a build preview
    // stands under the cross, pass the test.
    static int above(const Picture& picture, const std::function<bool(int, int, int)>& test) {
        return picture.countIn(viewWidth / 4, 0, viewWidth / 2, armsTop(), test);
    }
    // How many pixels above the arms differ clearly between two pictures.
    static int changed(const Picture& a, const Picture& b) {
        return std::max(0, a.changedPixels(b, 0, 0, viewWidth, armsTop()));
    }
    // The window's picture once those taken a little apart have agreed above the arms for a while.
    bool steadyView(Picture& picture);
    // The window set to that size at the screen's top left (where every size the tests use lies
    // on the screen whole), until the game log names the size taken (the window system may put
    // the request after a frame); whether it was.
    bool resizeTo(int width, int height) {
        const std::string line = "Window: resized to " + std::to_string(width) + "x" + std::to_string(height);
        const int before = countOf(host.gameLog(), line);
        keys(host, "windowmove " + host.window + " 0 0 windowsize " + host.window + " " +
                       std::to_string(width) + " " + std::to_string(height));
        return waitFor(
            host, [&] { return countOf(host.gameLog(), line) > before; }, 60s);
    }
    // Whether the picture shows a build preview that fits where `before` had none: green above
    // the arms, and no more red.
    static bool fittingPreviewOver(const Picture& before, const Picture& picture) {
        return above(picture, ghostGreen) > above(before, ghostGreen) + 150 &&
               above(picture, ghostRed) < above(before, ghostRed) + 50;
    }
    // Waits until the steady view shows such a preview; `preview` is the last picture taken.
    bool previewShownOver(const Picture& before, Picture& preview, std::chrono::seconds limit = 180s) {
        return waitFor(
            host,
            [&] {
                steadyView(preview);
                return fittingPreviewOver(before, preview);
            },
            limit);
    }
    // The view turned by the mouse, once the game log has the view turned, and the picture shows
    // the turn and holds still again.
    bool turnView(int right, int down);
    // Until the log's world holds that many bodies, parts and lifts (-1: any).
    bool worldHolds(int bodies, int parts, int lifts = -1);
    std::string worldText() const;
    // A new world hosted through the menu, nothing built in it, and the view turned down at the
    // ground ahead: `empty` is its picture.
    void lookDownInANewWorld(Picture& empty) {
        ASSERT_NO_FATAL_FAILURE(hostANewWorld());
        ASSERT_TRUE(worldHolds(0, 0, 0)) << report(host);
        ASSERT_TRUE(turnView(0, 400)) << report(host);
        ASSERT_TRUE(steadyView(empty));
    }
    // Key 3 takes the wooden block, until its preview shows green above the arms where `empty`
    // (the same view before) had none; `preview` is the view once it holds still.
    void showTheBlockPreview(const Picture& empty, Picture& preview) {
        EXPECT_TRUE(keys(host, "key 3"));
        ASSERT_TRUE(waitFor(
            host,
            [&] {
                return above(preview = Picture::capture(host.window), ghostGreen) >
                       above(empty, ghostGreen) + 150;
            },
            180s))
            << above(preview, ghostGreen) << " green pixels, " << above(empty, ghostGreen) << " before\n"
            << report(host);
        ASSERT_TRUE(steadyView(preview)) << report(host);
    }
    // The pictures taken while a lift is placed in a new world and a block aimed at its platform.
    struct LiftAimed {
        Picture empty;
        Picture ghost;
        Picture lift;
        Picture onTop;
    };
    // In a new world looked down at the ground, key 9 takes the lift, whose ghost shows where the
    // view meets the ground; the left button held until the host has the lift places it there
    // (the lift goes down with the press). Key 3 then takes the wooden block, and the view is
    // raised in steps until the block's preview shows green on the platform's top, which stands
    // above the ground that was aimed at.
    void aimABlockAtANewLift(LiftAimed& seen);
    // The parts of the saved world, read as the game loads it.
    std::vector<SavedPart> savedParts();

    // I opens the inventory; `unhovered` is its picture with the pointer on the information
    // panel's empty lower part, out of the grids.
    void openTheInventory(Picture& unhovered);
    // The cell of the inventory's tool row, and of the item grid, row by row (cells of 90 and 98
    // reference pixels in a 1080-line view).
    LayoutRect inventoryToolCell(int index) {
        const LayoutRect tools = widget("Inventory.layout", "ToolGrid");
        const int cell = viewHeight * 90 / 1080;
        return LayoutRect{tools.left + index * cell, tools.top, cell, cell};
    }
    LayoutRect inventoryItemCell(int index) {
        // The grid's skin keeps 16 pixels on its right for the scroll bar.
        const LayoutRect items = widget("Inventory.layout", "ItemGrid");
        const int cell = viewHeight * 98 / 1080;
        const int columns = std::max(1, (items.width - 16) / cell);
        return LayoutRect{items.left + index % columns * cell, items.top + index / columns * cell, cell,
                          cell};
    }
    // The pointer rests on the cell until the information panel shows its item (it differs from
    // `unhovered`): its turning preview, or (without `preview`) its name.
    void showTheInformationOf(const LayoutRect& cell, const Picture& unhovered, bool preview = true);
    // The pointer back on the information panel's empty part until the panel's name and preview
    // are gone again.
    void clearTheInformation(const Picture& unhovered);
    // An item pressed and carried in steps from one place of the open inventory to another, the
    // button then let go or (without `letGo`) still held.
    void dragInTheInventory(int fromX, int fromY, int toX, int toY, bool letGo);

    // The handbook's book of 1400 x 800 reference pixels, centred in the view; `x`, `y`, `width`
    // and `height` are reference pixels within it.
    static LayoutRect inTheHandbook(int x, int y, int width, int height) {
        const float scale = viewHeight / 1080.0f;
        const int panelLeft = (viewWidth - static_cast<int>(1400 * scale)) / 2;
        const int panelTop = (viewHeight - static_cast<int>(800 * scale)) / 2;
        return LayoutRect{panelLeft + static_cast<int>(x * scale), panelTop + static_cast<int>(y * scale),
                          static_cast<int>(width * scale), static_cast<int>(height * scale)};
    }
    // Its tabs, 100 apart from 40 along its top edge.
    static LayoutRect handbookTab(int index) { return inTheHandbook(40 + 100 * index, 10, 88, 64); }
    // The hover text's panel, 48 high, stands one and a half of its heights above the book.
    static LayoutRect handbookHoverText() {
        const LayoutRect book = inTheHandbook(0, 0, 1400, 800);
        const int height = viewHeight * 48 / 1080;
        return LayoutRect{book.left, book.top - height * 3 / 2, book.width, height};
    }
    // H opens the handbook; `unhovered` is its picture with the pointer on the page's empty lower
    // left.
    void openTheHandbook(Picture& unhovered);
    // The pointer on the tab until its hover text shows above the book.
    void showTheHoverTextOf(int tab, const Picture& unhovered);
    // The pointer back on the page's empty lower left until the hover text has gone.
    void clearTheHoverText(const Picture& unhovered);

    // The quickbar slot's key (1 to 0) tapped until the log has the slot in hand (again only when
    // the log shows that a window or the focus held the tap), then the slot shows itself
    // selected; whether it did.
    bool selectSlot(int slot);
    // The paint tool's quickbar slot selected, Q opens its colour window.
    void openThePaintColours(int slot);
    // Key 9 takes the lift tool, whose ghost then shows on the ground aimed at; held left button
    // places the lift; E on it opens the blueprint library (the lift carries nothing), and the
    // pointer on its "Build" button shows the button's hover text beside the pointer.
    void hoverTheLibrarysBuildButton();

    // Alt+F4 ends the program with status 0, no crash report in its Logs, no exception and no
    // sanitizer's report on its standard error, and the world's file unlocked.
    void endInOrder();

    // Whether the main menu shows: the picture is not flat and the "New game" button's caption
    // puts light pixels into its rectangle.
    bool menuShows(const RunningProgram& program) {
        const Picture picture = Picture::capture(program.window);
        if (picture.width != viewWidth || picture.height != viewHeight || picture.flat()) {
            return false;
        }
        const LayoutRect button = widget("MainMenu.layout", "NewGame");
        const int light = picture.countIn(button.left, button.top, button.width, button.height,
                                          [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; });
        return light > 20 && brassPixels(program.window) < viewWidth * viewHeight / 50;
    }

    // Whether the welcome window of a new world shows: its "Close" caption puts light pixels into
    // the button, its title and lines into their rows, and the dark panel fills the band between
    // the text and the button. (In the test's small window the caption is ten pixels high: about
    // twenty of its pixels are light, more or fewer with the world behind the panel.) The picture
    // looked at goes to `seen`.
    bool welcomeShows(const RunningProgram& program, Picture* seen = nullptr) {
        const Picture picture = Picture::capture(program.window);
        if (seen != nullptr) {
            *seen = picture;
        }
        if (picture.width != viewWidth || picture.height != viewHeight) {
            return false;
        }
        const LayoutRect button = welcomeWidget("Close");
        const LayoutRect text = welcomeWidget("Line2");
        const auto count = [&](const LayoutRect& rect, const std::function<bool(int, int, int)>& test) {
            return picture.countIn(rect.left, rect.top, rect.width, rect.height, test);
        };
        const int below = text.top + text.height + 1;
        const LayoutRect band{button.left, below, button.width, button.top - 1 - below};
        const int light = count(button, captionPixel);
        const int dark = count(band, [](int r, int g, int b) { return std::max({r, g, b}) < 90; });
        for (const char* row : {"Title", "Line1", "Line2"}) {
            if (count(welcomeWidget(row), captionPixel) <= 10) {
                return false;
            }
        }
        return light > 10 && band.height > 0 && dark * 10 > band.width * band.height * 9;
    }
    // A widget of the welcome window: its panel is centred in the view.
    LayoutRect welcomeWidget(const std::string& name) {
        const LayoutRect panel = widget("WelcomeMessage.layout", "MainPanel", false);
        const LayoutRect centred{(viewWidth - panel.width) / 2, (viewHeight - panel.height) / 2, viewWidth,
                                 viewHeight};
        const std::optional<LayoutRect> rect =
            layoutWidgetRect(layouts / "WelcomeMessage.layout", name, centred, false);
        EXPECT_TRUE(rect.has_value()) << name;
        return rect.value_or(LayoutRect{});
    }
    LayoutRect welcomeClose() { return welcomeWidget("Close"); }

    // Whether the pause menu shows: its "Exit" caption puts its pixels into the button, and its
    // veil darkens the view from the `unveiled` mean brightness.
    bool pauseMenuShows(double unveiled) {
        const Picture picture = Picture::capture(host.window);
        if (picture.width != viewWidth || picture.height != viewHeight) {
            return false;
        }
        const LayoutRect button = widget("InGameMainMenu.layout", "Exit", false);
        const int light = picture.countIn(button.left, button.top, button.width, button.height, captionPixel);
        return light > 20 && meanBrightness(picture) < unveiled * 0.7;
    }

    // Whether the log has had no new line of the host's place for that long, and for longer
    // than the log may take to name a change of it (a second of frame time and a frame, on a
    // machine that draws slowly more than `quiet`), within five minutes.
    bool stillFor(std::chrono::milliseconds quiet) {
        int lines = -1;
        auto since = std::chrono::steady_clock::now();
        return waitFor(
            host,
            [&] {
                const int now = countOf(host.gameLog(), "Player at");
                if (now != lines) {
                    lines = now;
                    since = std::chrono::steady_clock::now();
                }
                return std::chrono::steady_clock::now() - since >= std::max(quiet, summaryTime(host) + 500ms);
            },
            300s);
    }
    // The view turned with the mouse until the log of the `lookingJoins`th join has the host
    // looking at the point (within two thousandths of a radian on each axis) from its eye as
    // it stands at `standing` (the capsule's middle).
    void lookAt(const btVector3& point);
    // The yaw and pitch of the view from the eye of the player standing at `standing` to the
    // point (the eye moves with the view: a few steps find it).
    void viewAnglesTo(const btVector3& point, float& yaw, float& pitch) const;
    // Where the standing player's aim starts for a view direction: its eye, or zoomed out
    // (`shoulder` 0.375) that far right of the eye, on the line along which the camera behind
    // looks.
    btVector3 eye(float yaw, float pitch) const {
        const btVector3 d = direction(yaw, pitch);
        return standing + btVector3(0.0f, 0.0f, 0.575f) - 0.25f * d +
               shoulder * btVector3(std::cos(yaw), std::sin(yaw), 0.0f);
    }
    static btVector3 direction(float yaw, float pitch) {
        return btVector3(-std::sin(yaw) * std::cos(pitch), std::cos(yaw) * std::cos(pitch), std::sin(pitch));
    }
    // Where the host's character stands (its capsule's middle) for lookAt, and the join whose
    // log lines it reads.
    btVector3 standing{0.0f, 0.0f, 0.0f};
    float shoulder = 0.0f;
    int lookingJoins = 1;

    void createWorld(bool flat = false);
    // The program started on the world file already in the user's Save folder (one the test
    // wrote), loaded from the load screen until the play state has the player in control.
    void hostTheSavedWorld();
    // createWorld, then until the play state has the player in control (it logs its world with
    // the host's character in it).
    void hostANewWorld(bool flat = false);
    void exitToTheMenu(int exits);
    void loadTheWorldAgain(int joins);
    void endWithAltF4(RunningProgram& program);
    std::optional<CharacterSaveData> hostsPlayerRecord();
    // Writes a flat world into the host's Save folder as the host's save writes it: each part on a
    // wooden block four cells high, the part's middle at its place.
    void writePartsOnBlocks(const std::vector<std::pair<ItemUuid, btVector3>>& parts);
    // Writes a flat world into the host's Save folder as the host's save writes it, holding what
    // `fill` puts into the registry of the game's part database.
    void writeFlatWorld(const std::function<void(GOMBase&)>& fill);
    // Writes the player's record into the world's file, as the host's save writes it.
    void writePlayerRecord(const CharacterSaveData& record);
    // The host's record for such a world: at `flatWrittenAt`, the view aimed at the point, the
    // default quickbar.
    CharacterSaveData recordAimedAt(const btVector3& point) const;
    // Whether the host's player has landed where it stands (`standing`) and the world holds that
    // many bodies and parts, within a minute.
    bool preparedWorldIn(int bodies, int parts) {
        return waitFor(
            host,
            [&] {
                const std::optional<LoggedPlayer> player = loggedPlayer(1);
                const std::optional<LoggedWorld> world = loggedWorld(1);
                return player && player->z < standing.z() + 0.05f && world && world->bodies == bodies &&
                       world->parts == parts;
            },
            180s);
    }
    // The world's file opened as the game opens it; a failure when it cannot be.
    bool openSave(Database& database);
    // The world's file opened by the host's save manager, whose registry it fills.
    bool openWorld(DatabaseManager& save);
    size_t joinAt(const std::string& log, int joins) const;
    bool playStateUp(int joins);
    std::optional<LoggedPlayer> loggedPlayer(int joins) const;
    // The windows open as the game log of the `joins`th join last named them ("none" when all
    // closed; "" before it named any).
    std::string openWindows(int joins) const;
    // The windows other than `besides` that the game log of the `joins`th join shows open at any
    // time from the log's length `from` on: those open then and those opened since, each once
    // ("" when none was).
    std::string windowsOpenSince(int joins, size_t from, std::string_view besides = {}) const;
    // Whether a press the game did not take, made when the log had the length `from`, is to be
    // made again: the log of the `joins`th join shows a window other than `besides` open since,
    // which held it (`held` names them), and all such have closed within half a minute. A press
    // lost with no window open is the game's fault, never made again.
    bool heldByAWindow(int joins, size_t from, std::string& held, std::string_view besides = {});
    std::optional<LoggedWorld> loggedWorld(int joins) const;
    std::filesystem::path savePath() const { return host.saveFolder() / (std::string(worldName) + ".db"); }

    std::filesystem::path layouts;
    std::filesystem::path base;
    // The pictures in which createWorld saw the welcome window, and then saw it gone.
    Picture welcomeShown;
    Picture welcomeGone;
    RunningProgram host;
    RunningProgram guest;
};

// The main menu shows; New game, the game mode (and the flat ground when `flat`), a name and
// Create: the program hosts the world and its save file appears in the user's Save folder.
inline void MenuHostedWorldGl::createWorld(bool flat) {
    ASSERT_NO_FATAL_FAILURE(start(host, hostSteamId, {}));
    ASSERT_TRUE(waitFor(
        host, [&] { return menuShows(host); }, 180s))
        << report(host);
    const Picture menu = Picture::capture(host.window);
    EXPECT_FALSE(menu.flat());

    // Each click is made once: the main menu holds no window that could take it first, and a
    // click the menu loses is the game's fault. "New game" opens its screen (the log names it;
    // the button toggles, so a click made again would close it); the mode, the terrain and the
    // name only choose; "Create" hosts the world.
    ASSERT_TRUE(waitFor(
        host, [&] { return menuScreen(host) == "none"; }, 120s))
        << report(host);
    clickButton(host, widget("MainMenu.layout", "NewGame"));
    ASSERT_TRUE(waitFor(
        host, [&] { return menuScreen(host) == "new game"; }, 120s))
        << "the menu did not take the click on \"New game\"\n"
        << report(host);
    const auto joined = [&] { return countOf(host.gameLog(), joinedLine) == 1; };
    clickButton(host, widget("NewGameMenu.layout", "Creative"));
    if (flat) {
        clickButton(host, widget("NewGameMenu.layout", "Flat"));
    }
    click(host, widget("NewGameMenu.layout", "Name"));
    keys(host, std::string("key --repeat 40 --delay 20 BackSpace type --delay 50 '") + worldName + "'");
    clickButton(host, widget("NewGameMenu.layout", "Create"));
    ASSERT_TRUE(waitFor(host, joined, 120s)) << report(host);
    EXPECT_TRUE(std::filesystem::is_regular_file(savePath())) << savePath();

    // A new world greets the player once; only the welcome window's button closes it (Escape
    // leaves it open). Whether it is open is read from the game log, which names the windows
    // open whenever they change: the picture cannot tell a window that closed from a button
    // drawn pressed or lit.
    if (!waitFor(
            host, [&] { return welcomeShows(host, &welcomeShown) && openWindows(1) == "welcome"; }, 120s)) {
        keep("welcome");
        FAIL() << "the log names the windows open \"" << openWindows(1)
               << "\"; the picture, kept as welcome.ppm, shows no welcome window\n"
               << report(host);
    }
    // The pointer stays on the button: moved once the window has closed, it would turn the view.
    // A click is made again only while the window is open and its button shows the pointer on
    // it: a click after the window closed would reach the game and use the item in hand (the
    // handbook, whose window then keeps the keys and the mouse).
    const LayoutRect close = welcomeClose();
    const auto hovered = [&] {
        return Picture::capture(host.window)
                   .countIn(close.left, close.top, close.width, close.height, hoveredCaption) > 10;
    };
    const auto closed = [&] { return openWindows(1) == "none"; };
    for (int attempt = 0; attempt < 3 && !closed(); ++attempt) {
        if (attempt > 0 && !waitFor(host, hovered, 30s)) {
            break;
        }
        if (!closed()) {
            clickButton(host, close);
        }
        waitFor(host, closed, 60s);
    }
    ASSERT_TRUE(closed()) << report(host);
    EXPECT_TRUE(waitFor(
        host, [&] { return !welcomeShows(host, &welcomeGone); }, 120s))
        << report(host);
}

// Alt+F4 ends the program in order.
inline void MenuHostedWorldGl::endWithAltF4(RunningProgram& program) {
    keys(program, "key alt+F4");
    ASSERT_TRUE(waitFor(
        program, [&] { return program.hasEnded(); }, 180s))
        << report(program);
    EXPECT_EQ(program.exitStatus, 0) << report(program);
}

// The pause menu's Exit leaves the game (the log's `exits`th "Left the game.") and the main
// menu shows again.
inline void MenuHostedWorldGl::exitToTheMenu(int exits) {
    // Escape is held until the pause menu shows: the in-game menu acts on the key's state at the
    // frame's end, and a click before it shows would be lost. A press or click the game did not
    // take is made again only when the game log shows another window open that held it (Escape
    // closes that window first); with none, the game lost the player's input, which fails.
    const double unveiled = meanBrightness(Picture::capture(host.window));
    bool shown = false;
    std::string held;
    for (int press = 0; press < 3 && !shown; ++press) {
        const size_t from = host.gameLog().size();
        keys(host, "keydown Escape");
        shown = waitFor(
            host, [&] { return pauseMenuShows(unveiled); }, 60s);
        keys(host, "keyup Escape");
        if (!shown && !heldByAWindow(exits, from, held, "pause menu")) {
            break;
        }
    }
    ASSERT_TRUE(shown) << "windows open since the last press: \"" << held << "\"\n" << report(host);
    const auto left = [&] { return countOf(host.gameLog(), "Left the game.") == exits; };
    bool exited = false;
    for (int click = 0; click < 3 && !exited; ++click) {
        const size_t from = host.gameLog().size();
        clickButton(host, widget("InGameMainMenu.layout", "Exit", false));
        exited = waitFor(host, left, 60s);
        if (!exited && !heldByAWindow(exits, from, held, "pause menu")) {
            break;
        }
    }
    ASSERT_TRUE(exited) << "windows open since the last click: \"" << held << "\"\n" << report(host);
    ASSERT_TRUE(waitFor(
        host, [&] { return menuShows(host); }, 120s))
        << report(host);
}

// Load game lists the world first (the newest save): its row chosen, then Load, until the log
// has its `joins`th join. Each click is made once and seen taken in the log: the load screen
// named open (its button toggles), the world chosen, the world joined; a click the menu loses
// is the game's fault.
inline void MenuHostedWorldGl::loadTheWorldAgain(int joins) {
    const LayoutRect list = widget("LoadGameMenu.layout", "SavedGames");
    const int rowHeight = static_cast<int>(static_cast<float>(viewHeight) / 1080.0f * 45.0f);
    const auto joinedAgain = [&] { return countOf(host.gameLog(), joinedLine) == joins; };
    ASSERT_TRUE(waitFor(
        host, [&] { return menuScreen(host) == "none" && menuShows(host); }, 120s))
        << report(host);
    const Picture menu = Picture::capture(host.window);
    clickButton(host, widget("MainMenu.layout", "LoadGame"));
    ASSERT_TRUE(waitFor(
        host, [&] { return menuScreen(host) == "load game"; }, 120s))
        << "the menu did not take the click on \"Load game\"\n"
        << report(host);
    const std::string chosen = std::string("World chosen on the load screen: ") + worldName;
    const int chosenBefore = countOf(host.gameLog(), chosen);
    // The load screen shows when the list's rows have drawn over the menu.
    waitFor(
        host,
        [&] {
            return menu.changedPixels(Picture::capture(host.window), list.left, list.top, list.width,
                                      list.height) > 200;
        },
        60s);
    click(host, LayoutRect{list.left, list.top, list.width / 2, rowHeight});
    ASSERT_TRUE(waitFor(
        host, [&] { return countOf(host.gameLog(), chosen) > chosenBefore; }, 120s))
        << "the load screen did not take the click on the world's row\n"
        << report(host);
    clickButton(host, widget("LoadGameMenu.layout", "Load"));
    ASSERT_TRUE(waitFor(host, joinedAgain, 120s)) << report(host);
}

// Where the log has its `joins`th join; npos when it has fewer.
inline size_t MenuHostedWorldGl::joinAt(const std::string& log, int joins) const {
    size_t join = std::string::npos;
    for (int n = 0; n < joins; ++n) {
        join = log.find(joinedLine, join == std::string::npos ? 0 : join + 1);
        if (join == std::string::npos) {
            return join;
        }
    }
    return join;
}

// Whether the play state of the `joins`th join logs its world with the host's character in it.
inline bool MenuHostedWorldGl::playStateUp(int joins) {
    const std::string log = host.gameLog();
    const size_t join = joinAt(log, joins);
    return join != std::string::npos && log.find(" joints, 1 characters", join) != std::string::npos;
}

// The host's character as the play state of the `joins`th join last logged it.
inline std::optional<LoggedPlayer> MenuHostedWorldGl::loggedPlayer(int joins) const {
    // Read from the log's last such line on: a machine that runs the test slowly is not kept
    // parsing the whole log between two looks.
    const std::string log = host.gameLog();
    const size_t join = joinAt(log, joins);
    const size_t last = log.rfind("Player at (");
    return join == std::string::npos || last == std::string::npos || last < join
               ? std::nullopt
               : lastLoggedPlayer(log, last);
}

inline std::string MenuHostedWorldGl::windowsOpenSince(int joins, size_t from,
                                                       std::string_view besides) const {
    static constexpr std::string_view line = "Windows open: ";
    const std::string log = host.gameLog();
    const size_t join = joinAt(log, joins);
    if (join == std::string::npos) {
        return {};
    }
    std::vector<std::string> then;
    std::set<std::string> since;
    for (size_t at = log.find(line, join); at != std::string::npos; at = log.find(line, at + 1)) {
        const size_t start = at + line.size();
        std::vector<std::string> names;
        for (size_t name = start; name < log.size() && log[name] != '\n';) {
            const size_t end = std::min(log.find_first_of(",\n", name), log.size());
            names.push_back(log.substr(name, end - name));
            name = end < log.size() && log[end] == ',' ? end + 2 : end;
        }
        if (at < from) {
            then = names;
        } else {
            since.insert(names.begin(), names.end());
        }
    }
    since.insert(then.begin(), then.end());
    std::string open;
    for (const std::string& name : since) {
        if (name != "none" && name != besides) {
            open += (open.empty() ? "" : ", ") + name;
        }
    }
    return open;
}

inline bool MenuHostedWorldGl::heldByAWindow(int joins, size_t from, std::string& held,
                                             std::string_view besides) {
    held = windowsOpenSince(joins, from, besides);
    if (focusAwaySince(host.gameLog(), from)) {
        held += std::string(held.empty() ? "" : ", ") + "the keyboard focus away from the program's window";
    }
    const auto letGo = [&] {
        const std::string log = host.gameLog();
        return windowsOpenSince(joins, log.size(), besides).empty() && !focusAwaySince(log, log.size());
    };
    return !held.empty() && waitFor(host, letGo, 60s);
}

inline std::string MenuHostedWorldGl::openWindows(int joins) const {
    static constexpr std::string_view line = "Windows open: ";
    const std::string log = host.gameLog();
    const size_t join = joinAt(log, joins);
    const size_t last = log.rfind(line);
    if (join == std::string::npos || last == std::string::npos || last < join) {
        return {};
    }
    const size_t from = last + line.size();
    return log.substr(from, log.find('\n', from) - from);
}

// The host's world as the play state of the `joins`th join last logged it.
inline std::optional<LoggedWorld> MenuHostedWorldGl::loggedWorld(int joins) const {
    const std::string log = host.gameLog();
    const size_t join = joinAt(log, joins);
    const size_t last = log.rfind("World objects: ");
    return join == std::string::npos || last == std::string::npos || last < join ? std::nullopt
                                                                                 : lastLoggedWorld(log, last);
}

inline void MenuHostedWorldGl::hostTheSavedWorld() {
    ASSERT_NO_FATAL_FAILURE(start(host, hostSteamId, {}));
    ASSERT_TRUE(waitFor(
        host, [&] { return menuShows(host); }, 180s))
        << report(host);
    ASSERT_NO_FATAL_FAILURE(loadTheWorldAgain(1));
    ASSERT_TRUE(waitFor(
        host, [&] { return playStateUp(1) && loggedPlayer(1).has_value(); }, 120s))
        << report(host);
}

inline void MenuHostedWorldGl::hostANewWorld(bool flat) {
    ASSERT_NO_FATAL_FAILURE(createWorld(flat));
    ASSERT_TRUE(waitFor(
        host, [&] { return playStateUp(1); }, 120s))
        << report(host);
}

// The host player's record in the world's file, read as the game reads it; none when the file
// or the record cannot be read.
inline bool MenuHostedWorldGl::openSave(Database& database) {
    int32_t version = 0;
    try {
        database.open(savePath(), version, false);
    } catch (const SaveFileError& error) {
        ADD_FAILURE() << error.what();
        return false;
    }
    return true;
}

inline bool MenuHostedWorldGl::openWorld(DatabaseManager& save) {
    save.createDatabase();
    try {
        save.open(savePath(), false);
    } catch (const SaveFileError& error) {
        ADD_FAILURE() << error.what();
        return false;
    }
    return true;
}

inline std::optional<CharacterSaveData> MenuHostedWorldGl::hostsPlayerRecord() {
    Database database;
    if (!openSave(database)) {
        return std::nullopt;
    }
    BitStream stream;
    bool found = false;
    const bool read = database.readPlayer(std::stoull(hostSteamId), stream, found);
    database.close();
    // The row comes after its length (with the length's own two bytes).
    uint16_t length = 0;
    CharacterSaveData record;
    if (!read || !found || !stream.read(length) || length != CharacterSaveData::Bytes + 2 ||
        !record.deserialize(stream)) {
        return std::nullopt;
    }
    return record;
}

inline void MenuHostedWorldGl::viewAnglesTo(const btVector3& point, float& yaw, float& pitch) const {
    yaw = 0.0f;
    pitch = 0.0f;
    for (int i = 0; i < 6; ++i) {
        const btVector3 d = (point - eye(yaw, pitch)).normalized();
        yaw = std::atan2(-d.x(), d.y());
        pitch = std::asin(std::clamp(d.z(), -1.0f, 1.0f));
    }
}

inline void MenuHostedWorldGl::aimABlockAtANewLift(LiftAimed& seen) {
    ASSERT_NO_FATAL_FAILURE(lookDownInANewWorld(seen.empty));
    EXPECT_TRUE(keys(host, "key 9"));
    ASSERT_TRUE(waitFor(
        host,
        [&] {
            steadyView(seen.ghost);
            return changed(seen.empty, seen.ghost) > 400;
        },
        60s))
        << changed(seen.empty, seen.ghost) << " pixels changed\n"
        << report(host);
    EXPECT_TRUE(keys(host, "mousedown 1"));
    const bool placed = worldHolds(0, 0, 1);
    EXPECT_TRUE(keys(host, "mouseup 1"));
    ASSERT_TRUE(placed) << worldText() << "\n" << report(host);
    ASSERT_TRUE(steadyView(seen.lift));
    ASSERT_TRUE(selectSlot(2));
    // The preview follows the aim once the game has drawn frames since the turn: the view that
    // holds still after them shows where it stands.
    for (int step = 0; step < 6; ++step) {
        ASSERT_TRUE(framesDrawn(host)) << report(host);
        ASSERT_TRUE(steadyView(seen.onTop)) << report(host);
        if (above(seen.onTop, ghostGreen) > above(seen.lift, ghostGreen) + 150) {
            break;
        }
        ASSERT_TRUE(turnView(0, -25)) << report(host);
    }
    const bool shownOnTop = previewShownOver(seen.lift, seen.onTop);
    if (!shownOnTop) {
        keep("lift", seen.lift);
        keep("on-top", seen.onTop);
    }
    ASSERT_TRUE(shownOnTop) << above(seen.onTop, ghostGreen) << " green, " << above(seen.onTop, ghostRed)
                            << " red\n"
                            << report(host);
}

inline void MenuHostedWorldGl::writePartsOnBlocks(const std::vector<std::pair<ItemUuid, btVector3>>& parts) {
    writeFlatWorld([&](GOMBase& registry) {
        for (const auto& [item, middle] : parts) {
            const Vec3i size = ShapeManager::getInstance()->getItemSize(item);
            ASSERT_GT(size.x * size.y * size.z, 0) << itemUuidToString(item);
            const auto body = registry.createStaticBody(
                repltest::at(middle.x() - 0.125f * static_cast<float>(size.x),
                             middle.y() - 0.125f * static_cast<float>(size.y),
                             middle.z() - 0.25f * (4.0f + 0.5f * static_cast<float>(size.z))));
            ASSERT_TRUE(repltest::addBlock(registry, body, {0, 0, 0}, {size.x, size.y, 4}));
            ASSERT_TRUE(repltest::addGamePart(registry, body, item, {0, 0, 4})) << itemUuidToString(item);
        }
    });
}

inline void MenuHostedWorldGl::writeFlatWorld(const std::function<void(GOMBase&)>& fill) {
    host.folder = base / hostSteamId;
    host.steamId = hostSteamId;
    std::filesystem::create_directories(host.saveFolder());
    repltest::PartDatabase database;
    repltest::Host world;
    GOMBase& registry = world.registry();
    fill(registry);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    registry.synchronizedUpdate(0.0f);
    DatabaseManager save;
    save.createDatabase();
    ASSERT_TRUE(save.open(savePath()));
    WorldSettings settings;
    settings.seed = 7;
    settings.flags = WorldSettings::flatTerrainFlag;
    ASSERT_TRUE(save.writeWorldSettings(settings));
    saveAndTakeApart(save, world);
}

inline void MenuHostedWorldGl::writePlayerRecord(const CharacterSaveData& record) {
    Database database;
    ASSERT_TRUE(openSave(database));
    BitStream stream;
    record.serialize(stream);
    EXPECT_TRUE(database.writePlayer(record.owner, stream.getData(),
                                     static_cast<int32_t>(stream.getNumberOfBytesUsed())));
    database.close();
}

inline CharacterSaveData MenuHostedWorldGl::recordAimedAt(const btVector3& point) const {
    CharacterSaveData record;
    record.owner = std::stoull(hostSteamId);
    record.position = Vec3f(flatWrittenAt.x(), flatWrittenAt.y(), flatWrittenAt.z());
    viewAnglesTo(point, record.yaw, record.pitch);
    std::copy(Character::defaultQuickbar().begin(), Character::defaultQuickbar().end(),
              record.quickbar.begin());
    return record;
}

inline void MenuHostedWorldGl::lookAt(const btVector3& point) {
    float yaw = 0.0f;
    float pitch = 0.0f;
    viewAnglesTo(point, yaw, pitch);
    // Radians per pixel of mouse movement, learnt from each move (right lowers the yaw, down
    // the pitch).
    float yawPerPixel = 0.002f;
    float pitchPerPixel = 0.002f;
    std::optional<LoggedPlayer> now;
    const auto latest = [&] { return loggedPlayer(lookingJoins); };
    // Each move is seen taken in the log before the next: a slower machine only takes longer.
    const auto deadline = std::chrono::steady_clock::now() + 4min;
    while (std::chrono::steady_clock::now() < deadline) {
        now = latest();
        ASSERT_TRUE(now.has_value()) << report(host);
        const float yawError = turn(now->yaw, yaw);
        const float pitchError = pitch - now->pitch;
        if (std::abs(yawError) < 0.002f && std::abs(pitchError) < 0.002f) {
            return;
        }
        const auto pixelsFor = [](float error, float perPixel) {
            if (std::abs(error) < 0.002f) {
                return 0;
            }
            const int pixels = std::clamp(static_cast<int>(std::lround(-error / perPixel)), -200, 200);
            return pixels != 0 ? pixels : (error > 0.0f ? -1 : 1);
        };
        const int dx = pixelsFor(yawError, yawPerPixel);
        const int dy = pixelsFor(pitchError, pitchPerPixel);
        const int lines = countOf(host.gameLog(), "Player at");
        keys(host, "mousemove_relative -- " + std::to_string(dx) + " " + std::to_string(dy));
        // The log's line of the turned view, and no other after it for a second and a half (or
        // longer than the log takes to name a change).
        waitFor(
            host, [&] { return countOf(host.gameLog(), "Player at") > lines; }, 60s);
        stillFor(1500ms);
        const std::optional<LoggedPlayer> moved = latest();
        if (moved && dx != 0 && std::abs(dx) >= 3) {
            const float turned = turn(now->yaw, moved->yaw);
            if (std::abs(turned) > 1e-3f) {
                yawPerPixel = std::clamp(-turned / static_cast<float>(dx), 0.0002f, 0.02f);
            }
        }
        if (moved && dy != 0 && std::abs(dy) >= 3) {
            const float tilted = moved->pitch - now->pitch;
            if (std::abs(tilted) > 1e-3f) {
                pitchPerPixel = std::clamp(-tilted / static_cast<float>(dy), 0.0002f, 0.02f);
            }
        }
    }
    now = latest();
    ASSERT_TRUE(now.has_value());
    ASSERT_NEAR(turn(now->yaw, yaw), 0.0f, 0.003f)
        << "looking at (" << point.x() << ", " << point.y() << ", " << point.z() << "): the log's view "
        << now->yaw << ", " << now->pitch << " after four minutes\n"
        << report(host);
    ASSERT_NEAR(now->pitch, pitch, 0.003f)
        << "looking at (" << point.x() << ", " << point.y() << ", " << point.z() << "): the log's view "
        << now->yaw << ", " << now->pitch << " after four minutes\n"
        << report(host);
}

inline bool MenuHostedWorldGl::steadyView(Picture& picture) {
    Picture previous;
    std::optional<std::chrono::steady_clock::time_point> since;
    return waitFor(
        host,
        [&] {
            std::this_thread::sleep_for(300ms);
            picture = Picture::capture(host.window);
            const bool same =
                previous.width == viewWidth && picture.width == viewWidth && changed(previous, picture) < 40;
            previous = picture;
            return agreedLongEnough(same, since);
        },
        180s);
}

// A move the game did not take is made again only when the log shows a window open that held it
// (the pointer is the window's then), once the window has closed; a move lost with none open is
// the game's fault.
inline bool MenuHostedWorldGl::turnView(int right, int down) {
    Picture before;
    steadyView(before);
    const std::optional<LoggedPlayer> from = loggedPlayer(1);
    const auto viewTurned = [&] {
        const std::optional<LoggedPlayer> now = loggedPlayer(1);
        return now && (!from || now->yaw != from->yaw || now->pitch != from->pitch);
    };
    bool taken = false;
    std::string held;
    for (int attempt = 0; attempt < 3 && !taken; ++attempt) {
        const size_t logged = host.gameLog().size();
        EXPECT_TRUE(
            keys(host, "mousemove_relative -- " + std::to_string(right) + " " + std::to_string(down)));
        taken = waitFor(host, viewTurned, 180s);
        if (!taken && !heldByAWindow(1, logged, held)) {
            break;
        }
    }
    const bool turned =
        taken && waitFor(
                     host, [&] { return changed(before, Picture::capture(host.window)) > 400; }, 180s);
    Picture after;
    if (!turned) {
        ADD_FAILURE() << (taken ? "the picture did not show the turn" : "the game did not take the turn")
                      << "; windows open since the last move: \"" << held << "\"";
        keep("turn-before", before);
        keep("turn-after", Picture::capture(host.window));
    }
    return turned && steadyView(after);
}

inline bool MenuHostedWorldGl::worldHolds(int bodies, int parts, int lifts) {
    return waitFor(
        host,
        [&] {
            const std::optional<LoggedWorld> now = loggedWorld(1);
            return now && (bodies < 0 || now->bodies == bodies) && (parts < 0 || now->parts == parts) &&
                   (lifts < 0 || now->lifts == lifts);
        },
        180s);
}

inline std::string MenuHostedWorldGl::worldText() const {
    const std::optional<LoggedWorld> now = loggedWorld(1);
    return now ? std::to_string(now->bodies) + " bodies, " + std::to_string(now->parts) + " parts, " +
                     std::to_string(now->joints) + " joints, " + std::to_string(now->lifts) + " lifts, " +
                     std::to_string(now->blockCells) + " block cells"
               : std::string("no world line");
}

inline void MenuHostedWorldGl::openTheInventory(Picture& unhovered) {
    ASSERT_TRUE(pressUntilOpen("i", "inventory")) << report(host);
    const LayoutRect panel = widget("Inventory.layout", "ToolTip");
    ASSERT_TRUE(placePointer(host, panel.centreX(), panel.top + panel.height * 3 / 4)) << report(host);
    unhovered = steadyIn(widget("Inventory.layout", "ItemImage"));
}

inline void MenuHostedWorldGl::showTheInformationOf(const LayoutRect& cell, const Picture& unhovered,
                                                    bool preview) {
    moveTo(cell.centreX(), cell.centreY());
    std::string seen;
    ASSERT_TRUE(changesIn(unhovered, widget("Inventory.layout", preview ? "ItemImage" : "ItemName1"),
                          preview ? 30 : 20, seen))
        << "the information panel shows no " << (preview ? "preview: " : "name: ") << seen << "\n"
        << report(host);
}

inline void MenuHostedWorldGl::clearTheInformation(const Picture& unhovered) {
    const LayoutRect panel = widget("Inventory.layout", "ToolTip");
    moveTo(panel.centreX(), panel.top + panel.height * 3 / 4);
    for (const char* part : {"ItemName1", "ItemImage"}) {
        ASSERT_TRUE(backIn(unhovered, widget("Inventory.layout", part)))
            << "the information panel kept its " << part << "\n"
            << report(host);
    }
}

inline void MenuHostedWorldGl::dragInTheInventory(int fromX, int fromY, int toX, int toY, bool letGo) {
    std::string drag = "mousemove --window " + host.window + " " + std::to_string(fromX) + " " +
                       std::to_string(fromY) + " sleep 0.4 mousedown 1 sleep 0.3";
    for (int step = 1; step <= 8; ++step) {
        drag += " mousemove --window " + host.window + " " +
                std::to_string(fromX + (toX - fromX) * step / 8) + " " +
                std::to_string(fromY + (toY - fromY) * step / 8) + " sleep 0.15";
    }
    keys(host, drag + (letGo ? " sleep 0.3 mouseup 1 sleep 0.5" : ""));
}

inline void MenuHostedWorldGl::openTheHandbook(Picture& unhovered) {
    ASSERT_TRUE(pressUntilOpen("h", "handbook")) << report(host);
    const LayoutRect emptyPart = inTheHandbook(100, 600, 0, 0);
    ASSERT_TRUE(placePointer(host, emptyPart.left, emptyPart.top)) << report(host);
    unhovered = steadyIn(handbookHoverText());
}

inline void MenuHostedWorldGl::showTheHoverTextOf(int tab, const Picture& unhovered) {
    const LayoutRect at = handbookTab(tab);
    moveTo(at.centreX(), at.centreY());
    std::string seen;
    ASSERT_TRUE(changesIn(unhovered, handbookHoverText(), 100, seen))
        << "no hover text above the book: " << seen << "\n"
        << report(host);
}

inline void MenuHostedWorldGl::clearTheHoverText(const Picture& unhovered) {
    const LayoutRect emptyPart = inTheHandbook(100, 600, 0, 0);
    moveTo(emptyPart.left, emptyPart.top);
    ASSERT_TRUE(backIn(unhovered, handbookHoverText())) << "the hover text stayed\n" << report(host);
}

inline bool MenuHostedWorldGl::selectSlot(int slot) {
    // The strip stands where the inventory's quickbar does, in cells of 90 reference pixels.
    const LayoutRect strip = widget("Inventory.layout", "QuickbarGrid");
    const int cell = viewHeight * 90 / 1080;
    const LayoutRect at{strip.left + slot * cell, strip.top, cell, cell};
    const Picture unselected = steadyIn(at);
    const std::string key = std::to_string((slot + 1) % 10);
    const std::string line = "Quickbar slot in hand: " + std::to_string(slot + 1) + "\n";
    bool taken = false;
    std::string held;
    for (int tap = 0; tap < 3 && !taken; ++tap) {
        const size_t from = host.gameLog().size();
        const int before = countOf(host.gameLog(), line);
        keys(host, "keydown " + key + " sleep 0.2 keyup " + key);
        taken = waitFor(
            host, [&] { return countOf(host.gameLog(), line) > before; }, 60s);
        if (!taken && !heldByAWindow(1, from, held)) {
            break;
        }
    }
    if (!taken) {
        ADD_FAILURE() << "the game did not take the key " << key << " of the quickbar's slot " << slot + 1
                      << "; what held it: \"" << held << "\"\n"
                      << report(host);
        return false;
    }
    std::string seen;
    if (!changesIn(unselected, at, 40, seen)) {
        ADD_FAILURE() << "the quickbar's slot " << slot + 1 << " never showed itself selected: " << seen
                      << "\n"
                      << report(host);
        return false;
    }
    return true;
}

inline void MenuHostedWorldGl::openThePaintColours(int slot) {
    ASSERT_TRUE(selectSlot(slot));
    ASSERT_TRUE(pressUntilOpen("q", "paint colours")) << report(host);
}

inline void MenuHostedWorldGl::hoverTheLibrarysBuildButton() {
    const LayoutRect middle{viewWidth / 4, 0, viewWidth / 2, viewHeight * 5 / 8};
    const Picture bare = steadyIn(middle);
    ASSERT_TRUE(selectSlot(8));
    std::string seen;
    ASSERT_TRUE(changesIn(bare, middle, 400, seen)) << "no lift ghost: " << seen << "\n" << report(host);
    const int lifts = loggedWorld(1) ? loggedWorld(1)->lifts : 0;
    keys(host, "mousedown 1");
    const bool placed = waitFor(
        host,
        [&] {
            const std::optional<LoggedWorld> now = loggedWorld(1);
            return now && now->lifts == lifts + 1;
        },
        60s);
    keys(host, "mouseup 1");
    ASSERT_TRUE(placed) << report(host);
    ASSERT_TRUE(pressUntilOpen("e", "blueprint import")) << report(host);
    // The hover text's panel stands 20 by 24 reference pixels right of and below the pointer; the
    // box read lies right of the pointer's own picture. (Its letters change 60 to 150 of the box's
    // pixels, fewer where the world behind the window is as dark as the panel.)
    const LayoutRect build = widget("ImportGui.layout", "Build", false);
    const LayoutRect list = widget("ImportGui.layout", "ObjectGrid", false);
    const LayoutRect text{build.centreX() + 36, build.centreY() + viewHeight * 24 / 1080, 80,
                          viewHeight * 24 / 1080};
    // The pointer first on the empty list of blueprints.
    ASSERT_TRUE(placePointer(host, list.left + list.width / 4, list.top + list.height * 3 / 4))
        << report(host);
    const Picture unhovered = steadyIn(text);
    moveTo(build.centreX(), build.centreY());
    ASSERT_TRUE(changesIn(unhovered, text, 60, seen)) << "no hover text beside the pointer: " << seen << "\n"
                                                      << report(host);
}

inline void MenuHostedWorldGl::endInOrder() {
    ASSERT_NO_FATAL_FAILURE(endWithAltF4(host));
    for (const std::filesystem::path& file : listing(host.game() / "Logs")) {
        const std::string text = fileText(file);
        EXPECT_EQ(file.filename().string().find("-crash-"), std::string::npos)
            << file << ":\n"
            << text.substr(0, text.find("Memory map:"));
    }
    const std::string errors = fileText(host.folder / "stderr.txt");
    EXPECT_EQ(errors.find("terminate called"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("xception"), std::string::npos) << errors;
    // A sanitizer build's reports: a wrong use of memory, a leak, undefined behaviour.
    for (const char* kind : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
        EXPECT_EQ(errors.find(kind), std::string::npos) << errors;
    }
    EXPECT_FALSE(std::filesystem::exists(WorldLock::lockPathFor(savePath())))
        << WorldLock::lockPathFor(savePath());
}

inline std::vector<SavedPart> MenuHostedWorldGl::savedParts() {
    std::vector<SavedPart> parts;
    repltest::PartDatabase database;
    repltest::Host world;
    DatabaseManager save;
    EXPECT_TRUE(openWorld(save));
    for (const auto& [id, part] : world.registry().getChildShapes()) {
        if (part->getRevision() < 0 || !part->hasShape() || part->getShape()->getUuid() == nullptr) {
            continue;
        }
        parts.push_back({*part->getShape()->getUuid(), part->getShape()->getBox().extents(), part->getXAxis(),
                         part->getZAxis(),
                         part->getBody() ? part->getBody()->getTransform() : btTransform::getIdentity()});
    }
    save.closeDatabase();
    return parts;
}

} // namespace menugl
