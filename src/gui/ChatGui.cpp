/*
 * Runs the chat panel: it keeps the log of lines, fades the panel in and out, takes typed lines
 * and either runs them as commands or queues them for sending. Enter hands the typed text to
 * submit(), which passes a line starting with '/' to dispatchCommand() and puts anything else into
 * the outgoing queue, emptied through popOutgoingMessage(). Lines to show go through addMessage(),
 * which wraps, stores and logs them and restarts the display timer. The open flag and that timer
 * decide in update() what is visible. The log and the commands also work without widgets, so the
 * methods test the widget pointers first.
 */
#include "gui/ChatGui.h"

#include "app/console/GlobalHooks.h"
#include "gui/ScaleWidgetFonts.h"
#include "gui/WidgetTeardown.h"
#include "gui/menu/LayoutWidget.h"
#include "gui/state/ChatText.h"
#include "platform/steam/SteamApi.h"

#include <MyGUI.h>

#include <algorithm>
#include <limits>

namespace {

bool toolkitUp() {
    return MyGUI::Gui::getInstancePtr() != nullptr;
}

// The step is a rate times the frame time, so a fade lasts equally long at any frame rate. With a
// rate of 4, a frame of 0.05 s and a top of 0.5, alpha goes 0.2, 0.4, 0.5.
void raiseAlpha(MyGUI::Widget* widget, float step, float top) {
    if (widget != nullptr) {
        widget->setAlpha(std::min(widget->getAlpha() + step, top));
    }
}

void lowerAlpha(MyGUI::Widget* widget, float step) {
    if (widget != nullptr) {
        widget->setAlpha(std::max(widget->getAlpha() - step, 0.0f));
    }
}

} // namespace

ChatGui::ChatGui() : localName("ME") {
    // A pipe of zero means the Steam API is not running; the name then stays "ME", as it does for
    // an empty persona name.
    if (SteamAPI_GetHSteamPipe() != 0) {
        if (ISteamFriends* friends = SteamFriends()) {
            if (const char* persona = friends->GetPersonaName(); persona != nullptr && *persona != '\0') {
                localName = persona;
            }
        }
    }
    registerCommand("/setname", [this](const std::string& line) {
        // For "/setname Bob" the blank is at 8 and the name starts at 9.
        const size_t blank = line.find(' ');
        localName = ChatText::chatName(blank == std::string::npos ? line : line.substr(blank + 1));
        addMessage("", "SYSTEM", "Name set to " + localName);
    });
    registerCommand("/time", [this](const std::string&) {
        // The switch is read when a line is composed, so lines already in the log keep their form.
        timeDisplay = !timeDisplay;
        addMessage("", "SYSTEM", timeDisplay ? "Time display activated" : "Time display deactivated");
    });
    registerCommand("/help", [this](const std::string&) {
        std::string text = "Available commands:\n";
        // The table is read when the command runs, so commands registered later by others are
        // listed too.
        for (const auto& command : commands) {
            text += command.first + "\n";
        }
        addMessage("", "SYSTEM", text);
    });
}

// Makes the widgets but leaves whether they show to the callers: initialise() hides them,
// recreate() restores the earlier state.
void ChatGui::build(const GuiArea& area, float scaleY) {
    MyGUI::Gui& gui = MyGUI::Gui::getInstance();
    root = gui.createWidgetT("Widget", "", MyGUI::IntCoord(area.left, area.top, area.width, area.height),
                             MyGUI::Align::Left | MyGUI::Align::Bottom, "Overlapped", "");
    MyGUI::LayoutManager::getInstance().loadLayout("ChatGui.layout", "", root);
    MyGUI::Widget* panel = findLayoutWidget<MyGUI::Widget>(root, "MainPanel");
    // A positive rightEdge caps the panel: with left 10, right 700 and an edge of 600, the width
    // becomes 590.
    if (rightEdge > 0 && panel->getRight() > rightEdge) {
        panel->setSize(rightEdge - panel->getLeft(), panel->getHeight());
    }
    // The root shrinks to the panel before it is placed, since its height decides where it stands
    // on the bottom edge of the view.
    root->setSize(panel->getSize());
    const MyGUI::IntSize view = MyGUI::RenderManager::getInstance().getViewSize();
    root->setPosition(0, view.height - root->getHeight());
    input = findLayoutWidget<MyGUI::EditBox>(root, "Message");
    received = findLayoutWidget<MyGUI::EditBox>(root, "RecievedMessages");
    background = findLayoutWidget<MyGUI::Widget>(root, "Background");
    input->eventKeyButtonPressed += MyGUI::newDelegate(this, &ChatGui::onMessageKey);
    input->eventKeyButtonReleased += MyGUI::newDelegate(this, &ChatGui::onMessageKeyReleased);
    input->setEnabled(true);
    // An edit box has a default length limit that a long log would run into.
    received->setMaxTextLength(std::numeric_limits<size_t>::max());
    const int height = scaledFontHeight(FontHeight, scaleY);
    input->setFontHeight(height);
    received->setFontHeight(height);
}

void ChatGui::initialise(const GuiArea& area, float scaleY) {
    if (!toolkitUp()) {
        return;
    }
    build(area, scaleY);
    root->setVisible(false);
    root->setEnabled(false);
    input->setVisible(false);
    scaleWidgetFonts(root, scaleY);
    showLines();
}

void ChatGui::recreate(const GuiArea& area, float scaleY) {
    if (root == nullptr) {
        return;
    }
    // The line being typed stays in the box with its caret, and the box keeps the keyboard; the
    // panel keeps how far it had faded in or out.
    const bool visible = root->getVisible();
    const MyGUI::UString typed = input->getCaption();
    const size_t caret = input->getTextCursor();
    // Compared before the teardown, while input still points to the old box.
    const bool focused = MyGUI::InputManager::getInstance().getKeyFocusWidget() == input;
    const float inputAlpha = input->getParent()->getAlpha();
    const float backgroundAlpha = background->getAlpha();
    const float receivedAlpha = received->getAlpha();
    destroyWidgets();
    build(area, scaleY);
    root->setEnabled(open);
    root->setVisible(visible);
    input->setVisible(open);
    scaleWidgetFonts(root, scaleY);
    input->setCaption(typed);
    // The caret is set after the caption, because it is held within the length of the text now in
    // the box.
    input->setTextCursor(std::min(caret, input->getTextLength()));
    input->getParent()->setAlpha(inputAlpha);
    background->setAlpha(backgroundAlpha);
    received->setAlpha(receivedAlpha);
    if (focused && open) {
        MyGUI::InputManager::getInstance().setKeyFocusWidget(input);
    }
    showLines();
}

void ChatGui::destroyWidgets() {
    // The members are cleared before the tree goes, so a method called during the teardown finds
    // no widgets instead of dying ones.
    MyGUI::Widget* gone = root;
    root = nullptr;
    input = nullptr;
    received = nullptr;
    background = nullptr;
    destroyWidgetTree(gone);
}

void ChatGui::update(float dt) {
    if (root == nullptr) {
        return;
    }
    MyGUI::InputManager& inputs = MyGUI::InputManager::getInstance();
    if (open) {
        // Taken again each frame while open, so a click elsewhere does not keep the keyboard from
        // the line.
        inputs.setKeyFocusWidget(input);
        raiseAlpha(background, 4.0f * dt, 0.5f);
        raiseAlpha(input->getParent(), 4.0f * dt, 0.7f);
        raiseAlpha(received, 8.0f * dt, 1.0f);
    } else {
        timer = std::max(timer - dt, 0.0f);
        // The lines stay opaque until the last second, then fade with the timer: 3 s left gives
        // 1.0, 0.4 s left gives 0.4.
        received->setAlpha(std::min(timer, 1.0f));
        if (inputs.getKeyFocusWidget() == input) {
            inputs.resetKeyFocusWidget();
        }
        lowerAlpha(background, 4.0f * dt);
        lowerAlpha(input->getParent(), 4.0f * dt);
    }
    root->setVisible(timer > 0.0f || open);
    received->setVisibleVScroll(open);
}

void ChatGui::toggle() {
    // Restarted on closing as well, so the recent lines linger after the box is gone.
    timer = DisplaySeconds;
    open = !open;
    openingEnterHeld = false;
    if (root == nullptr) {
        return;
    }
    // The box is enabled and shown before it takes the keyboard: the toolkit gives no focus to
    // a widget it cannot use, and the keys typed right behind the opening Enter, handled before
    // the next frame, would go to the game and be lost to the line.
    root->setEnabled(open);
    input->setVisible(open);
    MyGUI::InputManager& inputs = MyGUI::InputManager::getInstance();
    if (open) {
        inputs.setKeyFocusWidget(input);
    } else {
        if (inputs.getKeyFocusWidget() == input) {
            inputs.resetKeyFocusWidget();
        }
        input->setCaption("");
    }
    showLines();
}

void ChatGui::toggleByKey(bool enter) {
    toggle();
    // Set after toggle(), which clears it. It holds only when an Enter opened the chat.
    openingEnterHeld = open && enter;
}

void ChatGui::showLines() {
    if (received == nullptr) {
        return;
    }
    received->setCaption(open ? log.text() : log.recentText());
    if (open) {
        // The caret at the end scrolls the box to the newest line.
        received->setTextCursor(received->getTextLength());
    }
}

// The width of a piece of text as the received box lays it out (colour codes take no room).
int ChatGui::measure(const std::string& text) const {
    // This overwrites what the box shows, so the caller must run showLines() afterwards, as
    // addMessage() does.
    received->setCaption(text);
    return received->getTextSize().width;
}

void ChatGui::addMessage(const std::string& time, const std::string& sender, const std::string& text) {
    timer = DisplaySeconds;
    const std::string line = ChatText::compose(time, sender, text, timeDisplay);
    std::string wrapped = line;
    // Lines are wrapped once, on arrival, and stored that way; without a box they are stored
    // unwrapped.
    if (received != nullptr) {
        const int width = received->getClientCoord().width;
        wrapped = ChatText::wrap(line, width,
                                 [this](std::string_view piece) { return measure(std::string(piece)); });
    }
    log.add(wrapped);
    // The game log keeps every line too, as plain text: no colour codes, "##" as '#'.
    std::string logged = "Chat: ";
    if (timeDisplay && !time.empty()) {
        logged += time + " ";
    }
    if (!sender.empty()) {
        logged += sender + ": ";
    }
    logged += text;
    consolePrint(ChatText::plainText(logged).c_str());
    showLines();
}

void ChatGui::addReceived(const std::string& time, const std::string& sender, const std::string& text) {
    // Only this path cleans its fields. The game's own lines go straight to addMessage() and keep
    // their colour codes, as the texture list does.
    addMessage(ChatText::cleanStamp(time), ChatText::cleanSender(sender), ChatText::cleanText(text));
}

void ChatGui::registerCommand(const std::string& name, Command handler) {
    commands[name] = std::move(handler);
}

void ChatGui::dispatchCommand(const std::string& line) {
    // "/time now" gives "/time"; without a blank, find returns npos and the whole line is the
    // name.
    const std::string name = line.substr(0, line.find(' '));
    const auto found = commands.find(name);
    if (found == commands.end()) {
        addMessage("", "SYSTEM", "Command not recognized");
        return;
    }
    // A copy: a handler may register commands.
    const Command handler = found->second;
    handler(line);
}

void ChatGui::submit(const std::string& typed) {
    const std::string text = ChatText::unescapeColourCodes(typed);
    if (text.empty()) {
        return;
    }
    if (text.front() == '/') {
        dispatchCommand(text);
    } else {
        // A message is only queued here, not added to the log.
        outgoing.push_back(ChatMessage{ChatText::localTime(), localName,
                                       ChatText::cutCharacters(text, ChatText::MaxTextCharacters)});
    }
    if (input != nullptr) {
        input->setCaption("");
    }
}

bool ChatGui::popOutgoingMessage(std::string& time, std::string& sender, std::string& text) {
    // The three outputs stay untouched when nothing waits; otherwise the oldest message comes
    // first.
    if (outgoing.empty()) {
        return false;
    }
    time = std::move(outgoing.front().time);
    sender = std::move(outgoing.front().sender);
    text = std::move(outgoing.front().text);
    outgoing.pop_front();
    return true;
}

void ChatGui::onMessageKey(MyGUI::Widget* sender, MyGUI::KeyCode key, MyGUI::Char character) {
    (void)sender;
    (void)character;
    const bool enter = key == MyGUI::KeyCode::Return || key == MyGUI::KeyCode::NumpadEnter;
    if (enter && openingEnterHeld) {
        return; // the held opening Enter, repeated
    }
    // The window repeats only the key pressed last: after another key, an Enter is a new press.
    openingEnterHeld = false;
    if (enter) {
        // The text is submitted before toggle(), which empties the box on closing. An empty line
        // sends nothing and just closes the chat.
        submit(input->getCaption().asUTF8());
        toggle();
    } else if (key == MyGUI::KeyCode::Escape) {
        toggle();
    }
}

void ChatGui::onMessageKeyReleased(MyGUI::Widget* sender, MyGUI::KeyCode key) {
    (void)sender;
    // Both Enter keys count, matching the test in onMessageKey().
    if (key == MyGUI::KeyCode::Return || key == MyGUI::KeyCode::NumpadEnter) {
        enterReleased();
    }
}
