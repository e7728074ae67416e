/*
 * Works out colours, scroll bar sizes, content heights and line breaks as plain functions of their
 * arguments. They share no state and can be called in any order. Text width comes from the
 * caller's measure function, so wrapText depends on no font; it splits the text into whole
 * characters first and then cuts between them.
 */
#include "gui/state/BlueprintWindowLayout.h"

#include <algorithm>
#include <vector>

namespace blueprintlayout {

// The first matching test wins: flags 0x28 have bits 3 and 5 set and come out blue.
const char* partCategoryColourText(uint32_t itemFlags) {
    if ((itemFlags & 8u) != 0) {
        return "#69A6D7";
    }
    // Bits 5 to 20: bearings, springs and the interactive kinds.
    if ((itemFlags & 0x1FFFE0u) != 0) {
        return "#CA5D1F";
    }
    // Bits 5 to 7 of this mask were already caught above, so in effect bits 0 to 2 decide here.
    if ((itemFlags & 0xE7u) != 0) {
        return "#6BA23B";
    }
    return "#FFD504";
}

// Content 500 in a view of 200 with a line size of 100 gives a range of 301 and a track of 100 *
// 200 / 500 = 40. Content that fits gives range 1 and no mouse, and its track can come out longer
// than the line size. The product is formed in 64 bits so that it cannot overflow.
ScrollFit fitScroll(int32_t content, int32_t view, int32_t page, int32_t side, int32_t lineSize) {
    ScrollFit fit;
    const int32_t scrollable = view < content ? content - view : 0;
    fit.page = page;
    fit.viewPage = std::max(page, side);
    fit.range = scrollable + 1;
    fit.takesMouse = scrollable > 0;
    if (content > 0) {
        fit.hasTrack = true;
        fit.trackSize = static_cast<int32_t>(int64_t(lineSize) * view / content);
    }
    return fit;
}

// A started line counts in full: 7 items 64 wide in a client width of 200 stand 3 to a line, which
// makes 3 lines. An item width of 0 or a client area narrower than one item counts as one a line.
int64_t itemBoxContentHeight(int64_t itemCount, int32_t itemWidth, int32_t itemHeight, int32_t clientWidth) {
    const int64_t perLine = itemWidth > 0 ? std::max<int64_t>(clientWidth / itemWidth, 1) : 1;
    const int64_t lines = itemCount / perLine + (itemCount % perLine != 0 ? 1 : 0);
    return lines * itemHeight;
}

namespace {

// The text split into characters: whole UTF-8 sequences, single bytes where the text is not
// UTF-8.
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80             ? 1
                             : (lead & 0xE0) == 0xC0 ? 2
                             : (lead & 0xF0) == 0xE0 ? 3
                             : (lead & 0xF8) == 0xF0 ? 4
                                                     : 1;
        // A sequence cut off by the text's end, or one with a wrong continuation byte below, is
        // taken as a single byte, so the loop still moves on.
        if (i + length > text.size()) {
            length = 1;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                length = 1;
                break;
            }
        }
        out.push_back(text.substr(i, length));
        i += length;
    }
    return out;
}

std::string join(const std::vector<std::string>& chars, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        out += chars[i];
    }
    return out;
}

} // namespace

// With a measure that counts characters and a width of 4, "ab cd" overflows at "ab c", is cut at
// the blank and becomes "ab\ncd".
std::string wrapText(const std::string& text, int32_t width,
                     const std::function<int32_t(const std::string&)>& measure) {
    if (measure(text) < width) {
        return text;
    }
    const std::vector<std::string> chars = characters(text);
    std::string result;
    std::size_t lineStart = 0;
    std::size_t lastBlank = 0;
    bool blankSeen = false;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (chars[i] == "\n") {
            result += join(chars, lineStart, i + 1);
            lineStart = i + 1;
            blankSeen = false;
            continue;
        }
        if (chars[i] == " ") {
            lastBlank = i;
            blankSeen = true;
        }
        // A cut at a blank may leave a line that still overflows: cut again until it fits.
        while (lineStart <= i && measure(join(chars, lineStart, i + 1)) >= width) {
            // A blank at the line's very start is no place to cut, as it would leave an empty
            // line.
            if (blankSeen && lastBlank > lineStart && lastBlank <= i) {
                result += join(chars, lineStart, lastBlank) + "\n";
                lineStart = lastBlank + 1;
            } else if (i > lineStart) {
                result += join(chars, lineStart, i) + "\n";
                lineStart = i;
            } else {
                // One character wider than the box: a line of its own.
                result += chars[i];
                if (i + 1 < chars.size()) {
                    result += "\n";
                }
                lineStart = i + 1;
            }
            blankSeen = false;
        }
    }
    result += join(chars, lineStart, chars.size());
    return result;
}

} // namespace blueprintlayout
