#pragma once

#include <functional>
#include <map>
#include <string>

// The chat commands of a running game: a chat line that starts with "/" and names a
// registered command runs it instead of going to the server. Constructing it registers the
// commands; the play state makes one while a game runs. Main thread only.
class ChatCommands {
public:
    ChatCommands();
    ChatCommands(const ChatCommands&) = delete;
    ChatCommands& operator=(const ChatCommands&) = delete;

    // Runs the command the line names ("/name" followed by optional words); false when the
    // line is not a registered command.
    bool execute(const std::string& line);
    bool isRegistered(const std::string& name) const { return commands.count(name) != 0; }

private:
    std::map<std::string, std::function<void(const std::string& arguments)>> commands;
};
