// The options screen of the built program, driven as a player drives it: the master volume bar
// dragged is stored and shown again after a restart (at another window size), the chat rebound
// to Y is written to the key-bindings file at once, the "Default" question shows whole on an
// opaque panel, the display page shows the window mode in use and steps to the others and back,
// and on the display page a new resolution applied and not confirmed goes back after 16
// seconds, also when the program is closed during the question. On the way the load screen's
// "Delete" question of a saved world shows whole above the main menu's strip at 1280 x 720 and
// 1600 x 900, and "Options" opens straight from the open load screen. Clicks go to the middle of
// the widgets as the run tree's layouts place them.
#include "ExtraScreenMode.h"
#include "LayoutPlace.h"
#include "ProcessSupport.h"
#include "ProgramGlSupport.h"

#include "support/XvfbDisplay.h"

#include "BrasswickPaths.h"
#include "app/settings/GameSettings.h"
#include "app/settings/InputActions.h"
#include "app/settings/KeyBindings.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* steamId = "76561198000004100";

class OptionsGl : public ::testing::Test {
protected:
    void SetUp() override {
        folder = testFolder("options-gl");
        runDir = makeRunTree(folder / "game");
        layouts = runDir / "Data" / "Gui" / "Layouts";
        fs::create_directories(userFolder());
    }
    void TearDown() override {
        if (process.pid > 0 && !hasEnded(process, exitStatus)) {
            kill(process.pid, SIGKILL);
            waitForExit(process, 10s);
        }
        publishTextureCache(runDir);
        if (!HasFailure()) {
            fs::remove_all(folder);
        }
    }

    fs::path userFolder() const {
        return folder / "data" / "Pellagrin" / "Brasswick" / "User" / (std::string("User_") + steamId);
    }

    // Starts the program; `arguments` empty: the window mode and size of the settings.
    void start(const std::vector<std::string>& arguments) {
        waitForTheNextSecond();
        logsBefore = listing(runDir / "Logs");
        exitStatus.reset();
        process = startProgram(BRASSWICK_PROGRAM, arguments, runDir / "Bin",
                               programEnvironment(folder, steamId), folder);
        ASSERT_GT(process.pid, 0);
        ASSERT_TRUE(waitFor([&] { return !(window = windowOf()).empty(); }, 60s)) << report();
        ASSERT_TRUE(waitFor([&] { return menuShows(); }, 180s)) << report();
    }

    bool ended() { return hasEnded(process, exitStatus); }

    std::string windowOf() {
        std::istringstream ids(commandOutput("timeout 10 xdotool search --all --onlyvisible --pid " +
                                             std::to_string(process.pid) + " 2>/dev/null"));
        std::string id;
        ids >> id;
        return id;
    }

    bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (done()) {
                return true;
            }
            if (ended() || std::chrono::steady_clock::now() > deadline) {
                return done();
            }
            std::this_thread::sleep_for(200ms);
        }
    }

    std::string report() const {
        return "game log:\n" + newGameLogs(runDir / "Logs", logsBefore) + "\nstandard error:\n" +
               fileText(folder / "stderr.txt");
    }

    // The client size of the window as the X server has it.
    std::pair<int, int> windowSize() {
        const std::string text =
            commandOutput("timeout 10 xdotool getwindowgeometry " + window + " 2>/dev/null");
        const size_t at = text.find("Geometry: ");
        int width = 0;
        int height = 0;
        if (at != std::string::npos) {
            std::sscanf(text.c_str() + at, "Geometry: %dx%d", &width, &height);
        }
        return {width, height};
    }

    // The 16:9 menu area of the window now, as its screens stand in it: on the window's bottom
    // edge (the menu spreads over a taller window with its bar and screens on that edge).
    LayoutRect menuArea() {
        const auto [width, height] = windowSize();
        LayoutRect area{0, 0, width, height};
        if (width * 9 > height * 16) {
            area.width = static_cast<int>(height * 16.0 / 9.0 + 0.5);
        } else {
            area.height = static_cast<int>(width * 0.5625 + 0.5);
        }
        area.left = (width - area.width) / 2;
        area.top = height - area.height;
        return area;
    }

    LayoutRect widget(const char* layout, const std::string& name, const LayoutRect& parent,
                      bool bottomPlaced) {
        const std::optional<LayoutRect> rect = layoutWidgetRect(layouts / layout, name, parent, bottomPlaced);
        EXPECT_TRUE(rect.has_value()) << name << " in " << layout;
        return rect.value_or(LayoutRect{});
    }
    LayoutRect menuWidget(const char* layout, const std::string& name) {
        return widget(layout, name, menuArea(), true);
    }
    // A widget of an options page, inside the options screen's frame.
    LayoutRect pageWidget(const char* layout, const std::string& name) {
        return widget(layout, name, menuWidget("OptionsMenu.layout", "OptionsFrame"), false);
    }

    void xdotool(const std::string& what) {
        commandOutput("timeout 20 xdotool windowraise " + window + " " + what + " 2>/dev/null");
    }
    // A click at the middle of a widget that is no menu button; the press and release reach the
    // game in order behind the move.
    void click(const LayoutRect& at) {
        xdotool("mousemove --window " + window + " " + std::to_string(at.centreX()) + " " +
                std::to_string(at.centreY()) + " mousedown 1 mouseup 1");
    }
    // The options screen's page name `tab` is clicked once: the log names its page open, and the
    // name shows in the selected page's orange. The menu holds no window that could take the
    // click first: a click it loses is the game's fault.
    void selectPage(const char* tab) {
        const LayoutRect at = menuWidget("OptionsMenu.layout", tab);
        const auto selected = [&] {
            return Picture::capture(window).countIn(at.left, at.top, at.width, at.height, hoveredCaption) >
                   10;
        };
        std::string page = std::string(tab) + " page";
        std::transform(page.begin(), page.end(), page.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        click(at);
        EXPECT_TRUE(waitFor([&] { return lastLogged("Options open: ") == page; }, 30s))
            << "the options did not take the click on " << tab << "\n"
            << report();
        EXPECT_TRUE(waitFor(selected, 30s)) << "the page " << tab << " never showed selected\n" << report();
    }
    // The rest of the game log's last line that holds `start`, from there on; "" when none does.
    std::string lastLogged(std::string_view start) const {
        const std::string log = newGameLogs(runDir / "Logs", logsBefore);
        const size_t at = log.rfind(start);
        if (at == std::string::npos) {
            return {};
        }
        const size_t from = at + start.size();
        return log.substr(from, log.find('\n', from) - from);
    }
    // How many times the game log holds `part`.
    int timesLogged(std::string_view part) const {
        const std::string log = newGameLogs(runDir / "Logs", logsBefore);
        int n = 0;
        for (size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) {
            ++n;
        }
        return n;
    }
    // Whether the log's options have a question open over their page.
    bool questionLogged() {
        const std::string open = lastLogged("Options open: ");
        return open.size() > 10 && open.compare(open.size() - 10, 10, ", question") == 0;
    }
    void keys(const std::string& what) {
        commandOutput("timeout 20 xdotool windowfocus --sync " + window + " " + what + " 2>/dev/null");
    }

    // The main menu shows: the "New game" caption puts light pixels into its rectangle.
    bool menuShows() {
        const Picture picture = Picture::capture(window);
        if (picture.width == 0 || picture.flat()) {
            return false;
        }
        const LayoutRect button = menuWidget("MainMenu.layout", "NewGame");
        int light = 0;
        for (int y = button.top; y < button.top + button.height && y < picture.height; ++y) {
            for (int x = button.left; x < button.left + button.width && x < picture.width; ++x) {
                const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(picture.width) + x) * 3;
                const auto r = static_cast<unsigned char>(picture.rgb[at]);
                const auto g = static_cast<unsigned char>(picture.rgb[at + 1]);
                const auto b = static_cast<unsigned char>(picture.rgb[at + 2]);
                light += r > 200 && g > 200 && b > 200 ? 1 : 0;
            }
        }
        return light > 20;
    }

    // "Options" toggles its screen: clicked once, the log names the screen open.
    void openOptions() {
        clickMenuButton(window, menuWidget("MainMenu.layout", "Options"));
        EXPECT_TRUE(waitFor([&] { return lastLogged("Menu screen open: ") == "options"; }, 30s))
            << "the menu did not take the click on \"Options\"\n"
            << report();
    }

    // The main menu's Exit and the question's Yes: the program ends in order.
    void exitFromTheMenu() {
        clickMenuButton(window, menuWidget("MainMenu.layout", "Exit"));
        clickMenuButton(window, menuWidget("YNMenu.layout", "Yes"));
        ASSERT_TRUE(waitFor([&] { return ended(); }, 90s)) << report();
        EXPECT_EQ(exitStatus, 0) << report();
    }

    // A bar's handle as a picture shows it. The bar is a see-through dark blue, so whatever of
    // the world shows through it stays dark; the handle is opaque brass, lit up while the pointer
    // holds it. The rows read are those of the handle's upper half, above the pointer's tip when
    // the pointer stands on the bar's middle row. `centre` is -1 when no handle shows.
    static constexpr int barEndButton = 16; // the end buttons keep the skin's width
    struct Handle {
        double centre = -1.0;
        int width = 0;
        bool pressed = false;
    };
    static Handle findHandle(const Picture& picture, const LayoutRect& bar) {
        Handle handle;
        const int top = std::max(bar.top + 4, 0);
        const int bottom = std::min(bar.centreY(), picture.height);
        const int first = std::max(bar.left + barEndButton, 0);
        const int last = std::min(bar.left + bar.width - barEndButton, picture.width);
        int runStart = first;
        int brass = 0;
        int lit = 0;
        for (int x = first; x <= last; ++x) {
            int columnBrass = 0;
            for (int y = top; x < last && y < bottom; ++y) {
                const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(picture.width) + x) * 3;
                const int r = static_cast<unsigned char>(picture.rgb[at]);
                const int g = static_cast<unsigned char>(picture.rgb[at + 1]);
                const int b = static_cast<unsigned char>(picture.rgb[at + 2]);
                if (r > 120 && r > g && g > b && r - b > 80) {
                    ++columnBrass;
                    lit += r >= 218 ? 1 : 0;
                }
            }
            if (columnBrass > 0) {
                brass += columnBrass;
                continue;
            }
            // The longest run of brass columns is the handle.
            const int run = x - runStart;
            if (run > handle.width) {
                handle.width = run;
                handle.centre = runStart + (run - 1) / 2.0;
                handle.pressed = lit * 2 > brass;
            }
            runStart = x + 1;
            brass = 0;
            lit = 0;
        }
        return handle.width >= 4 ? handle : Handle{};
    }
    Handle shownHandle(const LayoutRect& bar) { return findHandle(Picture::capture(window), bar); }

    // Drags the bar's handle to `targetX` as a player does: the pointer presses the handle where
    // the picture shows it and waits until the handle lights up, moves in steps of 24 pixels
    // (several pages of the bar, so a press beside the handle cannot pass for a step)
    // and holds each until the handle stands under it, then lets go and waits until the handle
    // is no longer lit. Returns the handle as it is shown at the end.
    Handle dragHandle(const LayoutRect& bar, int targetX) {
        Handle handle;
        EXPECT_TRUE(waitFor([&] { return (handle = shownHandle(bar)).centre >= 0.0; }, 30s)) << report();
        if (handle.centre < 0.0) {
            return handle;
        }
        const std::string y = std::to_string(bar.centreY());
        int x = static_cast<int>(std::lround(handle.centre));
        const double offset = handle.centre - x;
        xdotool("mousemove --window " + window + " " + std::to_string(x) + " " + y + " mousedown 1");
        if (!waitFor([&] { return (handle = shownHandle(bar)).pressed; }, 30s)) {
            ADD_FAILURE() << "the handle at " << x << " did not take the press\n" << report();
            xdotool("mouseup 1");
            return handle;
        }
        // The handle stands on whole steps of the volume.
        const double volumeStep = static_cast<double>(bar.width - 2 * barEndButton - handle.width) / 100.0;
        constexpr int stride = 24;
        while (x != targetX) {
            x = targetX > x ? std::min(x + stride, targetX) : std::max(x - stride, targetX);
            xdotool("mousemove --window " + window + " " + std::to_string(x) + " " + y);
            const double expected = x + offset;
            if (!waitFor(
                    [&] {
                        handle = shownHandle(bar);
                        return handle.pressed && std::abs(handle.centre - expected) <= volumeStep + 1.5;
                    },
                    30s)) {
                ADD_FAILURE() << "the held handle stands at " << handle.centre << " (pressed "
                              << handle.pressed << "), not under the pointer at " << x << "\n"
                              << report();
                break;
            }
        }
        xdotool("mouseup 1");
        EXPECT_TRUE(
            waitFor([&] { return !(handle = shownHandle(bar)).pressed && handle.centre >= 0.0; }, 30s))
            << "the handle did not let go\n"
            << report();
        return handle;
    }

    // A caption's white (not hovered, not selected).
    static bool whitePixel(int r, int g, int b) { return r > 200 && g > 200 && b > 200; }
    int whiteIn(const Picture& picture, const LayoutRect& at) {
        return picture.countIn(at.left, at.top, at.width, at.height, whitePixel);
    }
    // How many pixels of the box are white in one picture and plainly not in the other: the same
    // caption drawn twice differs in none, whatever moves behind it. A caption's edge blends into
    // the panel, so its pixels run through every grey; one near the white line crosses it when
    // the panel behind shifts by a shade, and only a pixel that moved well away from white counts.
    static int captionDifference(const Picture& a, const Picture& b, const LayoutRect& at) {
        int n = 0;
        for (int y = std::max(at.top, 0); y < std::min(at.top + at.height, std::min(a.height, b.height));
             ++y) {
            for (int x = std::max(at.left, 0); x < std::min(at.left + at.width, std::min(a.width, b.width));
                 ++x) {
                const auto darkest = [&](const Picture& p) {
                    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(p.width) + x) * 3;
                    return std::min({static_cast<unsigned char>(p.rgb[i]),
                                     static_cast<unsigned char>(p.rgb[i + 1]),
                                     static_cast<unsigned char>(p.rgb[i + 2])});
                };
                const int first = darkest(a);
                const int second = darkest(b);
                n += (std::max(first, second) > 200 && std::min(first, second) < 160) ? 1 : 0;
            }
        }
        return n;
    }

    // "Load game", the listed world's row and "Delete": the question, its "Yes" and "No" show
    // inside the window above the main menu's strip, whose captions stay as they were drawn;
    // "No" takes the question away and the load screen stays open.
    void deleteQuestionShowsWhole() {
        const auto [width, height] = windowSize();
        clickMenuButton(window, menuWidget("MainMenu.layout", "LoadGame"));
        ASSERT_TRUE(waitFor([&] { return lastLogged("Menu screen open: ") == "load game"; }, 30s))
            << "the menu did not take the click on \"Load game\"\n"
            << report();
        const LayoutRect list = menuWidget("LoadGameMenu.layout", "SavedGames");
        const LayoutRect row{list.left, list.top, list.width / 2,
                             static_cast<int>(static_cast<float>(menuArea().height) / 1080.0f * 45.0f)};
        ASSERT_TRUE(waitFor([&] { return whiteIn(Picture::capture(window), row) > 20; }, 30s))
            << "the load screen does not list the world\n"
            << report();
        const LayoutRect question = menuWidget("LoadGameMenu.layout", "YNPanel");
        const LayoutRect text{question.left, question.top, question.width * 58 / 100, question.height};
        const LayoutRect yes = menuWidget("LoadGameMenu.layout", "Yes");
        const LayoutRect no = menuWidget("LoadGameMenu.layout", "No");
        const auto shows = [&] {
            const Picture now = Picture::capture(window);
            return whiteIn(now, text) > 40 && whiteIn(now, yes) > 10 && whiteIn(now, no) > 10;
        };
        const LayoutRect strip = menuWidget("MainMenu.layout", "MainMenuPanel");
        EXPECT_GE(question.left, 0);
        EXPECT_LE(question.left + question.width, width);
        EXPECT_LT(question.top + question.height, strip.top) << "the question lies on the strip";
        // The row and "Delete" (which toggles the question) are each clicked once and seen taken
        // in the log.
        const int chosen = timesLogged("World chosen on the load screen: ");
        click(row);
        ASSERT_TRUE(waitFor([&] { return timesLogged("World chosen on the load screen: ") > chosen; }, 30s))
            << "the load screen did not take the click on the row\n"
            << report();
        // The strip's captions as drawn before the question: the pictures agree on them over two
        // frame lines of the log, every frame between the two drew them alike (a loaded machine
        // may still be drawing the row's choice).
        Picture before = Picture::capture(window);
        const auto log = [&] { return newGameLogs(runDir / "Logs", logsBefore); };
        size_t agreeingFrom = log().size();
        EXPECT_TRUE(waitFor(
            [&] {
                const Picture now = Picture::capture(window);
                bool same = true;
                for (const char* button : {"Character", "Options", "Exit"}) {
                    same = same && captionDifference(before, now, menuWidget("MainMenu.layout", button)) == 0;
                }
                before = now;
                if (!same) {
                    agreeingFrom = log().size();
                    return false;
                }
                return loggedFrameLines(log(), agreeingFrom) >= 2;
            },
            120s))
            << "the strip's captions never held still\n"
            << report();
        const int asked = timesLogged("Delete question open");
        clickMenuButton(window, menuWidget("LoadGameMenu.layout", "Delete"));
        ASSERT_TRUE(waitFor([&] { return timesLogged("Delete question open") > asked; }, 30s))
            << "the load screen did not take the click on \"Delete\"\n"
            << report();
        ASSERT_TRUE(waitFor([&] { return shows(); }, 30s))
            << "no delete question at " << width << " x " << height << "\n"
            << report();
        const Picture shown = Picture::capture(window);
        for (const char* button : {"Character", "Options", "Exit"}) {
            const LayoutRect at = menuWidget("MainMenu.layout", button);
            EXPECT_GT(whiteIn(shown, at), 20) << button;
            EXPECT_LE(captionDifference(before, shown, at), 4)
                << button << " at " << width << " x " << height;
        }
        clickMenuButton(window, no);
        EXPECT_TRUE(waitFor([&] { return !shows(); }, 60s)) << report();
    }

    std::optional<LayoutRect> shownQuestion() { return optionsQuestionPanel(Picture::capture(window)); }
    // The question's "Yes" or "No" (MsgBox.layout: 0.15 and 0.55 of the panel's width, 0.65 of
    // its height down).
    static LayoutRect answer(const LayoutRect& panel, bool yes) {
        return LayoutRect{panel.left + panel.width * (yes ? 15 : 55) / 100,
                          panel.top + panel.height * 65 / 100, panel.width * 3 / 10, panel.height / 4};
    }

    // The page's "Default" question shows on an opaque panel, wider than the text, which keeps
    // the text field's inset (a twentieth of the panel, where a cut text ends) and half a font
    // height more free on both sides. "No" takes it away.
    void defaultQuestionShowsWhole(const char* layout) {
        // "Default" toggles its question: clicked once, the log has it open.
        clickMenuButton(window, pageWidget(layout, "Default"));
        ASSERT_TRUE(waitFor([&] { return questionLogged(); }, 30s))
            << "the page did not take the click on \"Default\"\n"
            << report();
        waitFor([&] { return shownQuestion().has_value(); }, 30s);
        const Picture shown = Picture::capture(window);
        const std::optional<LayoutRect> panel = optionsQuestionPanel(shown);
        ASSERT_TRUE(panel) << "no opaque question panel on " << layout << "\n" << report();
        // The text: white columns of the message's band (the panel's upper 0.58).
        int first = -1;
        int last = -1;
        for (int x = panel->left; x < panel->left + panel->width; ++x) {
            if (shown.countIn(x, panel->top, 1, panel->height * 58 / 100, whitePixel) > 0) {
                first = first < 0 ? x : first;
                last = x;
            }
        }
        ASSERT_GE(first, 0) << "no text on the question's panel";
        const int margin = panel->width / 20 + static_cast<int>(menuArea().height / 1080.0f * 40.0f) / 2;
        EXPECT_GT(first - panel->left, margin) << layout;
        EXPECT_GT(panel->left + panel->width - 1 - last, margin) << layout;
        clickMenuButton(window, answer(*panel, false));
        EXPECT_TRUE(waitFor([&] { return !shownQuestion(); }, 60s)) << report();
    }

    // The display page shows the window in use. Its window-mode row: the mode in use (Windowed
    // for a "-w" window) is the middle one of the three, so ">" and "<" each lead to another text
    // and back to it, and "<" twice to a third (Fullscreen). "Apply" with the values shown keeps
    // the window's size (a resolution row showing another size would resize it); "Yes" keeps it.
    void displayPageShowsTheWindowInUse() {
        const LayoutRect row = pageWidget("DisplayOptions.layout", "DisplayMode");
        const LayoutRect value{row.left + row.width * 64 / 100, row.top, row.width * 25 / 100, row.height};
        const LayoutRect decrease{row.left + row.width * 55 / 100, row.top + row.height / 10,
                                  row.width * 8 / 100, row.height * 8 / 10};
        const LayoutRect increase{row.left + row.width * 90 / 100, row.top + row.height / 10,
                                  row.width * 8 / 100, row.height * 8 / 10};
        Picture inUse;
        ASSERT_TRUE(waitFor([&] { return whiteIn(inUse = Picture::capture(window), value) > 20; }, 60s));
        const auto sameAs = [&](const Picture& other) {
            return captionDifference(Picture::capture(window), other, value) <= 4;
        };
        const auto step = [&](const LayoutRect& button, const std::function<bool()>& shows,
                              const char* what) {
            clickMenuButton(window, button);
            EXPECT_TRUE(waitFor(shows, 60s)) << what << "\n" << report();
        };
        step(
            increase, [&] { return !sameAs(inUse); }, "\">\" changes the mode shown");
        const Picture next = Picture::capture(window);
        step(
            decrease, [&] { return sameAs(inUse); }, "\"<\" steps back to the mode in use");
        step(
            decrease, [&] { return !sameAs(inUse) && !sameAs(next); }, "\"<\" steps to the third mode");
        step(
            increase, [&] { return sameAs(inUse); }, "\">\" steps back to the mode in use");

        const std::pair<int, int> size = windowSize();
        std::optional<LayoutRect> question;
        clickMenuButton(window, pageWidget("DisplayOptions.layout", "Apply"));
        ASSERT_TRUE(waitFor([&] { return questionLogged(); }, 30s))
            << "the page did not take the click on \"Apply\"\n"
            << report();
        waitFor([&] { return (question = shownQuestion()).has_value(); }, 30s);
        ASSERT_TRUE(question) << "no question after Apply\n" << report();
        EXPECT_EQ(windowSize(), size);
        clickMenuButton(window, answer(*question, true));
        EXPECT_TRUE(waitFor([&] { return !shownQuestion(); }, 60s)) << report();
        EXPECT_EQ(windowSize(), size);
    }

    // The fraction of the bar's travel at which the handle stands.
    static double barFraction(const Handle& handle, const LayoutRect& bar) {
        const double travel = bar.width - 2 * barEndButton - handle.width;
        return (handle.centre - (bar.left + barEndButton + (handle.width - 1) / 2.0)) / travel;
    }

    int storedInt(const std::string& name) {
        GameSettings settings(userFolder() / "settings.json");
        settings.load();
        int value = -1;
        settings.getInt(name, value);
        return value;
    }
    float storedFloat(const std::string& name) {
        GameSettings settings(userFolder() / "settings.json");
        settings.load();
        float value = -1.0f;
        settings.getFloat(name, value);
        return value;
    }

    fs::path runDir;
    fs::path layouts;
    fs::path folder;
    std::set<fs::path> logsBefore;
    ProgramProcess process;
    std::optional<int> exitStatus;
    std::string window;
};

// At 1280 x 720: the delete question of a listed world, "Options" straight from the load
// screen and the display page's window in use; the master volume dragged to the bar's middle,
// the chat bound to Y and the controls page's "Default" question. After a restart at 1600 x 900 (on a
// screen of that size) the delete question again, and the bar where it was left.
TEST_F(OptionsGl, QuestionsShowWholeAndTheVolumeAndTheChatKeyAreKeptOverARestartAtAnotherSize) {
    // The load screen lists the save folder's worlds by their file names.
    fs::create_directories(userFolder() / "Save");
    std::ofstream(userFolder() / "Save" / "Hill.db") << "x";
    ASSERT_NO_FATAL_FAILURE(start({"-w", "-x", "1280", "-y", "720"}));
    ASSERT_NO_FATAL_FAILURE(deleteQuestionShowsWhole());
    // The open load screen leaves the strip's buttons to the mouse: "Options" switches to its
    // screen (the selected page's name turns orange).
    openOptions();
    selectPage("Display");
    ASSERT_NO_FATAL_FAILURE(displayPageShowsTheWindowInUse());
    selectPage("Audio");
    const LayoutRect bar = pageWidget("AudioOptions.layout", "MasterVolume");
    // The handle stands at the bar's end (volume 1); it is dragged to the middle.
    const Handle dragged = dragHandle(bar, bar.centreX());
    ASSERT_FALSE(HasFailure());
    const double shownBefore = barFraction(dragged, bar);
    EXPECT_NEAR(dragged.centre, bar.centreX(), bar.height);
    // The chat's first box captures the next key: Y. The file holds it before the program ends.
    selectPage("Controls");
    const LayoutRect list = pageWidget("ControlOptions.layout", "ControlWindow");
    const float scale = static_cast<float>(menuArea().height) / 1080.0f;
    const LayoutRect rows{list.left, list.top, list.width, static_cast<int>(scale * 1320.0f)};
    const LayoutRect chat = widget("ControlOptionsContainer.layout", "Chat", rows, false);
    const LayoutRect key0{chat.left + chat.width / 2, chat.top, chat.width * 24 / 100, chat.height};
    const fs::path keyFile = userFolder() / "keybinds.json";
    const auto chatOnY = [&] {
        KeyBindings bindings;
        return bindings.load(keyFile) && bindings.getKeyAction('Y', 0) == InputAction::Chat &&
               bindings.getKeyAction(13, 0) != InputAction::Chat;
    };
    // A box that captures the next key shows its text in orange: Y is pressed only once it does.
    const auto capturing = [&] {
        return Picture::capture(window).countIn(
                   key0.left, key0.top, key0.width, key0.height,
                   [](int r, int g, int b) { return r > 200 && g > 90 && g < 170 && b < 60; }) > 5;
    };
    // The menu tells a double click by the time between the two presses as it takes them, a
    // frame at a time: the clicks come close together, so that a loaded machine's slow frame
    // rarely falls between them, and a missed one is clicked again.
    bool captured = false;
    for (int attempt = 0; attempt < 5 && !chatOnY(); ++attempt) {
        xdotool("mousemove --window " + window + " " + std::to_string(key0.centreX()) + " " +
                std::to_string(key0.centreY()) + " click --repeat 2 --delay 40 1");
        if (!waitFor(capturing, 30s)) {
            continue;
        }
        captured = true;
        keys("key --delay 200 y");
        waitFor(chatOnY, 30s);
    }
    EXPECT_TRUE(captured) << "the double click on the chat's key box never opened its capture\n" << report();
    EXPECT_TRUE(chatOnY()) << fileText(keyFile) << report();
    ASSERT_NO_FATAL_FAILURE(defaultQuestionShowsWhole("ControlOptions.layout"));

    ASSERT_NO_FATAL_FAILURE(exitFromTheMenu());
    const float volume = storedFloat("MasterVolume");
    EXPECT_GT(volume, 0.2f);
    EXPECT_LT(volume, 0.8f);

    // After a restart the bar stands where it was left, give or take the one step that the
    // stored volume loses to the truncation. The larger window needs a screen of its size.
    const XvfbDisplay largeScreen(30s, "1920x1080x24");
    ASSERT_TRUE(largeScreen.error().empty()) << largeScreen.error();
    ASSERT_NO_FATAL_FAILURE(start({"-w", "-x", "1600", "-y", "900"}));
    ASSERT_EQ(windowSize(), (std::pair<int, int>{1600, 900}));
    ASSERT_NO_FATAL_FAILURE(deleteQuestionShowsWhole());
    openOptions();
    selectPage("Audio");
    const LayoutRect largeBar = pageWidget("AudioOptions.layout", "MasterVolume");
    Handle shown;
    EXPECT_TRUE(waitFor([&] { return (shown = shownHandle(largeBar)).centre >= 0.0; }, 30s)) << report();
    const double travel = largeBar.width - 2 * barEndButton - shown.width;
    EXPECT_NEAR(barFraction(shown, largeBar), shownBefore, 0.015 + 1.5 / travel);
    ASSERT_NO_FATAL_FAILURE(exitFromTheMenu());
    EXPECT_NEAR(storedFloat("MasterVolume"), volume, 0.011f);
}

// A borderless window at the screen's size; Resolution one down and Apply: the window takes the
// smaller size; with no answer the former size is back after 16 seconds. Apply again and Alt+F4
// during the question: the settings file holds the former size.
TEST_F(OptionsGl, AnUnconfirmedResolutionGoesBackAfter16SecondsAndIsNotKeptByClosing) {
    ExtraScreenMode extraMode;
    ASSERT_TRUE(ExtraScreenMode::listed()) << commandOutput("xrandr 2>&1");
    {
        GameSettings settings(userFolder() / "settings.json");
        settings.setDefaults(0);
        settings.intSetting("DisplayMode") = 3;
        settings.intSetting("Width") = 1280;
        settings.intSetting("Height") = 1024;
        ASSERT_TRUE(settings.save());
    }
    ASSERT_NO_FATAL_FAILURE(start({}));
    const std::pair<int, int> former{1280, 1024};
    ASSERT_EQ(windowSize(), former);

    const std::pair<int, int> smaller{ExtraScreenMode::Width, ExtraScreenMode::Height};
    // The options screen opens once: the window's return to its former size keeps it open.
    bool optionsOpen = false;
    const auto applySmaller = [&] {
        if (!optionsOpen) {
            openOptions();
            optionsOpen = true;
        }
        selectPage("Display");
        const LayoutRect row = pageWidget("DisplayOptions.layout", "Resolution");
        // "Decrease" lies at 0.55 to 0.63 of its row's width (every row of the page has one).
        click(LayoutRect{row.left + row.width * 55 / 100, row.top + row.height / 10, row.width * 8 / 100,
                         row.height * 8 / 10});
        clickMenuButton(window, pageWidget("DisplayOptions.layout", "Apply"));
        return waitFor([&] { return windowSize() == smaller; }, 60s);
    };
    ASSERT_TRUE(applySmaller()) << report();
    EXPECT_TRUE(waitFor([&] { return windowSize() == former; }, 30s)) << report();
    EXPECT_TRUE(waitFor([&] { return menuShows(); }, 30s));

    ASSERT_TRUE(applySmaller()) << report();
    keys("key alt+F4");
    ASSERT_TRUE(waitFor([&] { return ended(); }, 90s)) << report();
    EXPECT_EQ(exitStatus, 0) << report();
    EXPECT_EQ(storedInt("Width"), 1280);
    EXPECT_EQ(storedInt("Height"), 1024);
    EXPECT_EQ(storedInt("DisplayMode"), 3);
}

} // namespace
