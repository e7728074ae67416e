// A chat line as it arrives from another machine: the stamp, sender and text cleaned as the
// server and the receiving chat clean them, composed into a shown line, wrapped with a
// fixed-width measure, and the text read as a server warning.

#include "FuzzInput.h"

#include "gui/state/ChatLog.h"
#include "gui/state/ChatText.h"
#include "gui/state/WarningQueue.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

bool hasControl(const std::string& text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) {
            return true;
        }
    }
    return false;
}

// True when every '#' of the name is part of a "##" pair: it cannot start a colour.
bool noLiveHash(const std::string& name) {
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '#') {
            if (i + 1 >= name.size() || name[i + 1] != '#') {
                return false;
            }
            ++i;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const int width = 1 + input.byte();
    const bool timeDisplay = (input.byte() & 1) != 0;
    const size_t stampSize = input.byte() % 16;
    const size_t senderSize = input.byte();
    size_t count = stampSize;
    const uint8_t* bytes = input.take(count);
    const std::string stamp(reinterpret_cast<const char*>(bytes), count);
    count = senderSize;
    bytes = input.take(count);
    const std::string sender(reinterpret_cast<const char*>(bytes), count);
    bytes = input.rest(count);
    const std::string text(reinterpret_cast<const char*>(bytes), count);

    const std::string cleanStamp = ChatText::cleanStamp(stamp);
    FUZZ_CHECK(cleanStamp.empty() || cleanStamp.size() == 8);
    FUZZ_CHECK(ChatText::cleanStamp(cleanStamp) == cleanStamp);

    const std::string cleanName = ChatText::cleanName(sender);
    FUZZ_CHECK(!hasControl(cleanName));
    FUZZ_CHECK(noLiveHash(cleanName));
    FUZZ_CHECK(ChatText::cleanName(cleanName) == cleanName);
    const std::string cleanSender = ChatText::cleanSender("#a0b0c0" + cleanName);
    FUZZ_CHECK(cleanSender == "#a0b0c0" + cleanName);

    const std::string cleanText = ChatText::cleanText(text);
    FUZZ_CHECK(!hasControl(cleanText));
    FUZZ_CHECK(ChatText::countCharacters(cleanText) <= ChatText::MaxTextCharacters);
    FUZZ_CHECK(cleanText.size() <= ChatText::MaxTextCharacters * 4);
    FUZZ_CHECK(ChatText::cleanText(cleanText) == cleanText);

    const std::string line = ChatText::compose(cleanStamp, cleanSender, cleanText, timeDisplay);
    const auto measure = [](std::string_view piece) {
        return static_cast<int>(ChatText::countCharacters(piece)) * 8;
    };
    const std::string wrapped = ChatText::wrap(line, width, measure);
    // Joined again, the pieces give the line back less the blanks broken at.
    std::string joined;
    size_t breaks = 0;
    for (char c : wrapped) {
        if (c == '\n') {
            ++breaks;
        } else {
            joined += c;
        }
    }
    FUZZ_CHECK(joined.size() <= line.size());
    // A blank that overflows at the very end is dropped without a break.
    const size_t trailing = !line.empty() && line.back() == ' ' ? 1 : 0;
    FUZZ_CHECK(line.size() - joined.size() <= breaks + trailing);
    size_t at = 0;
    for (char c : line) {
        if (at < joined.size() && joined[at] == c) {
            ++at;
        } else {
            FUZZ_CHECK(c == ' ');
        }
    }
    FUZZ_CHECK(at == joined.size());

    ChatLog log;
    log.add(wrapped);
    FUZZ_CHECK(log.getLines().size() == std::min(breaks + 1, ChatLog::KeptLines));

    // Raw text as a warning key: three parts, none holding a separator.
    for (const std::string& part : WarningQueue::split(text)) {
        FUZZ_CHECK(part.find('\n') == std::string::npos);
    }
    WarningQueue queue;
    queue.queue(text);
    queue.queue(text);
    FUZZ_CHECK(queue.pump() == text);
    FUZZ_CHECK(queue.getPending().empty());

    // The name "/setname" makes of the text: at most 19 characters and "...".
    FUZZ_CHECK(ChatText::countCharacters(ChatText::chatName(cleanText)) <= 22);
    return 0;
}
