#pragma once

#include "platform/window/DisplayModes.h"

#include <cstdint>
#include <string>
#include <vector>

class GameWindow;

// The display settings: the usable full-screen modes of the screen, the chosen window mode and
// resolution, and putting them into effect on the game window and the screen.
//
// Window modes: 1 Fullscreen, 2 Windowed, 3 Borderless window. Any other value (0 for a
// window the player asked for on the command line, "-w") applies nothing: the window stays
// as it was made.
//
// One instance, owned by the application object: the newest object is the program-wide one
// (the window procedure and the display page reach it through getInstance); the destructor
// clears that. Main thread only.
class DisplayOptions {
public:
    static constexpr int Fullscreen = 1;
    static constexpr int Windowed = 2;
    static constexpr int BorderlessWindow = 3;

    DisplayOptions();
    ~DisplayOptions();
    DisplayOptions(const DisplayOptions&) = delete;
    DisplayOptions& operator=(const DisplayOptions&) = delete;

    static DisplayOptions* getInstance();

    // Keeps the window, lists the usable modes of the screen (32 bits per pixel, at least
    // 1024 x 720, one entry per size with its highest refresh rate, sorted by width, then
    // height) and loads the stored choice ("DisplayMode", "Width", "Height" of the settings).
    // Without all three, or with a size that is not listed: Borderless window at the screen's
    // size.
    void enumerateModes(GameWindow* window);

    // Writes "Width", "Height" and "DisplayMode" into the settings and puts the choice into
    // effect: the window's style, size and position and the screen's mode. Fullscreen while
    // the window is not the active one only sizes the window to the mode at (0, 0); the screen
    // changes when the window is next activated. Fullscreen without a listed mode (a screen
    // that offers none of the usable modes) is put into effect as a borderless window.
    void apply();

    // The window made by the entry point stays as it is for this run (a one-off "-w"): the
    // window mode becomes Windowed (the framed window it is), the resolution the window's
    // client size and the current mode that size's entry (-1 when it is not listed). The stored choice is
    // not touched; apply would store this run's values, so the start-up does not call it.
    void keepWindowForThisRun(int width, int height);

    // The window took a new client size (the player drew its edge, or the window system gave it
    // another): the resolution becomes that size and the current mode its entry (-1 when it is
    // not listed), so that the display page names the size the game draws at. The window mode
    // and the stored choice stay as they are.
    void windowResized(int width, int height);

    // Index of the first listed mode of that size; -1 when none (also for an empty list).
    int findMode(int width, int height) const;
    // "1920x1080" for a listed mode; empty for an index outside the list.
    std::string getModeName(int index) const;
    std::string getCurrentModeName() const;
    std::string getCurrentDisplayModeName() const;

    int getDisplayMode() const { return displayMode; }
    void setDisplayMode(int mode) { displayMode = mode; }
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    void setResolution(int newWidth, int newHeight);
    int getCurrentMode() const { return currentMode; }
    void setCurrentMode(int index) { currentMode = index; }
    const std::vector<DisplayMode>& getModes() const { return modes; }
    GameWindow* getWindow() const { return window; }

    // The outer size of a game window in a frame (caption, system menu, minimise box) around a
    // client area of the given size.
    static void adjustWindowSize(int& width, int& height);
    // The top-left corner that centres a window of the outer size on the primary screen
    // (each coordinate at least 0).
    static void centreWindow(int width, int height, int& x, int& y);

private:
    GameWindow* window = nullptr;
    int displayMode = Windowed;
    std::vector<DisplayMode> modes;
    int currentMode = 0;
    int width = 1280;
    int height = 720;
};

// 1 "Fullscreen", 2 "Windowed", 3 "Borderless window", any other value "Select mode".
std::string getDisplayModeName(int mode);
