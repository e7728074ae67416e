#pragma once

#include <cstdint>
#include <functional>
#include <string>

class GameWindow;

// Message boxes for failures that the player must see.
//
// Every box is first written to standard error as "<caption>: <text>" (with a line end added
// when the text has none), and the same line goes to the log sink when one is installed (the
// application installs one that writes the game log). Then a dialog opens only when a person
// can answer it:
//   - not when the environment variable BRASSWICK_NO_DIALOGS is "1" (tests, scripted runs);
//   - not when there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set);
//   - not when the window system runs without a screen (SDL_VIDEODRIVER "dummy" or
//     "offscreen").
// The call returns when the dialog is closed.

// Box types (one icon flag; MB_OK is the only button set).
constexpr uint32_t MB_OK = 0x00;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONINFORMATION = 0x40;

constexpr int IDOK = 1;

// Shows the box; the owner window (may be null) stays behind the dialog. Returns IDOK.
int messageBox(const std::string& caption, const std::string& text, uint32_t type = MB_OK,
               GameWindow* owner = nullptr);

// Whether a dialog would open now (the rules above).
bool messageBoxDialogsAllowed();

// Where the box's line goes besides standard error; empty for nowhere (the start).
void setMessageBoxLogSink(std::function<void(const std::string& line)> sink);

// What opens the dialog; empty restores the window system's own dialog (tests replace it).
using MessageBoxDialog = std::function<void(const std::string& caption, const std::string& text,
                                            uint32_t type, GameWindow* owner)>;
void setMessageBoxDialog(MessageBoxDialog dialog);
