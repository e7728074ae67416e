/*
 * Carries messages to the console print hooks and to standard error, and bridges the time before
 * the game log exists. holdEarlyMessages points the three hooks at keepOrPass, which stores each
 * text while no sink is set. releaseEarlyMessages then installs a sink and replays the stored
 * texts through it. The kept list and the sink share one mutex, while terminal output has its own.
 */
#include "app/console/PlayerMessages.h"

#include "app/console/ConsolePrintBuffer.h"
#include "app/console/GlobalHooks.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex terminalMutex;

struct EarlyMessages {
    std::mutex mutex;
    std::vector<std::string> kept;
    std::function<void(const std::string&)> sink;
};

EarlyMessages& early() {
    static EarlyMessages messages;
    return messages;
}

ConsolePrintBuffer& earlyFormatBuffer() {
    static ConsolePrintBuffer buffer(0x10000);
    return buffer;
}

// The sink is copied under the lock and called after it is released, so a sink that prints through
// the hooks again does not deadlock on this non-recursive mutex.
void keepOrPass(const std::string& text) {
    EarlyMessages& messages = early();
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard<std::mutex> held(messages.mutex);
        if (!messages.sink) {
            messages.kept.push_back(text);
            return;
        }
        sink = messages.sink;
    }
    sink(text);
}

} // namespace

void printToTerminal(const std::string& text) {
    // The line end joins the text before the single fwrite, so another thread's message cannot
    // come between them.
    std::string line = text;
    if (line.empty() || line.back() != '\n') {
        line += '\n';
    }
    std::lock_guard<std::mutex> held(terminalMutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void reportToPlayer(const std::string& text) {
    consolePrint(text.c_str());
    printToTerminal(text);
}

void holdEarlyMessages() {
    {
        EarlyMessages& messages = early();
        std::lock_guard<std::mutex> held(messages.mutex);
        messages.kept.clear();
        messages.sink = nullptr;
    }
    consolePrintHook = [](const char* text) { keepOrPass(text != nullptr ? text : ""); };
    consolePrintfHook = [](const char* format, const char* a) {
        keepOrPass(earlyFormatBuffer().format(format, a));
    };
    consolePrintf3Hook = [](const char* format, const char* a, const char* b, int c) {
        keepOrPass(earlyFormatBuffer().format(format, a, b, c));
    };
}

void releaseEarlyMessages(std::function<void(const std::string& text)> sink) {
    EarlyMessages& messages = early();
    std::vector<std::string> kept;
    {
        std::lock_guard<std::mutex> held(messages.mutex);
        // The swap empties the buffer even when sink is empty; the kept texts are then dropped and
        // later ones are stored again.
        kept.swap(messages.kept);
        messages.sink = sink;
    }
    if (sink) {
        for (const std::string& text : kept) {
            sink(text);
        }
    }
}

std::vector<std::string> heldEarlyMessages() {
    EarlyMessages& messages = early();
    std::lock_guard<std::mutex> held(messages.mutex);
    return messages.kept;
}
