/*
 * Starts the program in a folder of its own, finds its window through xdotool and works its menus
 * with clicks and keys, judging progress from captured pictures and the game log. For each program
 * start comes first: it stores the folder, the list of old logs, the process and the window id
 * that the other steps read. createWorld goes from start to the closed welcome window, and
 * hostANewWorld adds the wait for the play state. Questions about a join first find that join in
 * the log and then read only what follows it.
 */
#include "MenuGameGl.h"

#include "BrasswickPaths.h"

#include <signal.h>

#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The search resumes one character after each hit, so overlapping occurrences count too: "aa" is
// in "aaa" twice.
int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

bool captionPixel(int r, int g, int b) {
    // Red must be high either way; green and blue then decide. (255, 130, 20) passes as orange,
    // while (255, 180, 20) passes neither test.
    return r > 200 && ((g > 200 && b > 200) || (g > 100 && g < 160 && b < 60));
}

std::optional<LoggedPlayer> lastLoggedPlayer(const std::string& log, size_t from) {
    static const std::regex line(R"(Player at \(([-0-9.]+), ([-0-9.]+), ([-0-9.]+)\), yaw ([-0-9.]+))");
    std::optional<LoggedPlayer> last;
    // This also takes npos, the result of a failed search, and keeps the iterator below from
    // starting beyond the end.
    if (from >= log.size()) {
        return last;
    }
    for (std::sregex_iterator it(log.begin() + static_cast<std::ptrdiff_t>(from), log.end(), line), end;
         it != end; ++it) {
        last =
            LoggedPlayer{std::stof((*it)[1]), std::stof((*it)[2]), std::stof((*it)[3]), std::stof((*it)[4])};
    }
    return last;
}

std::optional<LoggedWorld> lastLoggedWorld(const std::string& log, size_t from) {
    // The two literals join into one pattern. Its groups stand in the order of LoggedWorld's
    // members, which are filled by position below: five integers, then three floats.
    static const std::regex line(
        R"(World objects: (\d+) bodies, (\d+) parts, (\d+) joints, (\d+) characters, )"
        R"((\d+) lifts; bodies' centre \(([-0-9.]+), ([-0-9.]+), ([-0-9.]+)\))");
    std::optional<LoggedWorld> last;
    if (from >= log.size()) {
        return last;
    }
    for (std::sregex_iterator it(log.begin() + static_cast<std::ptrdiff_t>(from), log.end(), line), end;
         it != end; ++it) {
        last =
            LoggedWorld{std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3]), std::stoi((*it)[4]),
                        std::stoi((*it)[5]), std::stof((*it)[6]), std::stof((*it)[7]), std::stof((*it)[8])};
    }
    return last;
}

bool RunningProgram::hasEnded() {
    if (!ended) {
        // The end is remembered, so a finished process is not asked about again and exitStatus
        // keeps its value. The leading :: is needed because the plain name would find this method.
        ended = ::hasEnded(process, exitStatus);
    }
    return ended;
}

fs::path RunningProgram::saveFolder() const {
    return folder / "data" / "Pellagrin" / "Brasswick" / "User" / ("User_" + steamId) / "Save";
}

void MenuGameGl::SetUp() {
    layouts = fs::path(BRASSWICK_RUN_DIR) / "Data" / "Gui" / "Layouts";
    // One folder per test process: runs of this test from other builds at the same time keep
    // their own settings, caches and worlds.
    base = testFolder("main-menu-gl");
}

void MenuGameGl::TearDown() {
    for (RunningProgram* program : {&host, &guest}) {
        // The pid test must stay in front of kill: a pid of 0 would signal the test's own process
        // group.
        if (program->process.pid > 0 && !program->hasEnded()) {
            kill(program->process.pid, SIGKILL);
            waitForExit(program->process, 10s);
        }
        if (!program->folder.empty()) {
            publishTextureCache(program->game());
        }
    }
    // After a failure the folder stays, with its logs and worlds, for a look at what happened. The
    // removal comes last because the game trees used above lie inside it.
    if (!HasFailure()) {
        fs::remove_all(base);
    }
}

void MenuGameGl::start(RunningProgram& program, const std::string& steamId,
                       const std::vector<std::string>& extra) {
    program.folder = base / steamId;
    program.steamId = steamId;
    fs::create_directories(program.folder);
    waitForTheNextSecond();
    makeRunTree(program.game());
    // Taken before the program starts, since gameLog tells the new logs from the old ones by this
    // list.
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

std::string MenuGameGl::windowOf(RunningProgram& program) {
    // With --all a window has to match both the pid and the visibility. If several do, the first
    // id printed is taken; no output gives an empty string.
    std::istringstream ids(commandOutput("timeout 10 xdotool search --all --onlyvisible --pid " +
                                         std::to_string(program.process.pid) + " 2>/dev/null"));
    std::string id;
    ids >> id;
    return id;
}

bool MenuGameGl::waitFor(RunningProgram& program, const std::function<bool()>& done,
                         std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) {
            return true;
        }
        if (program.hasEnded() || std::chrono::steady_clock::now() > deadline) {
            // One more look, because the condition may have come true between the check above and
            // the program's end or the deadline, as with a log line written just before exit.
            return done();
        }
        std::this_thread::sleep_for(200ms);
    }
}

std::string MenuGameGl::report(const RunningProgram& program) const {
    return "game log:\n" + program.gameLog() + "\nstandard error:\n" +
           fileText(program.folder / "stderr.txt");
}

LayoutRect MenuGameGl::widget(const char* layout, const std::string& name, bool bottomPlaced) {
    const LayoutRect view{0, 0, viewWidth, viewHeight};
    // A widget that is not found marks the test as failed but does not stop it; the caller goes on
    // with a default rectangle.
    const std::optional<LayoutRect> rect = layoutWidgetRect(layouts / layout, name, view, bottomPlaced);
    EXPECT_TRUE(rect.has_value()) << name << " in " << layout;
    return rect.value_or(LayoutRect{});
}

void MenuGameGl::click(const RunningProgram& program, const LayoutRect& at) {
    // The move counts from the window's corner, which is also the origin of the view in widget, so
    // the rectangle needs no offset.
    commandOutput("timeout 20 xdotool windowraise " + program.window + " mousemove --window " +
                  program.window + " " + std::to_string(at.centreX()) + " " + std::to_string(at.centreY()) +
                  " mousedown 1 mouseup 1 2>/dev/null");
}

void MenuGameGl::clickButton(const RunningProgram& program, const LayoutRect& at) {
    clickMenuButton(program.window, at);
}

bool MenuGameGl::keys(const RunningProgram& program, const std::string& what) {
    // The echo runs whatever xdotool did and puts its exit code into the output, the only thing
    // read back here. A timeout gives another code than 0 and so false. The text of `what` goes
    // through the shell, so the caller must quote it.
    const std::string out = commandOutput("timeout 20 xdotool windowfocus --sync " + program.window + " " +
                                          what + " 2>/dev/null; echo \"[xdotool exit $?]\"");
    return out.find("[xdotool exit 0]") != std::string::npos;
}

bool MenuGameGl::menuShows(const RunningProgram& program) {
    const Picture picture = Picture::capture(program.window);
    // The widget rectangles hold only for a picture of exactly the view's size.
    if (picture.width != viewWidth || picture.height != viewHeight || picture.flat()) {
        return false;
    }
    const LayoutRect button = widget("MainMenu.layout", "NewGame");
    const int light = picture.countIn(button.left, button.top, button.width, button.height,
                                      [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; });
    // The limit on brassPixels is 640 * 360 / 50 = 4608. Only white counts as light here, so an
    // orange caption under the pointer does not.
    return light > 20 && brassPixels(program.window) < viewWidth * viewHeight / 50;
}

// Its "Close" caption puts light pixels into the button, and the dark panel fills the band
// between the text and the button.
bool MenuGameGl::welcomeShows(const RunningProgram& program) {
    const Picture picture = Picture::capture(program.window);
    if (picture.width != viewWidth || picture.height != viewHeight) {
        return false;
    }
    const LayoutRect button = welcomeClose();
    const auto count = [&](const LayoutRect& rect, const std::function<bool(int, int, int)>& test) {
        return picture.countIn(rect.left, rect.top, rect.width, rect.height, test);
    };
    // The band starts 30 pixels above the button and is 25 high, which leaves a gap of 5 between
    // them.
    const LayoutRect band{button.left, button.top - 30, button.width, 25};
    // The orange form has to count as well: after a click the pointer rests on the button, and a
    // window still open would otherwise pass for closed.
    const int light = count(button, captionPixel);
    const int dark = count(band, [](int r, int g, int b) { return std::max({r, g, b}) < 90; });
    // More than nine tenths of the band must be dark, in whole numbers: for a button 100 wide that
    // is over 2250 of 2500 pixels.
    return light > 20 && dark * 10 > band.width * band.height * 9;
}

LayoutRect MenuGameGl::welcomeClose() {
    const LayoutRect panel = widget("WelcomeMessage.layout", "MainPanel", false);
    // Only the panel's size is used, not its place in the layout: a panel of 400 x 200 gets its
    // corner at (120, 80).
    const LayoutRect centred{(viewWidth - panel.width) / 2, (viewHeight - panel.height) / 2, viewWidth,
                             viewHeight};
    const std::optional<LayoutRect> rect =
        layoutWidgetRect(layouts / "WelcomeMessage.layout", "Close", centred, false);
    EXPECT_TRUE(rect.has_value());
    return rect.value_or(LayoutRect{});
}

void MenuGameGl::createWorld(bool flat) {
    ASSERT_NO_FATAL_FAILURE(start(host, hostSteamId, {}));
    ASSERT_TRUE(waitFor(
        host, [&] { return menuShows(host); }, 180s))
        << report(host);
    const Picture menu = Picture::capture(host.window);
    EXPECT_FALSE(menu.flat());

    // A loaded machine can lose a click: while the menu still shows and nothing was hosted, the
    // steps are taken again, the name typed into an emptied field.
    const auto joined = [&] { return countOf(host.gameLog(), joinedLine) == 1; };
    for (int attempt = 0; attempt < 3 && !joined() && menuShows(host); ++attempt) {
        clickButton(host, widget("MainMenu.layout", "NewGame"));
        clickButton(host, widget("NewGameMenu.layout", "Creative"));
        if (flat) {
            clickButton(host, widget("NewGameMenu.layout", "Flat"));
        }
        click(host, widget("NewGameMenu.layout", "Name"));
        // The 40 BackSpaces remove what an earlier attempt typed, and the quotes keep the name's
        // space inside one argument.
        keys(host, std::string("key --repeat 40 --delay 20 BackSpace type --delay 50 '") + worldName + "'");
        clickButton(host, widget("NewGameMenu.layout", "Create"));
        waitFor(host, joined, 60s);
    }
    // Gives a slow world more time after the loop, which also ends once the menu is gone without a
    // join.
    ASSERT_TRUE(waitFor(host, joined, 120s)) << report(host);
    EXPECT_TRUE(fs::is_regular_file(savePath())) << savePath();

    // A new world greets the player once; only the welcome window's button closes it (Escape
    // leaves it open).
    ASSERT_TRUE(waitFor(
        host, [&] { return welcomeShows(host); }, 120s))
        << report(host);
    // The pointer stays on the button: moved once the window has closed, it would turn the view.
    for (int attempt = 0; attempt < 3 && welcomeShows(host); ++attempt) {
        clickButton(host, welcomeClose());
        // Waits for the window to go before the next look, so that a slow close does not draw a
        // second click.
        waitFor(
            host, [&] { return !welcomeShows(host); }, 10s);
    }
    ASSERT_FALSE(welcomeShows(host)) << report(host);
}

void MenuGameGl::hostANewWorld(bool flat) {
    ASSERT_NO_FATAL_FAILURE(createWorld(flat));
    ASSERT_TRUE(waitFor(
        host, [&] { return playStateUp(1); }, 120s))
        << report(host);
}

void MenuGameGl::endWithAltF4(RunningProgram& program) {
    // The result of keys is not checked; what counts is that the program ends in time. An empty
    // exitStatus fails the comparison with 0 too.
    keys(program, "key alt+F4");
    ASSERT_TRUE(waitFor(
        program, [&] { return program.hasEnded(); }, 90s))
        << report(program);
    EXPECT_EQ(program.exitStatus, 0) << report(program);
}

// With joins at 10 and 50, asking for the second searches from 0, then from 11, and returns 50;
// asking for the third gives npos, as does a `joins` of 0.
size_t MenuGameGl::joinAt(const std::string& log, int joins) const {
    size_t join = std::string::npos;
    for (int n = 0; n < joins; ++n) {
        join = log.find(joinedLine, join == std::string::npos ? 0 : join + 1);
        if (join == std::string::npos) {
            return join;
        }
    }
    return join;
}

bool MenuGameGl::playStateUp(int joins) {
    const std::string log = host.gameLog();
    const size_t join = joinAt(log, joins);
    // Starting at the join leaves out world lines of earlier sessions. The comma and space before
    // the 1 keep a count such as 11 from matching.
    return join != std::string::npos && log.find(" joints, 1 characters", join) != std::string::npos;
}

// Empty both when the join has not happened and when no player line follows it yet.
std::optional<LoggedPlayer> MenuGameGl::loggedPlayer(int joins) const {
    const std::string log = host.gameLog();
    const size_t join = joinAt(log, joins);
    return join == std::string::npos ? std::nullopt : lastLoggedPlayer(log, join);
}

std::optional<LoggedWorld> MenuGameGl::loggedWorld(int joins) const {
    // The log is read once, so the join's position belongs to the same text that is then parsed,
    // even while the program goes on writing.
    const std::string log = host.gameLog();
    const size_t join = joinAt(log, joins);
    return join == std::string::npos ? std::nullopt : lastLoggedWorld(log, join);
}
