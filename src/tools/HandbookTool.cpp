/*
 * Notes a create press in use and opens the handbook later, in synchronize.
 */
#include "tools/HandbookTool.h"

#include <utility>

namespace {

std::function<void()>& opener() {
    static std::function<void()> bound;
    return bound;
}

} // namespace

void HandbookTool::setOpener(std::function<void()> callable) {
    opener() = std::move(callable);
}

bool HandbookTool::use(const int32_t* attackAction, const int32_t* createAction, const AimHit* aim,
                       float dt) {
    (void)attackAction;
    (void)aim;
    (void)dt;
    if (createAction == nullptr) {
        return false;
    }
    if (*createAction == 1) {
        openRequested = true;
    }
    // Holding and releasing are taken too, though only the press requests opening.
    return *createAction != 0;
}

void HandbookTool::synchronize() {
    if (!openRequested) {
        return;
    }
    // Cleared before the opener check, so a request without an opener is dropped.
    openRequested = false;
    if (opener()) {
        opener()();
    }
}
