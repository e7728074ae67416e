#pragma once

#include <cstdarg>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

// The formatting buffer of the printf-style log entry point. One buffer of 0x80000 bytes
// serves every thread: formatting takes the buffer's lock, so calls from several threads
// never write into each other's text, and a result that does not fit is cut to the last
// whole UTF-8 character within Capacity - 1 bytes.
class ConsolePrintBuffer {
public:
    static constexpr std::size_t Capacity = 0x80000;

    explicit ConsolePrintBuffer(std::size_t capacity = Capacity);

    // The printf-formatted text, cut to fit the buffer. A null format gives an empty text.
    std::string format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    std::string formatList(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    // The lock that guards the buffer: the console also holds it while it writes a formatted
    // line into the game log, so lines from several threads reach the log one at a time.
    std::recursive_mutex& getMutex() { return mutex; }

    std::size_t getCapacity() const { return buffer.size(); }

    // Cuts text to at most maxBytes bytes without splitting a UTF-8 character.
    static std::string cutToUtf8(std::string text, std::size_t maxBytes);

private:
    std::recursive_mutex mutex;
    std::vector<char> buffer;
};
