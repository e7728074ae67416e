#pragma once

#include <functional>
#include <memory>

class AudioEventInterface;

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
// Makes a sound event by name (audio/AudioEventInterface.h). The audio system installs it; the
// default gives an empty pointer, which callers treat as "no sound".
extern std::function<std::shared_ptr<AudioEventInterface>(const char* name)> createAudioEventHook;
// Shows or hides the console and the info panel together (the chat command "/debug").
extern std::function<void()> toggleDebugOverlaysHook;

// Writes the text unchanged to the game log.
void consolePrint(const char* text);

// A sound event of that name through createAudioEventHook; empty when there is no audio.
std::shared_ptr<AudioEventInterface> createAudioEvent(const char* name);

// Puts every hook back to its do-nothing default (shutdown, and tests).
void resetGlobalHooks();
