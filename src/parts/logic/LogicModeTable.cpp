/*
 * Supplies the panel texts from one constant table whose index is the mode number, so the entries
 * must stay in the order of LogicController's modes.
 */
#include "parts/logic/LogicModeTable.h"

#include <cstddef>

const std::array<LogicModeTable::Entry, LogicModeTable::ModeCount>& LogicModeTable::entries() {
    // Built on the first call and kept until the program ends, so returned references stay valid.
    static const std::array<Entry, ModeCount> table = {{
        {"And", "Active if all of the linked triggers are active", {"FFF", "TFF", "TTT"}},
        {"Or", "Active if any of the linked triggers are active", {"FFF", "TFT", "TTT"}},
        {"Xor", "Active if an odd number of linked triggers are active", {"FFF", "TFT", "TTF"}},
        {"Nand", "Active if any of the linked triggers are inactive", {"FFT", "TFT", "TTF"}},
        {"Nor", "Active if all of the linked triggers are inactive", {"FFT", "TFF", "TTF"}},
        {"Xnor", "Active if an even number of linked triggers are active", {"FFT", "TFF", "TTT"}},
    }};
    return table;
}

const LogicModeTable::Entry& LogicModeTable::entry(int32_t mode) {
    // Checked before the cast, which would turn a negative mode into a huge index; -1 and 6 both
    // give the "And" entry.
    if (mode < 0 || mode >= ModeCount) {
        mode = 0;
    }
    return entries()[static_cast<std::size_t>(mode)];
}
