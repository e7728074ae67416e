/*
 * Two pairs of inverse text encoders: unescape reads back what escape wrote, and fromHex what
 * toHex wrote, with no raw tab or newline in the written form.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Texts of the harness's control link: chat fields escaped so that tabs and line ends can
// separate them, and bytes as hexadecimal. Test-only.
namespace harnesstext {

inline std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// A backslash takes the next character with it: t and n become tab and newline, and any other
// character stands for itself. A lone backslash at the end is kept.
inline std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

inline std::string toHex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Empty for an odd length or a character outside 0-9 and a-f, capitals included. An empty text is
// valid and gives no bytes. For example, "7f" gives 7 * 16 + 15 = 127.
inline std::optional<std::vector<uint8_t>> fromHex(const std::string& text) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    };
    std::vector<uint8_t> out(text.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        const int high = nibble(text[2 * i]);
        const int low = nibble(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out[i] = uint8_t(high * 16 + low);
    }
    return out;
}

} // namespace harnesstext
