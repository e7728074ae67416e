#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// The message box's queue of warnings from the server. Warnings may be queued from any thread;
// the main thread moves them on once a frame and shows one at a time, the next only after the
// player closed the one shown. A warning equal to the one shown or to one already waiting is
// dropped, and no more than MaxWaiting wait, so that a burst of warnings leaves a few boxes to
// click away, not hundreds.
class WarningQueue {
public:
    static constexpr size_t MaxWaiting = 16;

    void queue(const std::string& message);
    // Main thread, once a frame: takes the queued warnings in and, when no box is showing,
    // returns the next to show (it is then the one shown).
    std::optional<std::string> pump();
    // The player closed the box.
    void close();

    bool isShowing() const { return showing.has_value(); }
    const std::optional<std::string>& getShowing() const { return showing; }
    const std::deque<std::string>& getPending() const { return pending; }

    // A message's title, first and second line: the texts between its "\n" separators,
    // missing ones empty, further ones dropped.
    static std::array<std::string, 3> split(std::string_view message);

private:
    void admit(std::string message);

    std::mutex incomingLock;
    std::deque<std::string> incoming;
    std::deque<std::string> pending;
    std::optional<std::string> showing;
};
