/*
 * Checks world names, compares them without regard to letter case and builds the path of a save
 * file. Names are decoded from UTF-8 into code points first, so the refusal rules and the case
 * folding see whole characters instead of bytes. savePathFor strips the extension and puts the
 * rest through isWorldNameAllowed before it joins anything to the save folder. The code works on
 * the strings alone and never looks at the disk.
 */
#include "app/settings/WorldName.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// A file name holds at most 255 bytes; the save adds ".db".
constexpr size_t maxWorldNameBytes = 255 - 3;

// Decodes well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
std::optional<std::vector<char32_t>> decodeUtf8(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        size_t extra = 0;
        char32_t code = 0;
        // The smallest code point that needs this many bytes. The bytes C0 AF would decode to
        // 0x2F, a '/', but 0x2F is below 0x80, so the overlong form is rejected.
        char32_t least = 0;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            code = lead & 0x1F;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            code = lead & 0x0F;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            code = lead & 0x07;
            least = 0x10000;
        } else {
            return std::nullopt;
        }
        // A sequence takes extra + 1 bytes, so a remainder of extra or less is cut off; without
        // this test the loop below would read past the end.
        if (text.size() - i <= extra) {
            return std::nullopt;
        }
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return std::nullopt;
            }
            // Each continuation byte adds six bits: C3 89 gives 3, then (3 << 6) | 9 = 0xC9, the
            // letter É.
            code = (code << 6) | (next & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return std::nullopt;
        }
        out.push_back(code);
        i += extra + 1;
    }
    return out;
}

// Lower case of the letters of the Latin, Greek and Cyrillic blocks; other characters stay.
char32_t foldCase(char32_t c) {
    if (c >= U'A' && c <= U'Z') {
        return c + 0x20;
    }
    if (c < 0x80) {
        return c;
    }
    // 0xD7 is the multiplication sign; adding 0x20 would make it equal to the division sign 0xF7.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) { // Latin-1 capitals
        return c + 0x20;
    }
    if (c >= 0x100 && c <= 0x12F) { // Latin Extended-A: pairs, capital even
        // Setting the lowest bit maps 0x100 to 0x101 and leaves 0x101 alone. 0x130 and 0x131 stay
        // outside the ranges because they are not a pair.
        return c | 1;
    }
    if (c >= 0x132 && c <= 0x137) {
        return c | 1;
    }
    if (c >= 0x139 && c <= 0x148) { // capital odd
        return (c & 1) != 0 ? c + 1 : c;
    }
    if (c >= 0x14A && c <= 0x177) { // capital even
        return c | 1;
    }
    if (c == 0x178) {
        return 0xFF;
    }
    if (c >= 0x179 && c <= 0x17E) { // capital odd
        return (c & 1) != 0 ? c + 1 : c;
    }
    // 0x3A2 is unassigned; shifting it would give the final sigma, 0x3C2.
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) { // Greek capitals
        return c + 0x20;
    }
    if (c >= 0x410 && c <= 0x42F) { // Cyrillic capitals
        return c + 0x20;
    }
    if (c >= 0x400 && c <= 0x40F) {
        return c + 0x50;
    }
    return c;
}

bool isRefusedCharacter(char32_t c) {
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
        return true;
    }
    switch (c) {
    case U'/':
    case U'\\':
    case U'<':
    case U'>':
    case U':':
    case U'"':
    case U'|':
    case U'?':
    case U'*':
        return true;
    default:
        return false;
    }
}

} // namespace

bool isWorldNameAllowed(const std::string& name) {
    // The limit counts bytes, not characters: 126 two-byte letters fill the 252 bytes exactly.
    if (name.empty() || name.size() > maxWorldNameBytes) {
        return false;
    }
    if (name.find_first_not_of('.') == std::string::npos) {
        return false;
    }
    if (name.front() == ' ' || name.back() == ' ') {
        return false;
    }
    const std::optional<std::vector<char32_t>> characters = decodeUtf8(name);
    if (!characters) {
        return false;
    }
    for (char32_t c : *characters) {
        if (isRefusedCharacter(c)) {
            return false;
        }
    }
    return true;
}

bool sameWorldName(const std::string& a, const std::string& b) {
    const std::optional<std::vector<char32_t>> left = decodeUtf8(a);
    const std::optional<std::vector<char32_t>> right = decodeUtf8(b);
    // Text that does not decode cannot be folded, so it matches only byte for byte.
    if (!left || !right) {
        return a == b;
    }
    // Folding turns one code point into exactly one, so names of different length cannot match.
    if (left->size() != right->size()) {
        return false;
    }
    for (size_t i = 0; i < left->size(); ++i) {
        if (foldCase((*left)[i]) != foldCase((*right)[i])) {
            return false;
        }
    }
    return true;
}

std::filesystem::path savePathFor(const std::filesystem::path& saveFolder, const std::string& fileName) {
    constexpr std::string_view extension = ".db";
    if (fileName.size() <= extension.size() ||
        fileName.compare(fileName.size() - extension.size(), extension.size(), extension) != 0) {
        return {};
    }
    if (!isWorldNameAllowed(fileName.substr(0, fileName.size() - extension.size()))) {
        return {};
    }
    return saveFolder / std::filesystem::path(fileName);
}
