/*
 * Hands out one shared windows object, the default unless another is installed.
 */
#include "character/PlayerWindows.h"

namespace {

PlayerWindows& defaultWindows() {
    static PlayerWindows windows;
    return windows;
}

PlayerWindows* installed = nullptr;

} // namespace

PlayerWindows& PlayerWindows::get() {
    return installed != nullptr ? *installed : defaultWindows();
}

// Null restores the default; the pointer is never deleted here.
void PlayerWindows::install(PlayerWindows* windows) {
    installed = windows;
}
