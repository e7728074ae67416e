// The built program joined to a harness host, played as a player would: I opens the
// inventory, an item dragged onto the quickbar's fourth slot shows on the strip once the window
// is closed again; a chat line reaches the host once, also when Enter is held long enough for
// the X server to repeat it; "/listplayers" writes both players to the log; two tunnelling
// warnings from the host make one box, whose button closes it; an alert from the host shows at
// the top; and after "/crashthegame" the program still ends in order on Alt+F4.
#include "HostedGameGl.h"

#include "LayoutPlace.h"
#include "net/ClientCommunication.h"
#include "net/ClientInstance.h"
#include "net/RecordingGui.h"

#include "app/console/GlobalHooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

using namespace std::chrono_literals;

namespace {

constexpr int ViewWidth = 640;
constexpr int ViewHeight = 360;

size_t countOf(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

class InventoryChatGl : public HostedGameGl {
protected:
    void xdotool(const std::string& what) {
        commandOutput("timeout 30 xdotool windowraise " + id + " windowfocus --sync " + id + " " + what +
                      " 2>/dev/null");
    }
    // Taps the key (down and up in one go: the game takes both, also within one frame) and
    // waits until the game log says that the window `name` is open, or with `open` false that it
    // is closed; whether it did. The log names the windows that keep the keys from the game
    // whenever they change.
    bool tap(const std::string& key, std::string_view name, bool open) {
        const size_t from = gameLog().size();
        xdotool("key " + key);
        return windowLogged(name, open, from);
    }
    // Whether the log's "Windows open" line since the log's length `from` says that the window
    // `name` is open (`open`) or closed, within a minute. What it last said goes to the failure.
    bool windowLogged(std::string_view name, bool open, size_t from) {
        std::optional<bool> seen;
        if (waitFor([&] { return (seen = loggedWindowOpen(gameLog(), name, from)) == open; }, 60s)) {
            return true;
        }
        ADD_FAILURE() << "the log never said the " << name << " window is " << (open ? "open" : "closed")
                      << "; its last windows line since: \""
                      << lastLoggedLine(gameLog(), "Windows open: ", from).value_or("none") << "\"\n"
                      << report(gameLog());
        return false;
    }
    // Enter opens the chat; it is held past the X server's key-repeat delay (660 ms), as a
    // player may hold it, and as a key held for a moment may be held on a busy machine: it goes
    // up once the log has the chat open and the X server has repeated it (the repeats reach the
    // game in order before the typed line). The repeats must not close the box that the press
    // opened, or the line typed next is lost. The line's Enter is a tap, and the chat closes.
    void say(const std::string& line) {
        const size_t from = gameLog().size();
        const auto pressed = std::chrono::steady_clock::now();
        xdotool("keydown Return");
        const bool opened = windowLogged("chat", true, from);
        std::this_thread::sleep_until(pressed + 1200ms);
        xdotool("keyup Return");
        if (!opened) {
            return;
        }
        xdotool("type --delay 80 '" + line + "'");
        tap("Return", "chat", false);
    }
    // A click at the middle of the message box's button: the move, press and release in one go,
    // which the game takes in order, the press where the pointer went.
    void clickMessageButton() {
        const auto panel = layoutWidgetRect(runDir / "Data" / "Gui" / "Layouts" / "MessageGui.layout",
                                            "MainPanel", LayoutRect{0, 0, ViewWidth, ViewHeight}, false);
        ASSERT_TRUE(panel.has_value());
        const auto button =
            layoutWidgetRect(runDir / "Data" / "Gui" / "Layouts" / "MessageGui.layout", "Button",
                             LayoutRect{(ViewWidth - panel->width) / 2, (ViewHeight - panel->height) / 2,
                                        ViewWidth, ViewHeight},
                             false);
        ASSERT_TRUE(button.has_value());
        const size_t from = gameLog().size();
        xdotool("mousemove --window " + id + " " + std::to_string(button->centreX()) + " " +
                std::to_string(button->centreY()) + " click 1");
        windowLogged("message", false, from);
    }
    // Waits until the window's picture differs clearly from `shown` (the dimmed view behind the
    // message box is gone) and has settled again: frames went by after the box closed, and a
    // warning still queued would be showing.
    bool boxClosed(const Picture& shown) {
        Picture now;
        return waitFor([&] { return changedPixels(shown, now = Picture::capture(id)) > 2000; }, 60s) &&
               steadyPicture(id, now);
    }

    // The widget's place in the window: the inventory's panel sits on the view's bottom edge.
    LayoutRect inventoryWidget(const std::string& name) {
        const auto rect = layoutWidgetRect(runDir / "Data" / "Gui" / "Layouts" / "Inventory.layout", name,
                                           LayoutRect{0, 0, ViewWidth, ViewHeight}, true);
        EXPECT_TRUE(rect.has_value()) << name;
        return rect.value_or(LayoutRect{});
    }
    // The quickbar's cell `slot`, cells of 90 reference pixels in a 1080-line view.
    LayoutRect quickbarCell(int slot) {
        const LayoutRect grid = inventoryWidget("QuickbarGrid");
        const int cell = ViewHeight * 90 / 1080;
        return LayoutRect{grid.left + slot * cell, grid.top, cell, cell};
    }

    // How many pixels of the rectangle (shrunk by a border of 4) differ clearly between two
    // pictures of the window.
    static int changed(const Picture& before, const Picture& after, const LayoutRect& at) {
        int count = 0;
        for (int y = at.top + 4; y < at.top + at.height - 4; ++y) {
            for (int x = at.left + 4; x < at.left + at.width - 4; ++x) {
                if (x < 0 || y < 0 || x >= before.width || y >= before.height || x >= after.width ||
                    y >= after.height) {
                    continue;
                }
                const size_t a = (static_cast<size_t>(y) * before.width + x) * 3;
                const size_t b = (static_cast<size_t>(y) * after.width + x) * 3;
                int difference = 0;
                for (int c = 0; c < 3; ++c) {
                    difference += std::abs(static_cast<unsigned char>(before.rgb[a + c]) -
                                           static_cast<unsigned char>(after.rgb[b + c]));
                }
                count += difference > 60 ? 1 : 0;
            }
        }
        return count;
    }

    // Lines the host's own client received with this text.
    size_t hostHeard(const std::string& text) {
        const std::vector<RecordingGui::Line>& lines = host->gui().chat;
        return static_cast<size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const RecordingGui::Line& line) { return line.text == text; }));
    }
};

TEST_F(InventoryChatGl, QuickbarDragChatCommandsAndOneWarningBoxThenAltF4) {
    startHost(HarnessTransport::Steam, -1);
    ASSERT_FALSE(HasFatalFailure());
    start(connectArguments);
    std::string log;
    ASSERT_TRUE(waitFor([&] { return joinedAs(log = gameLog()).has_value(); }, 180s)) << report(log);
    const uint64_t ownId = *joinedAs(log);
    ASSERT_FALSE((id = window()).empty()) << report(log);
    ASSERT_TRUE(
        waitFor([&] { return (log = gameLog()).find(" joints, 2 characters") != std::string::npos; }, 120s))
        << report(log);

    // The strip before: ten empty slots. I opens the window; the first item of the item grid
    // is dragged onto the quickbar's slot 3 in small steps; I closes the window again.
    xdotool("mousemove --window " + id + " 5 5");
    Picture before;
    ASSERT_TRUE(steadyPicture(id, before)) << report(gameLog());
    ASSERT_TRUE(tap("i", "inventory", true));
    Picture opened;
    ASSERT_TRUE(waitFor([&] { return changedPixels(before, opened = Picture::capture(id)) > 2000; }, 60s))
        << "the inventory never opened\n"
        << report(gameLog());
    ASSERT_TRUE(steadyPicture(id, opened));
    const LayoutRect items = inventoryWidget("ItemGrid");
    const int itemCell = ViewHeight * 98 / 1080;
    const LayoutRect to = quickbarCell(3);
    const int fromX = items.left + itemCell / 2;
    const int fromY = items.top + itemCell / 2;
    // The button goes down on the item and the pointer moves onto the slot in small steps; the
    // button is let go once the picture shows the dragged item over the slot, and the item stays
    // there in the frames drawn after the pointer left (those between two frame lines of the log
    // that came after it).
    std::string drag = "mousemove --window " + id + " " + std::to_string(fromX) + " " +
                       std::to_string(fromY) + " mousedown 1";
    for (int step = 1; step <= 8; ++step) {
        const int x = fromX + (to.centreX() - fromX) * step / 8;
        const int y = fromY + (to.centreY() - fromY) * step / 8;
        drag += " mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y);
    }
    xdotool(drag);
    Picture dragged;
    const bool over = waitFor([&] { return changed(opened, dragged = Picture::capture(id), to) > 40; }, 60s);
    xdotool("mouseup 1 mousemove --window " + id + " 5 5");
    const size_t released = gameLog().size();
    ASSERT_TRUE(over) << "the dragged item never showed over slot 3: " << changed(opened, dragged, to)
                      << " pixels changed\n"
                      << report(gameLog());
    ASSERT_TRUE(waitFor([&] { return loggedFrameLines(gameLog(), released) >= 2; }, 120s))
        << loggedFrameLines(gameLog(), released) << " frame lines since the release\n"
        << report(gameLog());
    const Picture dropped = Picture::capture(id);
    ASSERT_GT(changed(opened, dropped, to), 40) << "the item did not stay on slot 3\n" << report(gameLog());
    ASSERT_TRUE(tap("i", "inventory", false));
    Picture after;
    ASSERT_TRUE(waitFor([&] { return changedPixels(opened, after = Picture::capture(id)) > 2000; }, 60s))
        << "the inventory never closed\n"
        << report(gameLog());
    ASSERT_TRUE(steadyPicture(id, after));
    for (const auto& [name, picture] : {std::pair{"before.ppm", &before}, std::pair{"after.ppm", &after}}) {
        std::ofstream(folder / name, std::ios::binary)
            << "P6\n"
            << picture->width << " " << picture->height << "\n255\n"
            << picture->rgb;
    }
    ASSERT_EQ(after.width, before.width);
    const int slot3 = changed(before, after, quickbarCell(3));
    const int slot6 = changed(before, after, quickbarCell(6));
    EXPECT_GT(slot3, 40) << "the dragged item's icon on the strip's slot 3; slot 6 changed " << slot6 << "\n"
                         << report(gameLog());
    EXPECT_LT(slot6, 10) << "slot 6 stays empty";

    // A chat line reaches the host once, from the player: the host has relayed a later line of
    // the player's, so a second copy of the first would have come before it.
    say("hello from the quickbar");
    EXPECT_TRUE(waitFor([&] { return hostHeard("hello from the quickbar") >= 1; }, 60s)) << report(gameLog());
    say("and a second line");
    EXPECT_TRUE(waitFor([&] { return hostHeard("and a second line") >= 1; }, 60s)) << report(gameLog());
    EXPECT_EQ(hostHeard("hello from the quickbar"), 1u);
    // The host's echo reaches the player's game log as plain text: the sender's colour code
    // stays on the screen.
    EXPECT_TRUE(waitFor([&] { return countOf(gameLog(), "hello from the quickbar") >= 1; }, 60s))
        << report(gameLog());
    static const std::regex colourCode("#[0-9A-Fa-f]{6}");
    std::istringstream logLines(gameLog());
    for (std::string line; std::getline(logLines, line);) {
        if (line.find("Chat: ") != std::string::npos) {
            EXPECT_FALSE(std::regex_search(line, colourCode)) << line;
        }
    }

    // "/listplayers": the host answers with both players, written to the log, not the chat.
    const std::string hostLine = "Player " + std::to_string(hostSteamId) + ": ";
    const std::string ownLine = "Player " + std::to_string(ownId) + ": ";
    const size_t hostListed = countOf(gameLog(), hostLine);
    const size_t ownListed = countOf(gameLog(), ownLine);
    say("/listplayers");
    EXPECT_TRUE(waitFor(
        [&] {
            const std::string text = gameLog();
            return countOf(text, hostLine) > hostListed && countOf(text, ownLine) > ownListed;
        },
        60s))
        << report(gameLog());
    EXPECT_EQ(countOf(gameLog(), "Chat: Player "), 0u);
    EXPECT_EQ(hostHeard("/listplayers"), 0u);

    // Two tunnelling warnings at once: one box. Its button closes it; nothing follows.
    const std::shared_ptr<ClientInstance> player =
        host->getListenServer().getClientCommunication()->getClient(ownId);
    ASSERT_TRUE(player && player->getCharacter()) << host->world();
    // A line from the host after them tells that both warnings reached the program.
    characterWarningHook(player->getCharacterId(), "WARNING_TUNNELING");
    characterWarningHook(player->getCharacterId(), "WARNING_TUNNELING");
    host->gui().outgoing.push_back({"12:00:00", "Host", "after the warnings"});
    EXPECT_TRUE(waitFor(
        [&] {
            const std::string text = gameLog();
            return countOf(text, "Message box: WARNING_TUNNELING") >= 1 &&
                   text.find("after the warnings") != std::string::npos;
        },
        60s))
        << report(gameLog());
    Picture boxShown;
    ASSERT_TRUE(steadyPicture(id, boxShown)) << report(gameLog());
    clickMessageButton();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(boxClosed(boxShown)) << "the button did not close the box\n" << report(gameLog());
    EXPECT_EQ(countOf(gameLog(), "Message box: "), 1u) << report(gameLog());
    // Closed, the box shows the next warning again.
    characterWarningHook(player->getCharacterId(), "WARNING_TUNNELING");
    EXPECT_TRUE(waitFor([&] { return countOf(gameLog(), "Message box: ") == 2; }, 60s)) << report(gameLog());
    ASSERT_TRUE(steadyPicture(id, boxShown)) << report(gameLog());
    clickMessageButton();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(boxClosed(boxShown)) << "the button did not close the box\n" << report(gameLog());

    // An alert from the host shows at the top of the view as a white line with a dark shadow,
    // which the world there (sky, ground) has none of, for its four seconds.
    const auto alertPixels = [&] {
        const Picture picture = Picture::capture(id);
        return picture.shadowedTextPixels(0, 0, picture.width, picture.height / 4);
    };
    const int unalerted = alertPixels();
    host->getListenServer().getClientCommunication()->alertPlayer(ownId, "An alert for the player");
    int alerted = 0;
    EXPECT_TRUE(waitFor([&] { return (alerted = alertPixels()) > unalerted + 30; }, 60s))
        << "the alert line: " << alerted << " shadowed white pixels, " << unalerted << " before\n"
        << report(gameLog());

    // "/crashthegame" only says that it does nothing; Alt+F4 then ends the program in order.
    say("/crashthegame");
    EXPECT_TRUE(
        waitFor([&] { return gameLog().find("This command does nothing") != std::string::npos; }, 60s))
        << report(gameLog());
    xdotool("key alt+F4");
    ASSERT_TRUE(waitFor([&] { return ended(); }, 90s)) << report(gameLog());
    EXPECT_EQ(exitStatus, 0) << report(gameLog());
    EXPECT_EQ(hostHeard("/crashthegame"), 0u);
}

} // namespace
