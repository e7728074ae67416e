/*
 * Carries one run of the program from Steam's start to the exit code: runProgram checks Steam,
 * makes the game window, lets a Quorvel run in it and then takes everything down again. Window
 * messages, Steam warnings and the loss of the display arrive through plain functions, which reach
 * the running game through the pointers kept here. Those pointers are null outside the span in
 * which their objects live, so each callback tests for null before it uses one. A start that fails
 * comes back as a code, which is turned into a message box here and into the exit status by
 * exitStatus.
 */
#include "game/window/ProgramEntry.h"

#include "app/StartupResult.h"
#include "app/console/GlobalHooks.h"
#include "game/window/Console.h"
#include "game/window/Quorvel.h"
#include "gui/DisplayOptions.h"
#include "platform/Debugger.h"
#include "platform/MiniDmpSender.h"
#include "platform/steam/SteamApi.h"
#include "platform/window/Cursor.h"
#include "platform/window/DisplayLoss.h"
#include "platform/window/DisplayModes.h"
#include "platform/window/GameWindow.h"
#include "platform/window/MessageBox.h"
#include "platform/window/MessagePump.h"
#include "platform/window/WindowSystem.h"

#include <cstdio>
#include <iostream>
#include <memory>

namespace {

GameWindow* gameWindowHandle = nullptr;
Quorvel* applicationObject = nullptr;
MiniDmpSender* crashReporter = nullptr;
// Raised by showFatalError and lowered only when runProgram starts again. While it is up,
// windowProc leaves every message to the default handling.
bool fatalErrorFlag = false;

void steamWarningHook(int severity, const char* text) {
    (void)severity;
    // Steam may warn while no Console exists; such a warning is dropped.
    if (Console* console = Console::getInstance()) {
        console->print(text != nullptr ? text : "");
    }
}

// The display went away: what can end without it ends in order, the log says so, and the
// process ends (DisplayLoss.h).
void endWithoutDisplay() {
    // The line grows by how the game ended; without an application object, or with no game
    // running, it stays as it is here.
    std::string line = "The display went away";
    if (applicationObject != nullptr) {
        switch (applicationObject->endWithoutDisplay()) {
        case Quorvel::DisplayLossEnd::WorldSaved:
            line += ": the world was saved";
            break;
        case Quorvel::DisplayLossEnd::WorldUnsaved:
            line += ": the world's last changes could not be written to its file";
            break;
        case Quorvel::DisplayLossEnd::LeftGame:
            line += ": the game was left";
            break;
        case Quorvel::DisplayLossEnd::NoGame:
            break;
        }
    }
    consolePrint(line.c_str());
    SteamAPI_Shutdown();
    // The process ends after this handler instead of going through the teardown in runProgram, so
    // buffered output has to be written out now or the line above could be lost.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
}

} // namespace

GameWindow* gameWindow() {
    return gameWindowHandle;
}

Quorvel* application() {
    return applicationObject;
}

bool fatalErrorShown() {
    return fatalErrorFlag;
}

// A code without a text of its own gives nullopt; showFatalError then raises the flag but opens no
// box.
std::optional<FatalErrorBox> fatalErrorBox(int code) {
    switch (code) {
    case StartupUnknownError:
        return FatalErrorBox{"Fatal Error", "Unknown error!\n"};
    case StartupPermissionDenied:
        return FatalErrorBox{
            "Fatal Error",
            "Failed to create directory: Permission denied.\nTo avoid headaches, simply buy the game!\n"};
    case StartupNoDataFolder:
        return FatalErrorBox{"Fatal Error", "Could not locate APPDATA directory.\n"};
    case StartupRenderWindowFailed:
        return FatalErrorBox{
            "Check graphics drivers",
            "Unable to initialize OpenGL.\nPlease make sure your graphics drivers are up to date.\n"};
    default:
        return std::nullopt;
    }
}

void showFatalError(int code) {
    // Raised before the box opens, so that messages arriving while it is shown no longer reach the
    // application object.
    fatalErrorFlag = true;
    if (std::optional<FatalErrorBox> box = fatalErrorBox(code)) {
        messageBox(box->caption, box->text, MB_OK, nullptr);
    }
}

// Only the size of the adjusted rectangle counts; its position is replaced by the centred corner,
// or by (0, 0) when not windowed. An outer size of 1296 by 759 with the corner at (312, 160) gives
// the edges 312, 160, 1608 and 919.
Rect gameWindowRect(const LaunchOptions& options, Size screen, const WindowBorders& frame) {
    Rect outer = adjustWindowRect(Rect{0, 0, options.width, options.height}, GAME_WINDOW_STYLE, frame);
    const int32_t width = outer.width();
    const int32_t height = outer.height();
    Point corner{0, 0};
    if (options.windowed) {
        corner = centreWindow(width, height, screen.width, screen.height);
    }
    return Rect{corner.x, corner.y, corner.x + width, corner.y + height};
}

intptr_t windowProc(GameWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // Messages can come while the window is still being created, before its handle is stored, and
    // during teardown, after the application object is gone. Both kinds end here.
    if (fatalErrorFlag || window != gameWindowHandle || applicationObject == nullptr) {
        return defWindowProc(window, message, wParam, lParam);
    }
    switch (message) {
    case WM_DESTROY:
        postQuitMessage(0);
        return 0;
    case WM_SIZE:
        applicationObject->onWindowMovedOrResized(lParamX(lParam), lParamY(lParam));
        return 0;
    case WM_ACTIVATE:
    case WM_ACTIVATEAPP: {
        // Both messages share the display handling below, but only this one logs and releases
        // keys, so a focus change that sends both does it once.
        if (message == WM_ACTIVATE) {
            consolePrint(wParam == 0 ? "Window: the keyboard focus left it"
                                     : "Window: it has the keyboard focus");
            // Keys held while the focus leaves would stay down for the game: let them go.
            if (wParam == 0) {
                applicationObject->onFocusLost();
            }
        }
        DisplayOptions* display = DisplayOptions::getInstance();
        if (display == nullptr || display->getDisplayMode() != DisplayOptions::Fullscreen) {
            return defWindowProc(window, message, wParam, lParam);
        }
        // Fullscreen only: losing activation minimises the window and gives the desktop its own
        // display mode back; regaining it applies the display options again.
        if (wParam == 0) {
            window->showWindow(SW_MINIMIZE);
            changeDisplaySettings(nullptr, 0);
        } else {
            display->apply();
        }
        return 0;
    }
    case WM_CLOSE:
        if (hangUpReceived()) {
            consolePrint("The terminal hung up: the game ends in order");
        }
        // Destroying the window brings WM_DESTROY, which posts the quit message.
        window->destroyWindow();
        return 0;
    case WM_SETCURSOR:
        // The low word of lParam says which part of the window the cursor is over. The cursor is
        // hidden only over the client area of the active window; borders and title bar keep the
        // default one.
        if (loWord(static_cast<uintptr_t>(lParam)) == HTCLIENT && getActiveWindow() == window) {
            setCursorVisible(false);
        } else {
            defWindowProc(window, message, wParam, lParam);
        }
        return 1;
    case WM_ERASEBKGND:
        // Nonzero reports the background as erased, so nothing is painted over the rendered
        // picture.
        return 1;
    case WM_SYSCOMMAND:
        // Swallowed so that the menu key, the screen saver and monitor power saving don't
        // interrupt the game.
        if (wParam == SC_KEYMENU || wParam == SC_SCREENSAVE || wParam == SC_MONITORPOWER) {
            return 0;
        }
        return defWindowProc(window, message, wParam, lParam);
    case WM_EXITSIZEMOVE:
        setActiveWindow(window);
        return 0;
    default:
        return defWindowProc(window, message, wParam, lParam);
    }
}

int runProgram(const std::string& commandLine) {
    fatalErrorFlag = false;
    // Under a debugger no reporter is made and the pointer stays null, which the delete at the end
    // accepts.
    if (!isDebuggerPresent()) {
        crashReporter =
            new MiniDmpSender(crashDatabaseName, crashDatabaseName, programVersion, "", crashReporterFlags);
    }

    if (!SteamAPI_Init()) {
        outputDebugString("SteamAPI_Init() failed\n");
        messageBox("Fatal Error", "Steam must be running to play this game (SteamAPI_Init() failed).\n",
                   MB_OK, nullptr);
        return 1;
    }
    if (SteamAPI_GetHSteamPipe() != 0) {
        if (ISteamClient* client = SteamClient()) {
            client->SetWarningMessageHook(&steamWarningHook);
        }
    }
    ISteamUser* user = SteamUser();
    if (user == nullptr || !user->BLoggedOn()) {
        outputDebugString("No Steam user is logged on\n");
        messageBox("Fatal Error",
                   "A Steam user must be logged on to play this game (no user is logged on).\n", MB_OK,
                   nullptr);
        return 1;
    }

    LaunchOptions options;
    readCommandLine(commandLine, options, std::cout);

    if (!initWindowSystem()) {
        outputDebugString("The window system could not start\n");
        return E_FAIL;
    }
    // The frame of a window that does not exist yet is unknown: the window manager adds it
    // around the client area when it frames the window.
    const Rect outer = gameWindowRect(options, screenSize(), WindowBorders{});
    std::unique_ptr<GameWindow> window = GameWindow::create(
        "Brasswick", GAME_WINDOW_STYLE, outer.left, outer.top, outer.width(), outer.height(), &windowProc);
    if (!window) {
        outputDebugString("The game window could not be made\n");
        return E_FAIL;
    }
    // Stored before the window is shown, since windowProc handles only messages for this handle.
    gameWindowHandle = window.get();
    window->showWindow(SW_SHOWNORMAL);

    applicationObject = new Quorvel();
    // Set once the application object exists, because the handler asks it to end the game.
    setDisplayLostHandler(&endWithoutDisplay);
    const int result = applicationObject->run(window.get(), options);
    if (result != StartupSuccess) {
        showFatalError(result);
    }

    applicationObject->shutdown();
    applicationObject->destroyEngine();
    delete applicationObject;
    // Cleared before the window is destroyed, so the messages of its destruction take the default
    // path and can't reach a deleted object.
    applicationObject = nullptr;
    setDisplayLostHandler({});
    window->closeWindow();
    window->destroyWindow();
    window.reset();
    gameWindowHandle = nullptr;
    shutdownWindowSystem();
    SteamAPI_Shutdown();
    delete crashReporter;
    crashReporter = nullptr;
    return result;
}

// Only the window failure is translated; other results, such as the 1 of a failed Steam check,
// pass unchanged.
int exitStatus(int result) {
    return result == E_FAIL ? windowFailureExitCode : result;
}
