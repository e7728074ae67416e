/*
 * Decides what a drag may do and lists the resulting slot changes without applying them, the
 * clearing of the source before the filling of the target.
 */
#include "gui/state/QuickbarDrop.h"

namespace quickbardrop {

bool canStart(const ItemUuid& item) {
    return !item.is_nil();
}

bool accepts(Grid receiver, int32_t index) {
    return receiver == Grid::Quickbar && index >= 0 && index < Slots;
}

std::vector<Write> writes(Grid source, int32_t from, bool accepted, int32_t to, const ItemUuid& item) {
    std::vector<Write> result;
    // A target outside 0 to 9 counts as dropped elsewhere.
    accepted = accepted && accepts(Grid::Quickbar, to);
    if (source == Grid::Quickbar) {
        if (from < 0 || from >= Slots || (accepted && to == from)) {
            return result;
        }
        result.push_back({from, ItemUuid{}});
    }
    if (accepted && !item.is_nil()) {
        result.push_back({to, item});
    }
    return result;
}

} // namespace quickbardrop
