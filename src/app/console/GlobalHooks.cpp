/*
 * Holds the replaceable functions through which low-level code reaches the log, the info panel and
 * the audio system. Callers go through the hook variables or the two small wrappers, and whatever
 * is bound at that moment runs on the calling thread. The variables have no lock, so binding or
 * resetting them must not overlap with calls from other threads.
 */
#include "app/console/GlobalHooks.h"

// Starts as a do-nothing function rather than an empty one, since calling an empty std::function
// throws std::bad_function_call.
std::function<void(const char*)> consolePrintHook = [](const char*) {};
std::function<void(const char*, const char*)> consolePrintfHook = [](const char*, const char*) {};
std::function<void(const char*, const char*, const char*, int)> consolePrintf3Hook =
    [](const char*, const char*, const char*, int) {};
std::function<void(const char*, const char*)> infoPanelTextHook = [](const char*, const char*) {};
std::function<void(const char*, int)> infoPanelIntHook = [](const char*, int) {};
std::function<void(const char*, float)> infoPanelFloatHook = [](const char*, float) {};
std::function<void(int, const char*)> characterWarningHook = [](int, const char*) {};
std::function<std::shared_ptr<AudioEventInterface>(const char*)> createAudioEventHook = [](const char*) {
    return std::shared_ptr<AudioEventInterface>();
};

std::function<void()> toggleDebugOverlaysHook = [] {};

void consolePrint(const char* text) {
    consolePrintHook(text);
}

std::shared_ptr<AudioEventInterface> createAudioEvent(const char* name) {
    // An emptied hook is tolerated here and gives the same null pointer as the default.
    return createAudioEventHook ? createAudioEventHook(name) : std::shared_ptr<AudioEventInterface>();
}

// Repeats the initial values above, so a new hook needs its default in both places.
void resetGlobalHooks() {
    consolePrintHook = [](const char*) {};
    consolePrintfHook = [](const char*, const char*) {};
    consolePrintf3Hook = [](const char*, const char*, const char*, int) {};
    infoPanelTextHook = [](const char*, const char*) {};
    infoPanelIntHook = [](const char*, int) {};
    infoPanelFloatHook = [](const char*, float) {};
    characterWarningHook = [](int, const char*) {};
    createAudioEventHook = [](const char*) { return std::shared_ptr<AudioEventInterface>(); };
    toggleDebugOverlaysHook = [] {};
}
