#pragma once

#include "gui/GuiArea.h"
#include "gui/state/ChatLog.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

class Player2;

#include <MyGUI_KeyCode.h>
#include <MyGUI_Types.h>

namespace MyGUI {
class EditBox;
class Widget;
} // namespace MyGUI

// The chat of a running game: a panel at the bottom left with the received lines and a one-line
// input box. Closed, it shows the last three messages for a while after each new one and then
// fades out; open, it shows the whole log (its last ChatLog::KeptLines lines) with a scroll bar
// and takes the keyboard. A typed line is either a slash command, run here through the command
// table, or a chat line queued for the network client, which sends it to the server; it shows
// when the server relays it back.
//
// Lines received from other machines are cleaned before they are composed (ChatText): one line
// of bounded length, a sender that cannot hide its colour, a stamp that is hh:mm:ss or nothing.
// The received box is a plain edit box with colour codes: network text never reaches markup.
//
// The widgets exist between initialise and destroyWidgets; without them (a host without the GUI
// toolkit) the chat keeps its lines, commands and queue all the same. Main thread only.
class ChatGui {
public:
    static constexpr float DisplaySeconds = 11.0f;
    static constexpr int FontHeight = 22;

    struct ChatMessage {
        std::string time;
        std::string sender;
        std::string text;
    };
    using Command = std::function<void(const std::string& line)>;

    ChatGui();
    ChatGui(const ChatGui&) = delete;
    ChatGui& operator=(const ChatGui&) = delete;

    void initialise(const GuiArea& area, float scaleY);
    void recreate(const GuiArea& area, float scaleY);
    // The chat's panel ends left of this x (the quickbar's left edge, less a gap), so that its
    // lines and its input box stay clear of the quickbar; 0 leaves the layout's width. Taken at
    // the next initialise or recreate.
    void keepLeftOf(int x) { rightEdge = x; }
    void destroyWidgets();
    void update(float dt);
    // Opens a closed chat, closes an open one.
    void toggle();
    // The same for a press of the chat key; `enter` when that key is Enter. While the player
    // holds the Enter that opened the box, the window repeats its press into the input box: such
    // a repeat is not a Return of the player's and neither sends the line nor closes the box.
    void toggleByKey(bool enter);
    // The Enter key came up, wherever its release went (the input box or the game).
    void enterReleased() { openingEnterHeld = false; }
    void setPlayer(std::shared_ptr<Player2> newPlayer) { player = std::move(newPlayer); }

    // A line shown to the player; either of the first two may be empty. Local callers only:
    // lines from the network go through addReceived.
    void addMessage(const std::string& time, const std::string& sender, const std::string& text);
    // A line relayed by the server: cleaned, then added.
    void addReceived(const std::string& time, const std::string& sender, const std::string& text);
    void registerCommand(const std::string& name, Command handler);
    // What Return in the input box does with its text.
    void submit(const std::string& typed);
    // The oldest outgoing line; false when none is waiting.
    bool popOutgoingMessage(std::string& time, std::string& sender, std::string& text);
    size_t getOutgoingCount() const { return outgoing.size(); }

    bool isOpen() const { return open; }
    bool wasOpen() const { return openPrev; }
    // End of frame: the previous-frame copy of the open flag.
    void endFrame() { openPrev = open; }
    bool isTimeDisplay() const { return timeDisplay; }
    const std::string& getLocalName() const { return localName; }
    const ChatLog& getLog() const { return log; }
    const std::map<std::string, Command>& getCommands() const { return commands; }
    MyGUI::Widget* getRoot() const { return root; }
    MyGUI::EditBox* getInput() const { return input; }
    MyGUI::EditBox* getReceived() const { return received; }

private:
    void build(const GuiArea& area, float scaleY);
    void dispatchCommand(const std::string& line);
    void showLines();
    void onMessageKey(MyGUI::Widget* sender, MyGUI::KeyCode key, MyGUI::Char character);
    void onMessageKeyReleased(MyGUI::Widget* sender, MyGUI::KeyCode key);
    int measure(const std::string& text) const;

    int rightEdge = 0;
    bool open = false;
    bool openPrev = false;
    // The Enter that opened the box is still down (no release and no other key since).
    bool openingEnterHeld = false;
    bool timeDisplay = false;
    float timer = 0.0f;
    ChatLog log;
    std::string localName;
    std::shared_ptr<Player2> player;
    std::deque<ChatMessage> outgoing;
    std::map<std::string, Command> commands;
    MyGUI::Widget* root = nullptr;
    MyGUI::EditBox* input = nullptr;
    MyGUI::EditBox* received = nullptr;
    MyGUI::Widget* background = nullptr;
};
