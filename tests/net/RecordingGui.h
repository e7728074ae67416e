#pragma once

#include "net/ClientGuiServices.h"

#include <deque>
#include <string>
#include <utility>
#include <vector>

// The game's interface as the network client sees it: typed chat lines waiting to go out, and
// every received chat line, warning and alert kept. Test-only.
class RecordingGui : public ClientGuiServices {
public:
    struct Line {
        std::string stamp, sender, text;
        bool operator==(const Line&) const = default;
    };

    bool popOutgoingMessage(std::string& stamp, std::string& sender, std::string& text) override {
        if (outgoing.empty()) {
            return false;
        }
        stamp = outgoing.front().stamp;
        sender = outgoing.front().sender;
        text = outgoing.front().text;
        outgoing.pop_front();
        return true;
    }
    void addMessage(const std::string& stamp, const std::string& sender, const std::string& text) override {
        chat.push_back({stamp, sender, text});
    }
    void queueMessage(const std::string& key) override { warnings.push_back(key); }
    void showAlert(const std::string& text, float seconds) override { alerts.emplace_back(text, seconds); }

    std::deque<Line> outgoing;
    std::vector<Line> chat;
    std::vector<std::string> warnings;
    std::vector<std::pair<std::string, float>> alerts;
};
