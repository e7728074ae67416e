#include "gui/ChatCommands.h"

#include "app/GlobalHooks.h"

ChatCommands::ChatCommands() {
    // Shows or hides the console and the info panel together.
    commands["/debug"] = [](const std::string&) { toggleDebugOverlaysHook(); };
}

bool ChatCommands::execute(const std::string& line) {
    if (line.empty() || line.front() != '/') {
        return false;
    }
    const size_t end = line.find(' ');
    const std::string name = line.substr(0, end);
    const auto found = commands.find(name);
    if (found == commands.end()) {
        return false;
    }
    found->second(end == std::string::npos ? std::string() : line.substr(end + 1));
    return true;
}
