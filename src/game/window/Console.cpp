#include "game/window/Console.h"

#include "app/LogLineText.h"

#include <OgreFontManager.h>
#include <OgreLogManager.h>
#include <OgreOverlay.h>
#include <OgreOverlayContainer.h>
#include <OgreOverlayManager.h>
#include <OgreResourceGroupManager.h>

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
    if (overlay != nullptr) {
        return;
    }
    Ogre::FontManager::getSingleton()
        .getByName("ConsoleFont", Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME)
        ->load();

    overlayManager = Ogre::OverlayManager::getSingletonPtr();
    overlay = overlayManager->create("ConsoleOverlay");

    panel = overlayManager->createOverlayElement("Panel", "ConsolePanel");
    panel->setDimensions(1.0f, 1.0f);
    panel->setPosition(0.0f, 0.0f);

    textArea = overlayManager->createOverlayElement("TextArea", "ConsoleTextArea");
    textArea->setDimensions(1.0f, 1.0f);
    textArea->setPosition(0.0f, 0.0f);
    textArea->setParameter("font_name", "ConsoleFont");
    textArea->setColour(Ogre::ColourValue::White);
    textArea->setCaption("");
    textArea->setMaterialName("Console");

    shadowTextArea = overlayManager->createOverlayElement("TextArea", "ConsoleShadowTextArea");
    shadowTextArea->setDimensions(1.0f, 1.0f);
    shadowTextArea->setPosition(0.001f, 0.001f);
    shadowTextArea->setParameter("font_name", "ConsoleFont");
    shadowTextArea->setColour(Ogre::ColourValue::Black);
    shadowTextArea->setCaption("");
    shadowTextArea->setMaterialName("ConsoleShadow");

    // The black copy first, so that the white text is drawn over it.
    auto* container = static_cast<Ogre::OverlayContainer*>(panel);
    container->addChild(shadowTextArea);
    container->addChild(textArea);
    overlay->add2D(container);

    markDirty();
}

void Console::destroyOverlay() {
    if (overlay == nullptr) {
        return;
    }
    overlayManager->destroy(overlay);
    overlayManager->destroyOverlayElement(textArea);
    overlayManager->destroyOverlayElement(shadowTextArea);
    overlayManager->destroyOverlayElement(panel);
    overlay = nullptr;
    panel = nullptr;
    textArea = nullptr;
    shadowTextArea = nullptr;
}

void Console::messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&,
                            bool&) {
    addLine(message);
}

void Console::update() {
    if (overlay == nullptr) {
        return;
    }
    std::optional<Redraw> redraw = takeRedraw();
    if (!redraw) {
        return;
    }
    textArea->setCaption(redraw->caption);
    shadowTextArea->setCaption(redraw->caption);
    if (redraw->visible) {
        overlay->show();
    } else {
        overlay->hide();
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
