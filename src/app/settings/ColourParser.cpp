/*
 * Converts between six hexadecimal digits with red first and a packed colour with red in the
 * lowest byte, which means swapping the outer two bytes in both directions.
 */
#include "app/settings/ColourParser.h"

#include <cctype>

uint32_t hexToColour(const std::string& text) {
    if (text.size() < 6) {
        return 0xFFFFFFFFu;
    }
    std::string digits;
    size_t p = text.find_first_not_of('#');
    if (p == std::string::npos) {
        digits = text;
    } else {
        // At most six digits are taken, so v stays within 24 bits and further characters are
        // ignored.
        digits = text.substr(p, 6);
    }

    // Read like a formatted hexadecimal extraction: skip leading white space, then stop at
    // the first character that is not a hexadecimal digit.
    size_t i = 0;
    while (i < digits.size() && std::isspace(static_cast<unsigned char>(digits[i]))) {
        ++i;
    }
    uint32_t v = 0;
    for (; i < digits.size(); ++i) {
        int c = std::tolower(static_cast<unsigned char>(digits[i]));
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else {
            break;
        }
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    // "#7eddde" gives v = 0x7EDDDE and the result 0xFFDEDD7E: red 7E moves down, blue DE moves up
    // and green stays.
    return 0xFF000000u | (v & 0xFFu) << 16 | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
}

std::string colourToHex(uint32_t colour) {
    static constexpr char Digits[] = "0123456789abcdef";
    const uint32_t value = ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
    std::string text(6, '0');
    // The last character takes the lowest four bits (shift 0), the first the highest (shift 20).
    for (int i = 5; i >= 0; --i) {
        text[static_cast<size_t>(i)] = Digits[(value >> (4 * (5 - i))) & 0xFu];
    }
    return text;
}
