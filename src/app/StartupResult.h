#pragma once

// Result codes of the application's start-up (0 success). The entry point shows the box that
// belongs to a code and ends the process with the code as its exit status.
enum StartupResult : int {
    StartupSuccess = 0,
    // Any other failure: a user folder, no input manager. Box "Unknown error!".
    StartupUnknownError = 1,
    // Creating a user folder was refused with "permission denied".
    StartupPermissionDenied = 3,
    // The user's data folder could not be located.
    StartupNoDataFolder = 4,
    // The engine could not make its render window on the game window. Box "Check graphics
    // drivers".
    StartupRenderWindowFailed = 5,
    // The OpenGL driver is older than 3.3; reported by its own box.
    StartupOpenGLTooOld = 6,
    // The first game state could not be loaded; its message was shown in an "Error Message"
    // box.
    StartupFirstLoadFailed = 7,
};
