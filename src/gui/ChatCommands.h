#pragma once

#include <functional>

class ChatGui;

// The game's own chat commands. Constructing it registers them into the running game's chat
// (the GUI manager's), where they stay as long as the chat exists; without a GUI manager it
// registers nothing. The play state makes one while a game loads. Main thread only.
//
//   /listtextures  one chat line per loaded texture, then a total line
//   /debug         shows or hides the console and the info panel together
//   /reload        rebuilds the part, block and terrain textures at the current quality
//   /polygonmode   switches the player camera between solid and wireframe drawing
//   /crashthegame  kept for old habits: it only says that it does nothing
//   /listplayers   asks the server for the players' names (they appear in the game log)
class ChatCommands {
public:
    // requestPlayerNames: what "/listplayers" calls (the running game's network client asks
    // the server); empty when there is none.
    explicit ChatCommands(std::function<void()> requestPlayerNames = {});
    // Registers into that chat.
    ChatCommands(ChatGui& chat, std::function<void()> requestPlayerNames = {});
    virtual ~ChatCommands() = default;
    ChatCommands(const ChatCommands&) = delete;
    ChatCommands& operator=(const ChatCommands&) = delete;

    static void listTextures();
    static void toggleDebug();
    static void reloadTextures();
    static void togglePolygonMode();
    static void crashGame();
    void listPlayers();

private:
    void registerInto(ChatGui& chat);

    std::function<void()> requestPlayerNames;
};
