#include "GuiManagerGlFixture.h"
#include "app/InputTarget.h"
#include "app/settings/KeyBindings.h"
#include "gui/ChatCommands.h"
#include "gui/GuiManager.h"
#include "gui/state/ChatText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

class ChatGuiGl : public GuiManagerGlFixture {
protected:
    void frame(float dt = 0.016f) {
        manager->update(dt);
        manager->lateUpdate(dt);
        manager->relayout();
    }

    static void pressKey(MyGUI::KeyCode key) {
        MyGUI::InputManager::getInstance().injectKeyPress(key, 0);
        MyGUI::InputManager::getInstance().injectKeyRelease(key);
    }

    // Enter as the window hands it over: the toolkit first, the game only what it did not take.
    void enterDown() {
        if (!MyGUI::InputManager::getInstance().injectKeyPress(MyGUI::KeyCode::Return, 13)) {
            manager->keyEvent(KeyEvent{InputEventState::Pressed, GuiManager::EnterKey, 0});
        }
    }
    void enterUp() {
        if (!MyGUI::InputManager::getInstance().injectKeyRelease(MyGUI::KeyCode::Return)) {
            manager->keyEvent(KeyEvent{InputEventState::Released, GuiManager::EnterKey, 0});
        }
    }
    // Text as the window hands it over: characters without a key.
    static void type(const std::string& text) {
        for (char c : text) {
            MyGUI::InputManager::getInstance().injectKeyPress(MyGUI::KeyCode::None,
                                                              static_cast<MyGUI::Char>(c));
        }
    }
    // The lines queued for the server, taken.
    std::vector<std::string> sent() {
        std::vector<std::string> lines;
        std::string time, sender, text;
        while (chat().popOutgoingMessage(time, sender, text)) {
            lines.push_back(text);
        }
        return lines;
    }

    ChatGui& chat() { return manager->getChatGui(); }
    std::string shown() { return chat().getReceived()->getCaption().asUTF8(); }
};

} // namespace

TEST_F(ChatGuiGl, ClosedItShowsTheLastThreeLinesOpenTheWholeLog) {
    ASSERT_NE(chat().getRoot(), nullptr);
    frame();
    EXPECT_FALSE(chat().getRoot()->getVisible()) << "nothing said yet";
    for (const char* text : {"one", "two", "three", "four"}) {
        chat().addMessage("", "SYSTEM", text);
    }
    frame();
    EXPECT_TRUE(chat().getRoot()->getVisible());
    EXPECT_EQ(shown(), "SYSTEM#ffffff:two\nSYSTEM#ffffff:three\nSYSTEM#ffffff:four");
    EXPECT_FALSE(manager->anyGuiOpen());
    // The lines stand in the window's bottom left corner, inside the root, which clips them.
    const MyGUI::IntCoord root = chat().getRoot()->getAbsoluteCoord();
    const MyGUI::IntCoord lines = chat().getReceived()->getAbsoluteCoord();
    EXPECT_EQ(root.left, 0);
    EXPECT_EQ(root.bottom(), MyGUI::RenderManager::getInstance().getViewSize().height);
    EXPECT_GE(lines.top, root.top);
    EXPECT_LE(lines.bottom(), root.bottom());
    EXPECT_GT(lines.height, root.height / 2);

    chat().toggle();
    frame();
    frame();
    EXPECT_EQ(shown(), "SYSTEM#ffffff:one\nSYSTEM#ffffff:two\nSYSTEM#ffffff:three\nSYSTEM#ffffff:four");
    EXPECT_TRUE(manager->anyGuiOpen()) << "the open chat counts from the next frame";
    EXPECT_TRUE(chat().getInput()->getVisible());
    EXPECT_EQ(MyGUI::InputManager::getInstance().getKeyFocusWidget(), chat().getInput());

    // Escape in the input box closes the chat and drops the typed text.
    chat().getInput()->setCaption("never sent");
    pressKey(MyGUI::KeyCode::Escape);
    EXPECT_FALSE(chat().isOpen());
    EXPECT_EQ(chat().getOutgoingCount(), 0u);
    EXPECT_EQ(chat().getInput()->getCaption(), "");

    // The text fades during the last of its eleven seconds, then the window hides.
    frame(10.5f);
    EXPECT_TRUE(chat().getRoot()->getVisible());
    EXPECT_NEAR(chat().getReceived()->getAlpha(), 0.5f, 0.02f);
    frame(1.0f);
    EXPECT_FALSE(chat().getRoot()->getVisible());
}

TEST_F(ChatGuiGl, ReturnQueuesTheTypedLineAndClosesTheChat) {
    ChatCommands commands(chat());
    chat().toggle();
    frame();
    // The input box keeps a typed '#' doubled.
    chat().getInput()->setCaption("##ff8000orange");
    pressKey(MyGUI::KeyCode::Return);
    EXPECT_FALSE(chat().isOpen());
    ASSERT_EQ(chat().getOutgoingCount(), 1u);
    std::string time, sender, text;
    ASSERT_TRUE(chat().popOutgoingMessage(time, sender, text));
    EXPECT_EQ(text, "#ff8000orange");
    EXPECT_EQ(ChatText::cleanStamp(time), time);

    chat().toggle();
    frame();
    chat().getInput()->setCaption("/setname tollivan");
    pressKey(MyGUI::KeyCode::NumpadEnter);
    EXPECT_EQ(chat().getLocalName(), "TOLLIVAN");
    EXPECT_EQ(chat().getOutgoingCount(), 0u);
}

// Enter on a closed chat opens it and the box takes the keys typed right behind it, before the
// next frame (a busy machine hands several frames' keys over at once): the line is whole.
TEST_F(ChatGuiGl, TheKeysTypedRightBehindTheOpeningEnterGoIntoTheLine) {
    KeyBindings bindings;
    bindings.setDefaults();
    enterDown();
    ASSERT_TRUE(chat().isOpen());
    type("typed at once");
    enterUp();
    enterDown();
    EXPECT_FALSE(chat().isOpen());
    enterUp();
    EXPECT_EQ(sent(), std::vector<std::string>{"typed at once"});
}

// Enter held down opens the chat once: the window repeats the held key's press into the input
// box (the game itself hears the press only once), and those repeats neither send the line
// nor close the box. Once the key came up, or after another key, Enter sends again.
TEST_F(ChatGuiGl, TheHeldEnterThatOpenedTheChatDoesNotCloseIt) {
    KeyBindings bindings;
    bindings.setDefaults();
    MyGUI::InputManager& toolkit = MyGUI::InputManager::getInstance();
    enterDown();
    ASSERT_TRUE(chat().isOpen());
    for (int repeat = 0; repeat < 3; ++repeat) {
        EXPECT_TRUE(toolkit.injectKeyPress(MyGUI::KeyCode::Return, 13)) << "the box takes repeat " << repeat;
        frame();
        EXPECT_TRUE(chat().isOpen()) << "repeat " << repeat;
    }
    enterUp();
    type("held then typed");
    EXPECT_TRUE(chat().isOpen());
    enterDown();
    EXPECT_FALSE(chat().isOpen()) << "a new Enter sends the line";
    enterUp();

    // Still held, but typing came in between: the window repeats no longer, an Enter is new.
    enterDown();
    ASSERT_TRUE(chat().isOpen());
    type("x");
    toolkit.injectKeyPress(MyGUI::KeyCode::Return, 13);
    EXPECT_FALSE(chat().isOpen());
    enterUp();

    // A click elsewhere took the keyboard, so the game heard the release: the next Enter sends.
    enterDown();
    ASSERT_TRUE(chat().isOpen());
    toolkit.resetKeyFocusWidget();
    enterUp();
    frame();
    type("y");
    enterDown();
    EXPECT_FALSE(chat().isOpen());
    EXPECT_EQ(sent(), (std::vector<std::string>{"held then typed", "x", "y"}));
}

// Lines are broken to the received box's width as its font measures them: every piece fits,
// and the pieces put together give the line back less the blanks broken at.
TEST_F(ChatGuiGl, LongLinesWrapToTheBoxWidth) {
    const std::string words = "the quick brown fox jumps over the lazy dog and keeps on running far away ";
    std::string longText;
    while (ChatText::countCharacters(longText) < ChatText::MaxTextCharacters) {
        longText += words;
    }
    longText = ChatText::cutCharacters(longText, ChatText::MaxTextCharacters);
    const std::string oneWord(200, 'W');
    for (const std::string& text : {longText, oneWord}) {
        const size_t before = chat().getLog().getLines().size();
        chat().addMessage("", "Ada", text);
        const auto& lines = chat().getLog().getLines();
        ASSERT_GT(lines.size(), before + 1) << "a line this long takes several";
        std::string joined;
        MyGUI::EditBox* probe = chat().getReceived();
        const int width = probe->getClientCoord().width;
        for (size_t i = before; i < lines.size(); ++i) {
            probe->setCaption(lines[i]);
            EXPECT_LT(probe->getTextSize().width, width) << lines[i];
            joined += lines[i];
        }
        std::string expected = "Ada#ffffff:" + text;
        std::string joinedBlanks;
        for (char c : joined) {
            joinedBlanks += c == ' ' ? "" : std::string(1, c);
        }
        std::string expectedBlanks;
        for (char c : expected) {
            expectedBlanks += c == ' ' ? "" : std::string(1, c);
        }
        EXPECT_EQ(joinedBlanks, expectedBlanks);
        // Breaking only drops blanks, at most one where each piece ends.
        ASSERT_LE(joined.size(), expected.size()) << joined;
        EXPECT_LE(expected.size() - joined.size(), lines.size() - before);
    }
}

// A new window size rebuilds the chat: its lines, its name, its time display and whether it is
// shown stay.
TEST_F(ChatGuiGl, ARebuildKeepsTheLinesAndTheWindowsState) {
    chat().submit("/time");
    chat().addMessage("12:00:01", "", "hi");
    frame();
    ASSERT_TRUE(chat().getRoot()->getVisible());
    manager->setScreenSize(800, 600);
    frame();
    EXPECT_TRUE(chat().getRoot()->getVisible());
    EXPECT_TRUE(chat().isTimeDisplay());
    frame();
    chat().toggle();
    frame();
    // The panel ends left of the quickbar: a line may break at a blank.
    std::string lines = shown();
    std::replace(lines.begin(), lines.end(), '\n', ' ');
    EXPECT_EQ(lines, "#ffffff SYSTEM#ffffff:Time display activated #ffffff12:00:01 hi");
}
