#pragma once

#include "app/InputTarget.h"

// The latest key, mouse-button and wheel event that the input manager saw (mouse motion is not
// recorded), kept so that a settings page or a part panel can capture the next input as a new
// binding: it notes the events, waits for one to change and reads it. Recorded before the GUI
// is offered the event, so an input that the GUI consumes is recorded too. Main thread only.
class InputLogger {
public:
    KeyEvent keyEvent;
    MouseButtonEvent mouseButtonEvent;
    MouseWheelEvent mouseWheelEvent;
    // The latest key press, the count of key events recorded, and that count at the latest
    // press: a page that reads the logger once a frame still finds a key that went down and up
    // within one frame.
    KeyEvent keyPress;
    uint32_t keyEventCount = 0;
    uint32_t keyPressCount = 0;

    // Notes a key going down or up.
    void recordKey(const KeyEvent& event) {
        keyEvent = event;
        ++keyEventCount;
        if (event.state == InputEventState::Pressed) {
            keyPress = event;
            keyPressCount = keyEventCount;
        }
    }

    // Forgets everything recorded (all fields 0).
    void clear() { *this = InputLogger{}; }

    // The program's logger (the application makes it with its input manager), or null.
    static InputLogger* getInstance() { return instance; }
    static void setInstance(InputLogger* logger) { instance = logger; }

private:
    static inline InputLogger* instance = nullptr;
};
