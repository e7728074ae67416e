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

    // Forgets everything recorded (all fields 0).
    void clear() { *this = InputLogger{}; }

    // The program's logger (the application makes it with its input manager), or null.
    static InputLogger* getInstance() { return instance; }
    static void setInstance(InputLogger* logger) { instance = logger; }

private:
    static inline InputLogger* instance = nullptr;
};
