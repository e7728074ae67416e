/*
 * Passes messages from many threads to one through two queues. queue adds to incoming under
 * incomingLock; pump empties that into pending through admit and picks the next to show, and
 * showing blocks further picks until close resets it. pending and showing are used without the
 * lock, so only the pumping thread may touch them.
 */
#include "gui/state/WarningQueue.h"

#include <algorithm>
#include <utility>

void WarningQueue::queue(const std::string& message) {
    std::lock_guard<std::mutex> guard(incomingLock);
    // The incoming queue is bounded as well: the main thread may not pump for a while.
    if (incoming.size() < MaxWaiting &&
        std::find(incoming.begin(), incoming.end(), message) == incoming.end()) {
        incoming.push_back(message);
    }
}

void WarningQueue::admit(std::string message) {
    // queue compares a message only with incoming, so repeats of the shown or waiting ones are
    // caught here.
    if (showing == message || pending.size() >= MaxWaiting ||
        std::find(pending.begin(), pending.end(), message) != pending.end()) {
        return;
    }
    pending.push_back(std::move(message));
}

std::optional<std::string> WarningQueue::pump() {
    std::deque<std::string> arrived;
    {
        // The swap keeps the lock short.
        std::lock_guard<std::mutex> guard(incomingLock);
        arrived.swap(incoming);
    }
    for (std::string& message : arrived) {
        admit(std::move(message));
    }
    if (showing || pending.empty()) {
        return std::nullopt;
    }
    showing = std::move(pending.front());
    pending.pop_front();
    return showing;
}

void WarningQueue::close() {
    showing.reset();
}

std::array<std::string, 3> WarningQueue::split(std::string_view message) {
    std::array<std::string, 3> parts;
    size_t from = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const size_t end = message.find('\n', from);
        parts[i] = std::string(
            message.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
        if (end == std::string_view::npos) {
            break;
        }
        from = end + 1;
    }
    return parts;
}
