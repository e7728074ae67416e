#include "gui/ChatGui.h"

#include "app/GlobalHooks.h"

void ChatGui::addMessage(const std::string& time, const std::string& sender, const std::string& text) {
    lines.push_back(Line{time, sender, text});
    while (lines.size() > KeptLines) {
        lines.pop_front();
    }
    std::string logged = "Chat: ";
    if (!time.empty()) {
        logged += time + " ";
    }
    if (!sender.empty()) {
        logged += sender + ": ";
    }
    logged += text;
    consolePrint(logged.c_str());
}

void ChatGui::submit(const std::string& text) {
    if (!text.empty()) {
        outgoing.push_back(text);
    }
}

bool ChatGui::popOutgoing(std::string& text) {
    if (outgoing.empty()) {
        return false;
    }
    text = std::move(outgoing.front());
    outgoing.pop_front();
    return true;
}
