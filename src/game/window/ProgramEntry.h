#pragma once

#include "app/settings/LaunchOptions.h"
#include "platform/window/WindowPlacement.h"

#include <cstdint>
#include <optional>
#include <string>

class GameWindow;
class MiniDmpSender;
class Quorvel;

// The program's entry: crash reporter, Steam, command line, the game window and its window
// procedure, the application object, and the teardown in order.

// The result of a failure of the window itself (the window system cannot start, the window
// cannot be made). A process exit status keeps only 8 bits: the program ends with
// windowFailureExitCode then.
constexpr int32_t E_FAIL = static_cast<int32_t>(0x80004005u);
constexpr int windowFailureExitCode = 2;

// Runs the program with the command-line text and returns its result: 0 after a normal run
// (also one that SIGINT, SIGTERM or SIGHUP ended); 1 when Steam is not usable or no user is
// logged on; the start-up's result code (1, 3 to 7) when the start failed, after its one box and
// the whole teardown; E_FAIL when the window cannot be made. When the display goes away it does
// not return: the game ends in order without the display (Quorvel::endWithoutDisplay), the game
// log says "The display went away: ..." and the process ends with displayLostExitCode (8,
// platform/window/DisplayLoss.h).
int runProgram(const std::string& commandLine);

// The process exit status of a runProgram result.
int exitStatus(int result);

// The box of a start-up result code: caption and text. None for codes that have no box of
// their own here (0, 6 and 7, which are reported where they arise, and unknown codes).
struct FatalErrorBox {
    std::string caption;
    std::string text;
};
std::optional<FatalErrorBox> fatalErrorBox(int code);

// Sets the fatal-error flag, then shows the box of the code (fatalErrorBox). After it the
// window procedure hands every message to the default handling.
void showFatalError(int code);
bool fatalErrorShown();

// The game window's outer rectangle on a screen of the given size: the client area
// width x height grown by the frame of the game window's style; at (0, 0), or centred when
// windowed (each coordinate at least 0).
Rect gameWindowRect(const LaunchOptions& options, Size screen, const WindowBorders& frame);

// The window procedure of the game window.
intptr_t windowProc(GameWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The program-wide state of the entry point (null outside the run).
GameWindow* gameWindow();
Quorvel* application();

// The crash reporter's construction: database and application "Brasswick", version "0.1.31",
// no application identifier, flags 4.
constexpr const char* crashDatabaseName = "Brasswick";
constexpr const char* programVersion = "0.1.31";
constexpr unsigned crashReporterFlags = 4;
