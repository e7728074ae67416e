#include "app/GlobalHooks.h"

std::function<void(const char*)> consolePrintHook = [](const char*) {};
std::function<void(const char*, const char*)> consolePrintfHook = [](const char*, const char*) {};
std::function<void(const char*, const char*, const char*, int)> consolePrintf3Hook =
    [](const char*, const char*, const char*, int) {};
std::function<void(const char*, const char*)> infoPanelTextHook = [](const char*, const char*) {};
std::function<void(const char*, int)> infoPanelIntHook = [](const char*, int) {};
std::function<void(const char*, float)> infoPanelFloatHook = [](const char*, float) {};
std::function<void(int, const char*)> characterWarningHook = [](int, const char*) {};

void consolePrint(const char* text) {
    consolePrintHook(text);
}

void resetGlobalHooks() {
    consolePrintHook = [](const char*) {};
    consolePrintfHook = [](const char*, const char*) {};
    consolePrintf3Hook = [](const char*, const char*, const char*, int) {};
    infoPanelTextHook = [](const char*, const char*) {};
    infoPanelIntHook = [](const char*, int) {};
    infoPanelFloatHook = [](const char*, float) {};
    characterWarningHook = [](int, const char*) {};
}
