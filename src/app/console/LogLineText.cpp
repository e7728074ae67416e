/*
 * Splits a message at its line feeds and joins the lines that are not empty with single ones, so
 * "a\r\n\nb\n" becomes "a\nb".
 */
#include "app/console/LogLineText.h"

std::string logLineText(std::string_view message) {
    std::string text;
    text.reserve(message.size());
    size_t at = 0;
    // An end at message.size() moves at past it, which ends the loop.
    while (at <= message.size()) {
        size_t end = message.find('\n', at);
        if (end == std::string_view::npos) {
            end = message.size();
        }
        std::string_view line = message.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!line.empty()) {
            if (!text.empty()) {
                text += '\n';
            }
            text.append(line);
        }
        at = end + 1;
    }
    return text;
}
