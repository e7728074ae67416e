#pragma once

#include "app/tasks/Lockable.h"
#include "app/RingBuffer.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// What the in-game console shows, without the drawing: the last 32 lines of the game log,
// the joined display text and whether the console is visible. Lines arrive from any thread;
// everything is kept under the named lock "ConsoleString", so a reader never sees the list or
// the text half-built. The overlay that draws it (Console) asks once per frame, on the main
// thread, whether anything changed and what to show.
//
// Needs the program-wide MutexManager for its whole life (std::logic_error without one).
class ConsoleLines : public Lockable {
public:
    static constexpr std::size_t MaxLines = 32;

    // What the overlay shows after a change: `caption` is the text when visible, empty when not.
    struct Redraw {
        bool visible = false;
        std::string caption;
    };

    ConsoleLines();

    // Appends a line (a null pointer counts as an empty line); beyond 32 lines the oldest goes.
    void addLine(const char* line);
    void addLine(const std::string& line);

    // Shows or hides the console; always counts as a change, so the next redraw applies it.
    void setVisible(bool visible);
    bool isVisible() const;
    // Flips the visibility and returns the new one.
    bool toggleVisible();

    // Makes the next takeRedraw report the current state.
    void markDirty();

    // True when a line arrived or the visibility was set since the last takeRedraw.
    bool isDirty() const;

    // The kept lines, oldest first.
    std::vector<std::string> getLines() const;
    // Every kept line followed by "\n", oldest first.
    std::string getText() const;

    // When something changed since the last call: what to show, and the change is taken.
    // Otherwise nothing.
    std::optional<Redraw> takeRedraw();

private:
    RingBuffer<std::string> lines{MaxLines};
    std::string text;
    bool visible = false;
    bool dirty = false;
};
