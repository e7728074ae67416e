#pragma once

#include <array>
#include <cstdint>

// What the logic gate panel shows for each mode: the button's name, the sentence that explains
// the mode and three truth-table rows (first input, second input, output; T true, F false) for
// the input pairs (false, false), (true, false), (true, true). The rows name the pictures.
class LogicModeTable {
public:
    struct Entry {
        const char* button;
        const char* description;
        std::array<const char*, 3> rows;
    };

    static constexpr int32_t ModeCount = 6;

    static const std::array<Entry, ModeCount>& entries();
    // The entry of a mode; mode 0 for one outside the table.
    static const Entry& entry(int32_t mode);
};
