// The chat of the built program opens with the key the player bound to it: with "Chat" moved
// from Enter to Y in the key-bindings file, Enter no longer opens it and Y does. What the chat
// sends reaches the harness host, whose own client records every line the server relays.
#include "HostedGameGl.h"

#include "app/settings/InputActions.h"
#include "app/settings/KeyBindings.h"
#include "net/RecordingGui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

using namespace std::chrono_literals;

namespace {

class ChatKeyGl : public HostedGameGl {
protected:
    // Whether the host's client received a relayed line with this text.
    bool hostHeard(const std::string& text) {
        const std::vector<RecordingGui::Line>& lines = host->gui().chat;
        return std::any_of(lines.begin(), lines.end(),
                           [&](const RecordingGui::Line& line) { return line.text == text; });
    }
};

TEST_F(ChatKeyGl, TheChatOpensWithTheKeyBoundToItAndNotWithTheDefaultEnter) {
    const std::filesystem::path userFolder =
        folder / "data" / "Pellagrin" / "Brasswick" / "User" / (std::string("User_") + playerSteamId);
    std::filesystem::create_directories(userFolder);
    {
        KeyBindings bindings;
        bindings.setDefaults();
        bindings.bindKey(0, 0, 13);
        bindings.bindKey(InputAction::Chat, 0, 'Y');
        ASSERT_TRUE(bindings.save(userFolder / "keybinds.json"));
    }

    startHost(HarnessTransport::Steam, -1);
    ASSERT_FALSE(HasFatalFailure());
    start(connectArguments);
    std::string log;
    ASSERT_TRUE(waitFor([&] { return joinedAs(log = gameLog()).has_value(); }, 180s)) << report(log);
    ASSERT_FALSE((id = window()).empty()) << report(log);
    ASSERT_TRUE(
        waitFor([&] { return (log = gameLog()).find(" joints, 2 characters") != std::string::npos; }, 120s))
        << report(log);

    // Enter, a word of unbound letters and Enter: no chat opened, nothing is sent. Then Y, and
    // once the log has the chat open a word and Enter: the line goes out. Lines reach the host in
    // order, so when the second is there the first would be too.
    xdotool("key Return type --delay 100 lol");
    xdotool("key Return");
    const size_t beforeY = gameLog().size();
    xdotool("key y");
    std::optional<bool> open;
    ASSERT_TRUE(waitFor([&] { return (open = loggedWindowOpen(gameLog(), "chat", beforeY)) == true; }, 60s))
        << "Y did not open the chat; the log's last windows line since: \""
        << lastLoggedLine(gameLog(), "Windows open: ", beforeY).value_or("none") << "\"\n"
        << report(gameLog());
    xdotool("type --delay 100 pop");
    xdotool("key Return");
    EXPECT_TRUE(waitFor([&] { return hostHeard("pop"); }, 60s)) << report(gameLog());
    EXPECT_FALSE(hostHeard("lol"));
    EXPECT_FALSE(hostHeard("ylol")) << "Y typed into an open chat";
}

} // namespace
