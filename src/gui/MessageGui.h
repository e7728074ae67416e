#pragma once

#include "gui/state/WarningQueue.h"

#include <string>

namespace MyGUI {
class Button;
class TextBox;
class Widget;
} // namespace MyGUI

// The message box for the server's warnings: a title, two lines and a button over a dimmed
// window. Warnings queue at any time (WarningQueue: equal ones are dropped, at most 16 wait);
// the box shows one at a time and the next one on the frame after the player closed it.
// A warning is a language tag, several tags separated by "\n" (title, first line, second line),
// or the key "WARNING_TUNNELING". Not scaled and not rebuilt on a size change. Main thread
// only, but for queue.
class MessageGui {
public:
    static constexpr const char* TunnelingKey = "WARNING_TUNNELING";

    MessageGui() = default;
    MessageGui(const MessageGui&) = delete;
    MessageGui& operator=(const MessageGui&) = delete;

    void initialise();
    void destroyWidgets();
    void queue(const std::string& message) { warnings.queue(message); }
    // Once a frame: shows the next warning when the box is free.
    void pump();
    bool isShowing() const;

    WarningQueue& getWarnings() { return warnings; }
    MyGUI::Widget* getBackdrop() const { return backdrop; }
    MyGUI::TextBox* getTitle() const { return title; }
    MyGUI::TextBox* getFirstLine() const { return firstLine; }
    MyGUI::TextBox* getSecondLine() const { return secondLine; }
    MyGUI::Button* getButton() const { return button; }

private:
    void show(const std::string& message);
    void onButton(MyGUI::Widget* sender);

    WarningQueue warnings;
    MyGUI::Widget* backdrop = nullptr;
    MyGUI::TextBox* title = nullptr;
    MyGUI::TextBox* firstLine = nullptr;
    MyGUI::TextBox* secondLine = nullptr;
    MyGUI::Button* button = nullptr;
};
