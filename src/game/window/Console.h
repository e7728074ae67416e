#pragma once

#include "app/console/ConsoleLines.h"
#include "app/console/ConsolePrintBuffer.h"
#include "game/window/ShadowedTextOverlay.h"

#include <OgreLog.h>

#include <string>

// The in-game text console: a screen overlay showing the last 32 lines of the game log, hidden
// until the "/debug" chat command shows it. It listens to the game log (the start-up adds it
// as a listener of that log) and keeps the lines in ConsoleLines; the overlay is redrawn from
// the render step, on the main thread, only when a line arrived or the visibility changed.
//
// It is also the way into the game log for the rest of the program: print and consolePrintf
// write one line at the normal level, from any thread, one at a time.
//
// The constructor registers the object as the program-wide console and the destructor clears
// that. The destructor does not touch the overlay (the overlay system may be gone by then);
// destroyOverlay takes it down while the overlay system exists.
class Console : public Ogre::LogListener, public ConsoleLines {
public:
    Console();
    ~Console() override;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // The program-wide console, or null when none exists.
    static Console* getInstance();

    // Builds the overlay "ConsoleOverlay": the whole-screen panel "ConsolePanel" holding the
    // white text area "ConsoleTextArea" (material "Console") over its black copy
    // "ConsoleShadowTextArea" (material "ConsoleShadow") offset by 0.001, both in the font
    // "ConsoleFont". Needs the engine root, the overlay system and the resource groups.
    // Engine errors (missing font or material) come out as the engine's exceptions.
    void create();
    // Destroys what create built (main thread, while the overlay system exists).
    void destroyOverlay();
    bool isCreated() const { return text.isCreated(); }

    // The game log's listener call: the message becomes a console line; it is never suppressed.
    void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel level, bool maskDebug,
                       const Ogre::String& logName, bool& skipThisMessage) override;

    // Once per frame from the render step, before the frame is rendered: applies a change of the
    // lines or of the visibility to the overlay (captions and shown state).
    void update();

    // The log that print and consolePrintf write into; null (the default) means the engine's
    // default log. The log must outlive every write.
    void setGameLog(Ogre::Log* log);
    Ogre::Log* getGameLog() const { return gameLog; }

    // Writes the text as one entry into the game log at the normal level, without its closing
    // line ends and empty lines (logLineText); nothing for a text of line ends only. Any thread.
    void print(const char* text);
    void print(const std::string& text);
    // printf-style: formats into the shared print buffer (cut to fit) and writes the line.
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void vprintf(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    ConsolePrintBuffer& getPrintBuffer() { return printBuffer; }

    // The overlay pieces, null before create.
    Ogre::Overlay* getOverlay() const { return text.getOverlay(); }
    Ogre::OverlayElement* getTextArea() const { return text.getTextArea(); }
    Ogre::OverlayElement* getShadowTextArea() const { return text.getShadowTextArea(); }

private:
    void writeLine(const std::string& message);

    ShadowedTextOverlay text;
    Ogre::Log* gameLog = nullptr;
    ConsolePrintBuffer printBuffer;
};

// printf-style line into the game log through the program-wide console; nothing when no
// console exists. Any thread.
void consolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
