#pragma once

#include <cstdint>

// Display modes of the primary screen, and changing it.
//
// A changed display mode belongs to the game window: the window fills the screen in that mode,
// and the desktop's mode returns when the window leaves it (changeDisplaySettings with no mode),
// is minimised, or is destroyed.

// One display mode, named as the display options read it.
struct DisplayMode {
    uint32_t bitsPerPel = 0; // bits per pixel as stored (32 for 8-bit colour channels)
    uint32_t pelsWidth = 0;  // pixels
    uint32_t pelsHeight = 0;
    uint32_t displayFrequency = 0;   // refresh rate in Hz, 0 when the screen does not report it
    uint32_t displayFixedOutput = 0; // always 0: every listed mode is the screen's own output
    uint32_t pixelFormat = 0;        // the window system's format code, handed back on a change
};

constexpr int ENUM_CURRENT_SETTINGS = -1;

// changeDisplaySettings flags
constexpr uint32_t CDS_TEST = 0x2;
constexpr uint32_t CDS_FULLSCREEN = 0x4;

// changeDisplaySettings results
constexpr int DISP_CHANGE_SUCCESSFUL = 0;
constexpr int DISP_CHANGE_FAILED = -1;
constexpr int DISP_CHANGE_BADMODE = -2;

// The mode with the number (0, 1, 2, ...), or the current mode for ENUM_CURRENT_SETTINGS. False
// past the last mode, and when the window system is not running.
bool enumDisplaySettings(int modeNumber, DisplayMode& mode);

// With a mode:
//   CDS_TEST        DISP_CHANGE_SUCCESSFUL when the screen offers the mode (size, refresh rate
//                   and format), DISP_CHANGE_BADMODE when not; nothing changes.
//   CDS_FULLSCREEN  (or 0) the game window fills the screen in the mode: DISP_CHANGE_BADMODE
//                   for a mode the screen does not offer, DISP_CHANGE_FAILED when there is no
//                   game window or the change fails.
// Without a mode (null): back to the desktop's mode; the game window returns to its own size,
// position and frame. DISP_CHANGE_SUCCESSFUL also when the desktop's mode was in force.
int changeDisplaySettings(const DisplayMode* mode, uint32_t flags);
