/*
 * Cleans, counts, cuts, composes and wraps chat text held as UTF-8. Whatever works by characters
 * steps through the text with decode, which reports a malformed byte as a character of length one,
 * so counting, cutting and wrapping agree on where characters begin. A '#' with six hex digits is
 * a colour code and "##" a literal '#'; the escaping and unescaping functions convert between the
 * two forms. The functions keep no state between calls.
 */
#include "gui/state/ChatText.h"

#include <ctime>
#include <cwctype>
#include <vector>

namespace {

// length is at least 1 even for a malformed byte, so a loop that adds it moves forward. code is
// then '?', and valid tells this apart from a real question mark.
struct Character {
    uint32_t code;
    size_t length;
    bool valid;
};

// The character starting at `at` (which is inside the text).
Character decode(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    size_t length = 0;
    uint32_t code = 0;
    // The smallest code that needs this many bytes. It rejects overlong forms: C0 AF would decode
    // to 0x2F, a '/' in two bytes, and is below 0x80.
    uint32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
        least = 0x10000;
    } else {
        return {'?', 1, false};
    }
    if (at + length > text.size()) {
        return {'?', 1, false};
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return {'?', 1, false};
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // The surrogate range belongs to UTF-16 and is not valid in UTF-8.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return {'?', 1, false};
    }
    return {code, length, true};
}

// The reverse of decode for a valid code: 0x20AC becomes E2 82 AC. The range is not checked here.
void encode(uint32_t code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool isControl(uint32_t code) {
    return code < 32 || code == 127 || (code >= 128 && code < 160);
}

// The capital of a letter from the Latin, Greek and Cyrillic blocks, the same on every machine
// whatever the locale; other characters through the C library.
uint32_t upper(uint32_t code) {
    if (code >= 'a' && code <= 'z') {
        return code - 32;
    }
    // 0xF7 is the division sign, which sits among the small letters but has no capital.
    if (code >= 0xE0 && code <= 0xFE && code != 0xF7) {
        return code - 0x20;
    }
    if (code == 0xFF) {
        return 0x178;
    }
    // Here capitals are even and small letters odd, so clearing the lowest bit gives the capital:
    // 0x101 becomes 0x100.
    if ((code >= 0x100 && code <= 0x137) || (code >= 0x14A && code <= 0x177)) {
        return code & ~1u;
    }
    // In these stretches the order is reversed and capitals are odd: 0x13A becomes 0x139.
    if ((code >= 0x139 && code <= 0x148) || (code >= 0x179 && code <= 0x17E)) {
        return (code & 1u) != 0 ? code : code - 1;
    }
    if (code >= 0x3B1 && code <= 0x3C9) {
        // The final sigma 0x3C2 shares the capital 0x3A3 with the ordinary sigma 0x3C3;
        // subtracting 0x20 would give 0x3A2, which is no letter.
        return code == 0x3C2 ? 0x3A3 : code - 0x20;
    }
    if (code >= 0x430 && code <= 0x44F) {
        return code - 0x20;
    }
    if (code >= 0x450 && code <= 0x45F) {
        // This row lies 0x50 above its capitals, not 0x20: 0x451 becomes 0x401.
        return code - 0x50;
    }
    if (code < 0x80) {
        return code;
    }
    return static_cast<uint32_t>(std::towupper(static_cast<wint_t>(code)));
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isColourCode(std::string_view text, size_t at) {
    // The length is tested first, so the reads here and in the loop stay inside the text.
    if (at + 7 > text.size() || text[at] != '#') {
        return false;
    }
    for (size_t i = 1; i < 7; ++i) {
        if (!isHex(text[at + i])) {
            return false;
        }
    }
    return true;
}

// Reads two bytes without a bounds check; cleanStamp has tested the size before it calls this.
bool twoDigits(std::string_view text, size_t at, int limit) {
    const char a = text[at];
    const char b = text[at + 1];
    return a >= '0' && a <= '9' && b >= '0' && b <= '9' && (a - '0') * 10 + (b - '0') < limit;
}

} // namespace

// One character in gives one character out, so the character count is unchanged. Line feeds and
// tabs become blanks too, and malformed bytes become '?', which leaves valid UTF-8.
std::string ChatText::blankControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const Character c = decode(text, at);
        if (!c.valid) {
            out += '?';
        } else if (isControl(c.code)) {
            out += ' ';
        } else {
            out.append(text.substr(at, c.length));
        }
        at += c.length;
    }
    return out;
}

size_t ChatText::countCharacters(std::string_view text) {
    size_t count = 0;
    for (size_t at = 0; at < text.size(); at += decode(text, at).length) {
        ++count;
    }
    return count;
}

// Cuts at a character's start, so no sequence is split; a text with fewer characters comes back
// whole.
std::string ChatText::cutCharacters(std::string_view text, size_t count) {
    size_t at = 0;
    for (size_t n = 0; n < count && at < text.size(); ++n) {
        at += decode(text, at).length;
    }
    return std::string(text.substr(0, at));
}

// Cutting first bounds the work for long input, and the result is the same as the other way round
// because blanking keeps the count.
std::string ChatText::cleanText(std::string_view text) {
    return blankControls(cutCharacters(text, MaxTextCharacters));
}

std::string ChatText::cleanName(std::string_view name) {
    return escapeColours(name, MaxNameCharacters);
}

std::string ChatText::cleanAlert(std::string_view text) {
    return escapeColours(text, MaxTextCharacters);
}

// Makes each '#' literal: "#FF0000" becomes "##FF0000". A pair that is already doubled stays one
// pair and counts as one character, so escaping a text twice does not double it again. The limit
// counts shown characters, so the returned string can be longer than that.
std::string ChatText::escapeColours(std::string_view text, size_t maxCharacters) {
    const std::string blanked = blankControls(text);
    std::string out;
    size_t characters = 0;
    for (size_t at = 0; at < blanked.size() && characters < maxCharacters; ++characters) {
        if (blanked[at] == '#') {
            out += "##";
            at += at + 1 < blanked.size() && blanked[at + 1] == '#' ? 2 : 1;
            continue;
        }
        const size_t length = decode(blanked, at).length;
        out.append(blanked, at, length);
        at += length;
    }
    return out;
}

// One leading colour code is kept as it is and does not count towards the name's limit; the rest
// is escaped. "#FF0000Bob#" becomes "#FF0000Bob##".
std::string ChatText::cleanSender(std::string_view sender) {
    if (isColourCode(sender, 0)) {
        return std::string(sender.substr(0, 7)) + cleanName(sender.substr(7));
    }
    return cleanName(sender);
}

// Accepts exactly HH:MM:SS: "23:59:59" passes and "24:00:00" gives an empty string. The size test
// must stay first, since the later ones index fixed positions.
std::string ChatText::cleanStamp(std::string_view stamp) {
    if (stamp.size() != 8 || stamp[2] != ':' || stamp[5] != ':' || !twoDigits(stamp, 0, 24) ||
        !twoDigits(stamp, 3, 60) || !twoDigits(stamp, 6, 60)) {
        return {};
    }
    return std::string(stamp);
}

std::string ChatText::upperCase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const Character c = decode(text, at);
        if (!c.valid) {
            // A malformed byte is copied unchanged here, while blankControls replaces it with '?'.
            out += text[at];
        } else {
            encode(upper(c.code), out);
        }
        at += c.length;
    }
    return out;
}

std::string ChatText::chatName(std::string_view requested) {
    std::string name =
        countCharacters(requested) > 18 ? cutCharacters(requested, 19) + "..." : std::string(requested);
    return upperCase(name);
}

// Drops one '#' where a doubled one stands before six hex digits, so "##FF0000" turns into a
// working colour code. A "##" without such digits stays doubled.
std::string ChatText::unescapeColourCodes(std::string_view typed) {
    std::string out;
    out.reserve(typed.size());
    for (size_t at = 0; at < typed.size();) {
        if (typed[at] == '#' && at + 1 < typed.size() && typed[at + 1] == '#' &&
            isColourCode(typed, at + 1)) {
            out += '#';
            at += 2;
            continue;
        }
        out += typed[at++];
    }
    return out;
}

std::string ChatText::plainText(std::string_view shown) {
    std::string out;
    out.reserve(shown.size());
    for (size_t at = 0; at < shown.size();) {
        // The doubled sign is tested before the colour code, so "##FF0000" reads as the literal
        // "#FF0000", while "#FF0000Hi" gives "Hi".
        if (shown[at] == '#' && at + 1 < shown.size() && shown[at + 1] == '#') {
            out += '#';
            at += 2;
        } else if (isColourCode(shown, at)) {
            at += 7;
        } else {
            out += shown[at++];
        }
    }
    return out;
}

std::string ChatText::formatTime(int hours, int minutes, int seconds) {
    std::string out;
    for (int value : {hours, minutes, seconds}) {
        if (!out.empty()) {
            out += ':';
        }
        // Two digits each, with a leading zero: 7 gives "07". Hundreds are dropped, and the values
        // must not be negative.
        out += static_cast<char>('0' + value / 10 % 10);
        out += static_cast<char>('0' + value % 10);
    }
    return out;
}

std::string ChatText::localTime() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    // Fills our own struct instead of the C library's shared one.
    localtime_r(&now, &parts);
    return formatTime(parts.tm_hour, parts.tm_min, parts.tm_sec);
}

// Joins the parts as they are; any escaping or cleaning has to be done before. White is written
// again after the sender so that the sender's colour does not run on into the text. An empty
// sender leaves out the colon as well.
std::string ChatText::compose(std::string_view stamp, std::string_view sender, std::string_view text,
                              bool timeDisplay) {
    std::string line;
    if (timeDisplay) {
        line += White;
        line += stamp;
        line += ' ';
    }
    if (!sender.empty()) {
        line += sender;
        line += White;
        line += ':';
    }
    line += text;
    return line;
}

std::string ChatText::wrap(std::string_view line, int width, const Measure& measure) {
    // The byte offsets of the characters, and the text's end.
    std::vector<size_t> starts;
    for (size_t at = 0; at < line.size(); at += decode(line, at).length) {
        starts.push_back(at);
    }
    const size_t count = starts.size();
    // The end offset acts as one more start, so piece can reach the last character without a
    // special case.
    starts.push_back(line.size());
    const auto piece = [&](size_t from, size_t to) {
        return line.substr(starts[from], starts[to] - starts[from]);
    };

    std::string result;
    size_t lineStart = 0;
    size_t lastSpace = 0;
    bool spaceSeen = false;
    for (size_t scan = 0; scan < count; ++scan) {
        // The first byte is enough: a multi-byte character does not begin with a byte equal to
        // '\n' or ' '.
        const char c = line[starts[scan]];
        if (c == '\n') {
            result.append(piece(lineStart, scan + 1));
            lineStart = scan + 1;
            spaceSeen = false;
            continue;
        }
        if (c == ' ') {
            lastSpace = scan;
            spaceSeen = true;
        }
        if (measure(piece(lineStart, scan + 1)) < width) {
            continue;
        }
        size_t end = 0;
        size_t next = 0;
        if (spaceSeen && lastSpace > lineStart) {
            end = lastSpace;
            next = lastSpace + 1;
        } else if (scan >= lineStart + 2) {
            // Without a usable blank the line is cut one character before the overflowing one, and
            // both are scanned again. With a measure that counts characters and a width of 4,
            // "abcdef" overflows at "abcd" and becomes "ab\ncd\nef".
            end = scan - 1;
            next = scan - 1;
        } else if (scan == lineStart + 1) {
            end = scan;
            next = scan;
        } else {
            // A single character wider than the line stands alone.
            end = scan + 1;
            next = scan + 1;
        }
        result.append(piece(lineStart, end));
        lineStart = next;
        spaceSeen = false;
        // A cut at the text's end, such as at a trailing blank, adds no line feed and so no empty
        // last line.
        if (next < count) {
            result += '\n';
        }
        // The scan resumes at the new line's first character (next > 0 here).
        scan = next - 1;
    }
    result.append(piece(lineStart, count));
    return result;
}
