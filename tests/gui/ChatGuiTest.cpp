/*
 * Checks what becomes of chat text in three places: the line log, the short list of recent
 * messages and the queue for the server. Typed slash commands are answered in the log and stay out
 * of the queue, while ordinary text is queued and adds nothing to the log. Received messages enter
 * through the manager's ClientGuiServices side and are cleaned on the way in. Within a test the
 * steps share one chat, so a name or time display set early shapes later expectations.
 */
#include "gui/ChatGui.h"
#include "gui/ChatCommands.h"
#include "gui/GuiManager.h"
#include "gui/state/ChatText.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The chat without the GUI toolkit: what it keeps, queues and answers is the same as with its
// window (the window tests check the drawing).

TEST(ChatGui, HelpListsEveryCommandInByteOrder) {
    ChatGui chat;
    ChatCommands commands(chat);
    chat.submit("/help");
    ASSERT_FALSE(chat.getLog().getRecent().empty());
    EXPECT_EQ(chat.getLog().getRecent().back(),
              "SYSTEM#ffffff:Available commands:\n/crashthegame\n/debug\n/help\n/listplayers\n/listtextures\n"
              "/polygonmode\n/reload\n/setname\n/time\n");
}

TEST(ChatGui, CommandsAnswerInTheChatAndSendNothing) {
    struct CommandCase {
        std::string typed;
        std::string reply; // the last line added, empty when the command adds none
    };
    // Order matters, because the second "/time" undoes the first. The 26-letter name is cut to 19
    // capitals plus three dots, a bare "/setname" takes the command word itself as the name, and
    // commands are matched case-sensitively.
    const std::vector<CommandCase> cases = {
        {"/setname abcdefghijklmnopqrstuvwxyz", "SYSTEM#ffffff:Name set to ABCDEFGHIJKLMNOPQRS..."},
        {"/setname", "SYSTEM#ffffff:Name set to /SETNAME"},
        {"/time", "#ffffff SYSTEM#ffffff:Time display activated"},
        {"/time", "SYSTEM#ffffff:Time display deactivated"},
        {"/SETNAME shouting", "SYSTEM#ffffff:Command not recognized"},
        {"/nonsense", "SYSTEM#ffffff:Command not recognized"},
        {"/crashthegame", "This command does nothing"},
    };
    GuiManager manager; // "/crashthegame" answers through the running game's chat
    ChatGui& chat = manager.getChatGui();
    ChatCommands commands(chat);
    for (const CommandCase& c : cases) {
        const size_t before = chat.getLog().getRecent().size();
        chat.submit(c.typed);
        ASSERT_FALSE(chat.getLog().getRecent().empty()) << c.typed;
        EXPECT_EQ(chat.getLog().getRecent().back(), c.reply) << c.typed;
        // The recent list stops growing at three messages, so its size can't show that a reply was
        // added once it is full.
        EXPECT_TRUE(before < 3 || chat.getLog().getRecent().size() == 3) << c.typed;
        EXPECT_EQ(chat.getOutgoingCount(), 0u) << c.typed;
    }
    // "/crashthegame" adds its one line and the game goes on.
    const size_t lines = chat.getLog().getLines().size();
    // Extra words after the command don't stop it being recognised.
    chat.submit("/crashthegame now");
    EXPECT_EQ(chat.getLog().getLines().size(), lines + 1);
    EXPECT_EQ(chat.getLog().getLines().back(), "This command does nothing");
}

TEST(ChatGui, ATypedLineIsQueuedWithTimeAndNameAndShownOnlyWhenItComesBack) {
    ChatGui chat;
    // The name is stored in capitals, hence the sender "ADA" below. Its reply adds to the log, so
    // the lines are counted afterwards.
    chat.submit("/setname ada");
    const size_t lines = chat.getLog().getLines().size();
    // A doubled hash is queued as a single one, the empty line is dropped, and the 600 characters
    // are cut to 511.
    chat.submit("hello ##ff8000world");
    chat.submit("");
    chat.submit(std::string(600, 'y'));
    EXPECT_EQ(chat.getLog().getLines().size(), lines) << "nothing is shown until the server echoes it";
    ASSERT_EQ(chat.getOutgoingCount(), 2u);
    std::string time, sender, text;
    ASSERT_TRUE(chat.popOutgoingMessage(time, sender, text));
    EXPECT_EQ(ChatText::cleanStamp(time), time);
    EXPECT_FALSE(time.empty());
    EXPECT_EQ(sender, "ADA");
    EXPECT_EQ(text, "hello #ff8000world");
    ASSERT_TRUE(chat.popOutgoingMessage(time, sender, text));
    EXPECT_EQ(text, std::string(511, 'y'));
    EXPECT_FALSE(chat.popOutgoingMessage(time, sender, text));
}

// The network client hands received lines to the manager (its ClientGuiServices): they are
// cleaned before they reach the log, and the log keeps its last 500 lines.
TEST(ChatGui, ReceivedLinesAreCleanedAndTheLogStaysBounded) {
    GuiManager manager;
    ClientGuiServices& services = manager;
    // The nines are no valid time. In the sender, the leading colour code survives but the second
    // is escaped with a doubled hash. Line breaks become spaces, so "one two three" takes 13 of
    // the 511 characters kept.
    services.addMessage(std::string(127, '9'), "#a0b0c0#ff0000Ada\nSYSTEM",
                        "one\ntwo\rthree" + std::string(2047, 'z'));
    const ChatLog& log = manager.getChatGui().getLog();
    ASSERT_EQ(log.getLines().size(), 1u);
    EXPECT_EQ(log.getLines().back(),
              "#a0b0c0##ff0000Ada SYSTEM#ffffff:one two three" + std::string(511 - 13, 'z'));

    // Turns the time display on, so the lines below gain a stamp prefix.
    manager.getChatGui().submit("/time");
    {
        // The game log gets the line as it reads, without the colour codes.
        LogCapture gameLog;
        services.addMessage("10:11:12", "#a0b0c0Ada", "#7edddewith ##time");
        EXPECT_EQ(log.getLines().back(), "#ffffff10:11:12 #a0b0c0Ada#ffffff:#7edddewith ##time");
        ASSERT_EQ(gameLog.lines.size(), 1u);
        EXPECT_EQ(gameLog.lines[0], "Chat: 10:11:12 Ada: with #time");
    }
    services.addMessage("10:11:12", "#a0b0c0Ada", "with time");
    EXPECT_EQ(log.getLines().back(), "#ffffff10:11:12 #a0b0c0Ada#ffffff:with time");
    // An invalid stamp is left out, but its colour code and space remain.
    services.addMessage("not a time", "#a0b0c0Ada", "bad stamp");
    EXPECT_EQ(log.getLines().back(), "#ffffff #a0b0c0Ada#ffffff:bad stamp");

    // With 500 lines kept, messages 500 to 999 survive and everything earlier is pushed out.
    for (int i = 0; i < 1000; ++i) {
        services.addMessage("", "#a0b0c0Ada", "line " + std::to_string(i));
    }
    ASSERT_EQ(log.getLines().size(), ChatLog::KeptLines);
    EXPECT_EQ(log.getLines().front(), "#ffffff #a0b0c0Ada#ffffff:line 500");
    EXPECT_EQ(log.getLines().back(), "#ffffff #a0b0c0Ada#ffffff:line 999");
    EXPECT_TRUE(manager.getWarnings().getPending().empty());
}

TEST(ChatLog, ClosedViewKeepsThreeMessagesTheLogKeepsLines) {
    ChatLog log;
    log.add("first");
    // Counts as one message in the recent view but as two log lines, giving five lines from four
    // messages.
    log.add("second\nwrapped");
    log.add("third");
    EXPECT_EQ(log.recentText(), "first\nsecond\nwrapped\nthird");
    log.add("fourth");
    EXPECT_EQ(log.recentText(), "second\nwrapped\nthird\nfourth") << "a fourth message pushes the first out";
    EXPECT_EQ(log.text(), "first\nsecond\nwrapped\nthird\nfourth") << "the open chat shows all four";
    EXPECT_EQ(log.getLines().size(), 5u);
}
