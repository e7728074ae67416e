#pragma once

#include <functional>

// Program-wide hooks through which the lower subsystems reach the log and the info panel
// without depending on the application. Each starts as a do-nothing default; the application
// binds them once during start-up, before any task runs.

extern std::function<void(const char* text)> consolePrintHook;
extern std::function<void(const char* format, const char* a)> consolePrintfHook;
extern std::function<void(const char* format, const char* a, const char* b, int c)> consolePrintf3Hook;
extern std::function<void(const char* name, const char* text)> infoPanelTextHook;
extern std::function<void(const char* name, int value)> infoPanelIntHook;
extern std::function<void(const char* name, float value)> infoPanelFloatHook;
// Sends a message key (for example "WARNING_TUNNELING") to the player whose character has the id.
extern std::function<void(int characterId, const char* messageKey)> characterWarningHook;

// Writes the text unchanged to the game log.
void consolePrint(const char* text);

// Puts every hook back to its do-nothing default (shutdown, and tests).
void resetGlobalHooks();
