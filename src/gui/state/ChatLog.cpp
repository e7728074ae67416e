/*
 * Splits messages into lines for the bounded log and keeps the newest messages whole beside it;
 * both are joined again on request.
 */
#include "gui/state/ChatLog.h"

namespace {

std::string join(const std::deque<std::string>& parts) {
    size_t size = 0;
    for (const std::string& part : parts) {
        size += part.size() + 1;
    }
    std::string out;
    out.reserve(size);
    bool first = true;
    for (const std::string& part : parts) {
        if (!first) {
            out += '\n';
        }
        first = false;
        out += part;
    }
    return out;
}

} // namespace

// "a\nb" adds two lines but one recent message, and an empty message adds one empty line. A
// message longer than the log leaves its last KeptLines lines there, while the recent list holds
// it whole.
void ChatLog::add(const std::string& message) {
    size_t from = 0;
    while (true) {
        const size_t end = message.find('\n', from);
        lines.push_back(message.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos) {
            break;
        }
        from = end + 1;
    }
    while (lines.size() > KeptLines) {
        lines.pop_front();
    }
    recent.push_back(message);
    while (recent.size() > RecentMessages) {
        recent.pop_front();
    }
}

std::string ChatLog::text() const {
    return join(lines);
}

std::string ChatLog::recentText() const {
    return join(recent);
}
