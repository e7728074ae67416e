#pragma once

#include <cstddef>
#include <deque>
#include <string>

// The chat of a running game: the lines received or shown to the player, and the lines the
// player typed that still wait to go to the server. The chat window draws these lines when
// the GUI's windows arrive; until then each shown line is also written to the game log.
// Main thread only.
class ChatGui {
public:
    // Lines kept for the window; older ones are dropped.
    static constexpr size_t KeptLines = 100;

    struct Line {
        std::string time;
        std::string sender;
        std::string text;
    };

    // Shows a line: the time (empty when the time display is off), the sender (followed by a
    // colon when not empty) and the text, which may carry colour codes.
    void addMessage(const std::string& time, const std::string& sender, const std::string& text);
    // A line the player typed, for the server.
    void submit(const std::string& text);
    // The oldest typed line not yet sent; false when none is waiting.
    bool popOutgoing(std::string& text);

    const std::deque<Line>& getLines() const { return lines; }

private:
    std::deque<Line> lines;
    std::deque<std::string> outgoing;
};
