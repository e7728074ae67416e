#pragma once

#include <string>
#include <utility>
#include <vector>

// One row of the graphics page: the integer setting it edits, the language key of its caption,
// its values in display order (language key of the value's text, the value stored) and the
// index of the value shown.
struct GraphicsOption {
    std::string settingName;
    std::string labelKey;
    std::vector<std::pair<std::string, int>> values;
    int currentIndex = 0;
};
