#include "app/console/ConsolePrintBuffer.h"

#include <cstdio>

namespace {

// Removes a UTF-8 character that a cut left incomplete at the end of the text.
void dropIncompleteTail(std::string& text) {
    // Walk back over up to three continuation bytes (10xxxxxx) to the last lead byte; when the
    // character it starts is longer than what is left, the character goes whole.
    std::size_t lead = text.size();
    for (int step = 0; step < 4 && lead > 0; ++step) {
        --lead;
        auto byte = static_cast<unsigned char>(text[lead]);
        if ((byte & 0xC0) == 0x80) {
            continue;
        }
        std::size_t length = (byte & 0xE0) == 0xC0   ? 2
                             : (byte & 0xF0) == 0xE0 ? 3
                             : (byte & 0xF8) == 0xF0 ? 4
                                                     : 1;
        if (lead + length > text.size()) {
            text.resize(lead);
        }
        return;
    }
}

} // namespace

ConsolePrintBuffer::ConsolePrintBuffer(std::size_t capacity) : buffer(capacity < 1 ? 1 : capacity) {}

std::string ConsolePrintBuffer::format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string result = formatList(format, args);
    va_end(args);
    return result;
}

std::string ConsolePrintBuffer::formatList(const char* format, va_list args) {
    if (format == nullptr) {
        return {};
    }
    std::lock_guard<std::recursive_mutex> held(mutex);
    int written = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    if (written < 0) {
        return {}; // an encoding error: nothing usable was written
    }
    auto length = static_cast<std::size_t>(written);
    if (length < buffer.size()) {
        return std::string(buffer.data(), length);
    }
    // vsnprintf kept the first size - 1 bytes; do not end inside a character.
    std::string text(buffer.data(), buffer.size() - 1);
    dropIncompleteTail(text);
    return text;
}

std::string ConsolePrintBuffer::cutToUtf8(std::string text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    text.resize(maxBytes);
    dropIncompleteTail(text);
    return text;
}
