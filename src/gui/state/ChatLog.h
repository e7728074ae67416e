#pragma once

#include <cstddef>
#include <deque>
#include <string>

// The chat's lines: the whole log, bounded to its last KeptLines lines, and the last few
// messages that the closed chat shows. A message may span several lines (after wrapping);
// the log counts lines, the recent view counts messages. Main thread only.
class ChatLog {
public:
    static constexpr size_t KeptLines = 500;
    static constexpr size_t RecentMessages = 3;

    // Appends a (wrapped) message; its lines are split at '\n'.
    void add(const std::string& message);

    // The log's lines joined by '\n'.
    std::string text() const;
    // The recent messages, oldest first, joined by '\n'.
    std::string recentText() const;

    const std::deque<std::string>& getLines() const { return lines; }
    const std::deque<std::string>& getRecent() const { return recent; }

private:
    std::deque<std::string> lines;
    std::deque<std::string> recent;
};
