/*
 * Reports a message on standard error and to an optional log sink, then opens a dialog if the
 * environment allows one. The text goes out before the dialog, so it is on record while the dialog
 * waits for an answer. The sink and the dialog replacement are held in function-local statics and
 * may be empty, which callers test before use.
 */
#include "platform/window/MessageBox.h"

#include "platform/window/GameWindow.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::function<void(const std::string&)>& logSink() {
    static std::function<void(const std::string&)> sink;
    return sink;
}

MessageBoxDialog& dialogOverride() {
    static MessageBoxDialog dialog;
    return dialog;
}

bool environmentSet(const char* name) {
    // A variable that is set but empty counts as not set.
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

void showSdlDialog(const std::string& caption, const std::string& text, uint32_t type, GameWindow* owner) {
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    // The icon is a value in bits 4 to 7, not a set of flags, so it is compared whole: 0x30
    // (warning) also contains the bit of 0x10 (error), and a plain bit test would mix them up.
    if ((type & 0xF0) == MB_ICONERROR)
        flags = SDL_MESSAGEBOX_ERROR;
    else if ((type & 0xF0) == MB_ICONWARNING)
        flags = SDL_MESSAGEBOX_WARNING;
    SDL_Window* parent = owner != nullptr ? owner->sdlWindow() : nullptr;
    SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), parent);
}

} // namespace

bool messageBoxDialogsAllowed() {
    const char* noDialogs = std::getenv("BRASSWICK_NO_DIALOGS");
    if (noDialogs != nullptr && std::strcmp(noDialogs, "1") == 0)
        return false;
    if (!environmentSet("DISPLAY") && !environmentSet("WAYLAND_DISPLAY"))
        return false;
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0))
        return false;
    return true;
}

int messageBox(const std::string& caption, const std::string& text, uint32_t type, GameWindow* owner) {
    std::string line = caption + ": " + text;
    // Only a missing line end is added, so text that brings its own does not leave a blank line.
    if (line.empty() || line.back() != '\n')
        line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    if (logSink())
        logSink()(line);

    if (messageBoxDialogsAllowed()) {
        if (dialogOverride())
            dialogOverride()(caption, text, type, owner);
        else
            showSdlDialog(caption, text, type, owner);
    }
    return IDOK;
}

void setMessageBoxLogSink(std::function<void(const std::string& line)> sink) {
    logSink() = std::move(sink);
}

void setMessageBoxDialog(MessageBoxDialog dialog) {
    dialogOverride() = std::move(dialog);
}
