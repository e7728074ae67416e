/*
 * Collects log lines and hands the display a finished text only when something has changed. Each
 * change sets the dirty flag under the lock, and takeRedraw clears it under the same lock, so a
 * line arriving between two frames is not lost.
 */
#include "app/console/ConsoleLines.h"

ConsoleLines::ConsoleLines() : Lockable("ConsoleString") {}

void ConsoleLines::addLine(const char* line) {
    addLine(std::string(line != nullptr ? line : ""));
}

void ConsoleLines::addLine(const std::string& line) {
    auto held = lock();
    lines.pushOverwrite(line);
    // Rebuilt from the whole ring rather than appended to, because the push may have dropped the
    // oldest line from the front.
    text.clear();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += lines[static_cast<std::ptrdiff_t>(i)];
        text += '\n';
    }
    dirty = true;
}

void ConsoleLines::setVisible(bool show) {
    auto held = lock();
    visible = show;
    dirty = true;
}

bool ConsoleLines::isVisible() const {
    auto held = lock();
    return visible;
}

bool ConsoleLines::toggleVisible() {
    auto held = lock();
    visible = !visible;
    dirty = true;
    return visible;
}

void ConsoleLines::markDirty() {
    auto held = lock();
    dirty = true;
}

bool ConsoleLines::isDirty() const {
    auto held = lock();
    return dirty;
}

std::vector<std::string> ConsoleLines::getLines() const {
    auto held = lock();
    std::vector<std::string> result;
    result.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        result.push_back(lines[static_cast<std::ptrdiff_t>(i)]);
    }
    return result;
}

std::string ConsoleLines::getText() const {
    auto held = lock();
    return text;
}

std::optional<ConsoleLines::Redraw> ConsoleLines::takeRedraw() {
    auto held = lock();
    // Several changes between two calls collapse into one redraw that shows the latest state.
    if (!dirty) {
        return std::nullopt;
    }
    dirty = false;
    return Redraw{visible, visible ? text : std::string()};
}
