#pragma once

// What the tests that start the built program share: a run tree of the test's own, the
// environment of a run with its own user folder, the brass of the start picture, and log names
// of a run's own. Each test runs on an X server of its own (support/GlTestDisplay.h).

#include "LayoutPlace.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// A run tree of the test's own in `game`: Bin holds links to the built run tree's files (the
// program itself is started from where it was built), Data links to the built Data, and Logs,
// Screenshots, Cache and Temp appear beside them when the program starts in game/Bin. The files
// of Bin named in `leftOut` are not linked; without `linkData` the test makes game/Data itself.
// A tree that is there already is kept (a later run of the same program). A failure of the test
// reports game/Logs.
std::filesystem::path makeRunTree(const std::filesystem::path& game,
                                  const std::set<std::string>& leftOut = {}, bool linkData = true);

// The texture arrays that the program compresses into a run tree's Cache on its first start are
// kept in the build tree (sharedTextureCache) when its test ends (publishTextureCache, for a run
// tree on the built Data): a new run tree starts with copies of them, as the program's Cache
// would hold them after a player's first start. A cache file is only used for the pixels it was
// made from, and a partly written one is refused by its size.
std::filesystem::path sharedTextureCache();
void publishTextureCache(const std::filesystem::path& game);

// A fresh folder for the current test, named after it and this process, in the temporary folder.
std::filesystem::path testFolder(const std::string& kind);

// The environment changes of a program run whose user files live in `folder`/data, as the
// Steam user `steamId`, with no dialogs and software OpenGL. Sanitizer builds: the program's own
// leaks are reported, those of the window system, OpenGL and the driver are not, nor the engine's
// allocator mismatches (a report would change the exit status that these tests read).
std::map<std::string, std::string> programEnvironment(const std::filesystem::path& folder,
                                                      const std::string& steamId);

// A picture of a window as the X server shows it, 8-bit RGB rows from the top; width 0 when it
// could not be read.
struct Picture {
    int width = 0;
    int height = 0;
    std::string rgb;

    // From binary PPM ("P6", 255) data.
    static Picture fromPpm(const std::string& data);
    // The window's picture now (raised above other windows, then ImageMagick's import of the
    // X window id).
    static Picture capture(const std::string& window);

    // How many pixels pass the test.
    int count(const std::function<bool(int r, int g, int b)>& test) const;
    // How many pixels of the box (cut to the picture) pass the test.
    int countIn(int left, int top, int boxWidth, int boxHeight,
                const std::function<bool(int r, int g, int b)>& test) const;
    // How many pixels of the box (cut to the picture) are white text with a dark shadow: white,
    // with a nearly black pixel one down and one right. Bright ground or sky has no such pairs,
    // nor has a dark part or panel, whose darkest pixels are lighter than a shadow.
    int shadowedTextPixels(int left, int top, int boxWidth, int boxHeight) const;
    // Whether every pixel has the colour of the first.
    bool flat() const;
    // How many pixels of the box (cut to the picture) differ from `other`'s by more than
    // `threshold` in a colour; -1 when the two pictures are not of one size.
    int changedPixels(const Picture& other, int left, int top, int width, int height,
                      int threshold = 24) const;
};

// The frames a second of the log's last frame line ("Frames: 6.2 a second ...") from `from` on;
// none when there is none.
std::optional<double> loggedFrameRate(const std::string& log, size_t from = 0);

// How fast the world ran beside the clock by the log's last frame line that tells it ("world
// 0.31 of real time") from `from` on; none when no line tells it. The play state logs the world
// ("World objects", "Player at") at most once a second of the world's time: 1 / pace seconds of
// the clock.
std::optional<double> loggedWorldPace(const std::string& log, size_t from = 0);

// The real time one frame of the program took by its log's last frame line ("Frames: 6.2 a
// second ..."); a second while the log has none. Waits that must span a few of the program's
// frames are sized by it, so that a machine that draws slowly makes them longer.
std::chrono::milliseconds loggedFrameTime(const std::string& log);

// The log's last frame line, for a report; "none" when it has none.
std::string lastFrameLine(const std::string& log);

// Whether `same` has held for every look since `since` over `span`; a look where it did not
// (or the first) starts the span again.
bool agreedFor(bool same, std::optional<std::chrono::steady_clock::time_point>& since,
               std::chrono::steady_clock::duration span);

// Whether pictures taken one after another have shown one frame long enough. Two alike pictures
// taken a moment apart may both show an old frame of a program that a loaded machine keeps
// waiting for its next (a frame drawn in the program's own thread); the view counts as still once
// the pictures have agreed over a span longer than such a frame: 700 ms, or three frames at the
// rate of the program's last frame line when its log is given.
class SteadyPictures {
public:
    static constexpr std::chrono::milliseconds span{700};

    // The span for a program whose log is `log`.
    static std::chrono::milliseconds spanFor(const std::string& log) {
        return std::max<std::chrono::milliseconds>(span, 3 * loggedFrameTime(log));
    }

    // The next picture: whether it agrees with the one before (`same`); whether the pictures
    // have agreed for the whole span since.
    bool still(bool same) { return agreedFor(same, since, span); }
    bool still(bool same, const std::string& log) { return agreedFor(same, since, spanFor(log)); }

private:
    std::optional<std::chrono::steady_clock::time_point> since;
};

// Where the GUI shows the panel widget `name` of a layout that it centres in a window of that
// size (a 16:9 window: the GUI area is the whole view); none when the layout has no such widget.
std::optional<LayoutRect> centredPanel(const std::filesystem::path& layoutFile, const std::string& name,
                                       int width, int height);

// Whether the picture shows a dark menu panel whole at `panel`: a box a tenth of the panel across
// at each of its four corners, just inside it, is mostly of the panel's dark colour (a title's
// letters may stand in one), and just above its top corners the view has not darkened since
// `before` (a larger panel would darken it). `seen` tells the counts.
bool panelShownWhole(const Picture& picture, const Picture& before, const LayoutRect& panel,
                     std::string& seen);

// The panel of an options page's question on the view's middle, opaque in the menu's dark
// colour: its run of that colour along the view's middle row (between the text and the
// buttons), then along a column just inside its left edge. None when no such panel shows (the
// layout's panel is 0.4 of the view wide and 0.25 high).
std::optional<LayoutRect> optionsQuestionPanel(const Picture& picture);

// The caption colour of a menu button under the pointer (the skin's orange).
bool hoveredCaption(int r, int g, int b);

// Clicks the middle of the menu button `at` of the window as a player does: the pointer moves
// onto it, and the button is pressed and let go once it shows that the pointer stands on it (its
// caption turns orange). The game has then taken the move and the button is on the screen, so
// the press that follows cannot go to the screen before it. Whether the button showed so within
// `limit`; the click is made either way, and the caller's check of its effect decides.
bool clickMenuButton(const std::string& window, const LayoutRect& at,
                     std::chrono::milliseconds limit = std::chrono::seconds(20));

// The brass of the start picture's gears and title.
bool brassLike(int r, int g, int b);

// How many pixels of the window's picture are brass (and, in `total`, how many it has); -1 when
// it could not be captured.
int brassPixels(const std::string& window, int* total = nullptr);

// The program names its logs by the second it started in (a second's later runs add "-2", "-3"
// ...): waiting for the next second lets a test tell its run's new files in Logs from those of a
// run before it.
void waitForTheNextSecond();

// The entries of a folder (none when it cannot be read).
std::set<std::filesystem::path> listing(const std::filesystem::path& folder);

// The text of the game logs ("game-*.log") in the Logs folder that are not among `before`.
std::string newGameLogs(const std::filesystem::path& logsFolder,
                        const std::set<std::filesystem::path>& before);

// The own character's place, yaw and pitch as the play state logs them ("Player at ...").
struct LoggedPlayer {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float yaw = 0.0f;
    float pitch = 0.0f;
};

// The last "Player at" line of the log from `from` on; none when there is none.
std::optional<LoggedPlayer> lastLoggedPlayer(const std::string& log, size_t from = 0);

// The rest of the log's last line that holds `start`, from there on, among the lines from `from`
// on; none when no such line is there.
std::optional<std::string> lastLoggedLine(const std::string& log, std::string_view start, size_t from = 0);

// Whether the log's last "Windows open: " line from `from` on names the window `name` (the
// play state's GUI logs the windows that keep the keys from the game whenever they change:
// "inventory", "chat", "message", "part panel" ...); none when there is no such line.
std::optional<bool> loggedWindowOpen(const std::string& log, std::string_view name, size_t from = 0);

// How many frame lines ("Frames: 6.2 a second ...", logged every few seconds of real time) the
// log holds from `from` on. Two of them after a moment tell that the program drew whole frames
// after it: those of the span between them all began after the first.
size_t loggedFrameLines(const std::string& log, size_t from = 0);
