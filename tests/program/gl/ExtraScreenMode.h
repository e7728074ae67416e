#pragma once

// A second screen mode, 1152 x 864, offered by the X server's RandR output while the object
// lives. The test server lists only its own size, and a mode that a client makes goes away with
// that client's connection, so the object keeps its connection open.
class ExtraScreenMode {
public:
    static constexpr int Width = 1152;
    static constexpr int Height = 864;

    ExtraScreenMode();
    ~ExtraScreenMode();
    ExtraScreenMode(const ExtraScreenMode&) = delete;
    ExtraScreenMode& operator=(const ExtraScreenMode&) = delete;

    // Whether the screen now lists the mode (as the xrandr tool reports it).
    static bool listed();

private:
    void* display = nullptr;
    unsigned long output = 0;
    unsigned long mode = 0;
};
