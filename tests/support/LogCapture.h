/*
 * Points both global print hooks at lambdas that append to one vector in call order, for tests to
 * search.
 */
#pragma once

#include "app/console/GlobalHooks.h"

#include <string>
#include <vector>

// Collects every line written through the console print hooks while it lives.
class LogCapture {
public:
    LogCapture() {
        // The hooks capture this object's address, so the destructor resets them and copying is
        // ruled out.
        consolePrintHook = [this](const char* text) { lines.emplace_back(text); };
        consolePrintfHook = [this](const char* format, const char* a) {
            std::string line(format);
            // Only the first %s is filled: "Loaded %s" with "map" gives "Loaded map".
            auto at = line.find("%s");
            if (at != std::string::npos) {
                line.replace(at, 2, a);
            }
            lines.push_back(line);
        };
    }
    ~LogCapture() { resetGlobalHooks(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string all() const {
        std::string text;
        for (const auto& line : lines) {
            text += line;
        }
        return text;
    }
    // Prints are joined without separators, so a match may span two: "ab" then "cd" contains "bc".
    bool contains(const std::string& part) const { return all().find(part) != std::string::npos; }

    std::vector<std::string> lines;
};
