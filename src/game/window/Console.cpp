#include "game/window/Console.h"

#include "app/console/LogLineText.h"

#include <OgreLogManager.h>

#include <atomic>
#include <cstdarg>
#include <mutex>

namespace {

std::atomic<Console*> instance{nullptr};

} // namespace

Console::Console() {
    instance.store(this);
}

Console::~Console() {
    Console* self = this;
    instance.compare_exchange_strong(self, nullptr);
}

Console* Console::getInstance() {
    return instance.load();
}

void Console::create() {
    if (text.isCreated()) {
        return;
    }
    text.create({"ConsoleOverlay", "ConsolePanel", "ConsoleTextArea", "ConsoleShadowTextArea", 0.0f, 0.0f,
                 1.0f, 1.0f, false});
    markDirty();
}

void Console::destroyOverlay() {
    text.destroy();
}

void Console::messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&,
                            bool&) {
    addLine(message);
}

void Console::update() {
    if (!text.isCreated()) {
        return;
    }
    if (std::optional<Redraw> redraw = takeRedraw()) {
        text.show(redraw->caption, redraw->visible);
    }
}

void Console::setGameLog(Ogre::Log* log) {
    std::lock_guard<std::recursive_mutex> held(printBuffer.getMutex());
    gameLog = log;
}

void Console::print(const char* text) {
    writeLine(text != nullptr ? text : "");
}

void Console::print(const std::string& text) {
    writeLine(text);
}

void Console::printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

void Console::vprintf(const char* format, va_list args) {
    // Formatting and writing under one hold of the buffer's lock keeps the lines of several
    // threads whole and in the log one at a time (the engine's log does not lock itself).
    std::lock_guard<std::recursive_mutex> held(printBuffer.getMutex());
    writeLine(printBuffer.formatList(format, args));
}

void Console::writeLine(const std::string& message) {
    // The log ends each entry with its own line end: a message's closing line feed would leave
    // an empty line after it.
    const std::string line = logLineText(message);
    if (line.empty()) {
        return;
    }
    std::lock_guard<std::recursive_mutex> held(printBuffer.getMutex());
    if (gameLog != nullptr) {
        gameLog->logMessage(line, Ogre::LML_NORMAL, false);
    } else if (Ogre::LogManager* logs = Ogre::LogManager::getSingletonPtr()) {
        logs->logMessage(line, Ogre::LML_NORMAL, false);
    }
}

void consolePrintf(const char* format, ...) {
    Console* console = Console::getInstance();
    if (console == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    console->vprintf(format, args);
    va_end(args);
}
