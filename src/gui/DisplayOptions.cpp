/*
 * Lists the full-screen sizes the game can use, picks a starting choice from the settings or the
 * screen, and puts a choice into effect. enumerateModes has to run first: it stores the window and
 * fills the list that currentMode, findMode and apply index into. The setters and windowResized
 * just record values; apply writes them to the settings and then changes the window and the
 * screen. currentMode may be -1 or past the list, so it is checked before it is used as an index.
 */
#include "gui/DisplayOptions.h"

#include "app/settings/GameSettings.h"
#include "platform/window/GameWindow.h"
#include "platform/window/WindowSystem.h"

#include <algorithm>

namespace {

DisplayOptions* instance = nullptr;

} // namespace

DisplayOptions::DisplayOptions() {
    instance = this;
}

DisplayOptions::~DisplayOptions() {
    // An older object destroyed after a newer one was made must leave the newer one registered.
    if (instance == this) {
        instance = nullptr;
    }
}

DisplayOptions* DisplayOptions::getInstance() {
    return instance;
}

void DisplayOptions::enumerateModes(GameWindow* gameWindow) {
    window = gameWindow;
    modes.clear();
    DisplayMode mode;
    for (int i = 0; enumDisplaySettings(i, mode); ++i) {
        // Both limits are inclusive: 1024x720 passes, while 1280x600 fails on its height.
        if (mode.bitsPerPel != 32 || mode.pelsWidth < 1024 || mode.pelsHeight < 720 ||
            mode.displayFixedOutput != 0) {
            continue;
        }
        auto listed = std::find_if(modes.begin(), modes.end(), [&](const DisplayMode& entry) {
            return entry.pelsWidth == mode.pelsWidth && entry.pelsHeight == mode.pelsHeight;
        });
        // CDS_TEST asks whether the mode could be set and leaves the screen as it is. A refused
        // mode is dropped here, so it can neither add a size nor raise a listed refresh rate.
        if (changeDisplaySettings(&mode, CDS_TEST) != DISP_CHANGE_SUCCESSFUL) {
            continue;
        }
        // For 1920x1080 offered at 60, 144 and 120 Hz, the first is inserted, the second replaces
        // it and the third is ignored. The insertion place is of no account, as the list is sorted
        // below.
        if (listed == modes.end()) {
            modes.insert(modes.begin(), mode);
        } else if (mode.displayFrequency > listed->displayFrequency) {
            *listed = mode;
        }
    }
    // Sorting moves the entries, so an index into the list may be taken only after this.
    std::sort(modes.begin(), modes.end(), [](const DisplayMode& a, const DisplayMode& b) {
        return a.pelsWidth != b.pelsWidth ? a.pelsWidth < b.pelsWidth : a.pelsHeight < b.pelsHeight;
    });

    int storedMode = 0;
    int storedWidth = 0;
    int storedHeight = 0;
    GameSettings* settings = GameSettings::getInstance();
    // The chain stops at the first missing value, and a partly read choice is then ignored as a
    // whole.
    const bool stored = settings != nullptr && settings->getInt("DisplayMode", storedMode) &&
                        settings->getInt("Width", storedWidth) && settings->getInt("Height", storedHeight);
    const int storedIndex = stored ? findMode(storedWidth, storedHeight) : -1;
    if (storedIndex >= 0) {
        currentMode = storedIndex;
        displayMode = storedMode;
        width = static_cast<int>(modes[static_cast<size_t>(storedIndex)].pelsWidth);
        height = static_cast<int>(modes[static_cast<size_t>(storedIndex)].pelsHeight);
        return;
    }
    const Size screen = screenSize();
    displayMode = BorderlessWindow;
    width = screen.width;
    height = screen.height;
    if (const int index = findMode(width, height); index >= 0) {
        currentMode = index;
    }
}

void DisplayOptions::apply() {
    // The settings are written before the early returns below, so the choice is stored even when
    // nothing is put into effect now.
    if (GameSettings* settings = GameSettings::getInstance()) {
        settings->intSetting("Width") = width;
        settings->intSetting("Height") = height;
        settings->intSetting("DisplayMode") = displayMode;
    }
    if (const int index = findMode(width, height); index >= 0) {
        currentMode = index;
    }

    const bool modeListed = currentMode >= 0 && static_cast<size_t>(currentMode) < modes.size();
    // The borderless fallback changes just this local copy; displayMode and the stored setting
    // keep the player's Fullscreen.
    int mode = displayMode;
    if (mode == Fullscreen && !modeListed) {
        mode = BorderlessWindow;
    }

    int x = 0;
    int y = 0;
    int outerWidth = width;
    int outerHeight = height;
    switch (mode) {
    case Fullscreen: {
        const DisplayMode& entry = modes[static_cast<size_t>(currentMode)];
        if (window != nullptr) {
            // The style is set before setWindowPos in each case, because SWP_FRAMECHANGED makes
            // the window system work out the frame from the style in force.
            window->setStyle(WS_POPUP);
        }
        if (window == nullptr || getActiveWindow() != window) {
            if (window != nullptr) {
                // These flags resize a background window without activating it or changing its
                // place in the window order.
                window->setWindowPos(0, 0, static_cast<int32_t>(entry.pelsWidth),
                                     static_cast<int32_t>(entry.pelsHeight),
                                     SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER);
            }
            return;
        }
        changeDisplaySettings(&entry, CDS_FULLSCREEN);
        // The listed entry gives the size, as width and height may name one that is not in the
        // list.
        outerWidth = static_cast<int>(entry.pelsWidth);
        outerHeight = static_cast<int>(entry.pelsHeight);
        break;
    }
    case Windowed:
        if (window != nullptr) {
            window->setStyle(GAME_WINDOW_STYLE);
        }
        // A null mode returns the screen to its registry settings. This comes before the centring,
        // which asks for the screen size.
        changeDisplaySettings(nullptr, 0);
        // Only the local outer size grows by the frame; width and height remain the client size.
        adjustWindowSize(outerWidth, outerHeight);
        centreWindow(outerWidth, outerHeight, x, y);
        break;
    case BorderlessWindow:
        if (window != nullptr) {
            window->setStyle(WS_POPUP);
        }
        changeDisplaySettings(nullptr, 0);
        centreWindow(outerWidth, outerHeight, x, y);
        break;
    default:
        return;
    }
    if (window != nullptr) {
        window->setWindowPos(x, y, outerWidth, outerHeight, SWP_FRAMECHANGED);
        window->showWindow(SW_SHOWNORMAL);
    }
}

void DisplayOptions::keepWindowForThisRun(int clientWidth, int clientHeight) {
    // The entry point's window is a framed one of its own size: that is what the display page
    // shows (a size that is not a listed mode as the window's width and height).
    displayMode = Windowed;
    width = clientWidth;
    height = clientHeight;
    currentMode = findMode(clientWidth, clientHeight);
}

void DisplayOptions::windowResized(int clientWidth, int clientHeight) {
    // A minimised window reports a client size of 0 x 0, which must not replace the resolution.
    if (clientWidth <= 0 || clientHeight <= 0) {
        return;
    }
    width = clientWidth;
    height = clientHeight;
    currentMode = findMode(clientWidth, clientHeight);
}

// currentMode is not looked up here; it may name the earlier size until apply searches the list
// again.
void DisplayOptions::setResolution(int newWidth, int newHeight) {
    width = newWidth;
    height = newHeight;
}

int DisplayOptions::findMode(int findWidth, int findHeight) const {
    for (size_t i = 0; i < modes.size(); ++i) {
        // Comparing as 64-bit values keeps a negative or very large size from matching through a
        // sign conversion.
        if (static_cast<int64_t>(modes[i].pelsWidth) == findWidth &&
            static_cast<int64_t>(modes[i].pelsHeight) == findHeight) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string DisplayOptions::getModeName(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= modes.size()) {
        return {};
    }
    const DisplayMode& mode = modes[static_cast<size_t>(index)];
    return std::to_string(mode.pelsWidth) + "x" + std::to_string(mode.pelsHeight);
}

std::string DisplayOptions::getCurrentModeName() const {
    return getModeName(currentMode);
}

std::string DisplayOptions::getCurrentDisplayModeName() const {
    return getDisplayModeName(displayMode);
}

void DisplayOptions::adjustWindowSize(int& adjustWidth, int& adjustHeight) {
    // The parameters go in as the client size and come out as the outer size.
    const Rect outer = adjustWindowRect(Rect{0, 0, adjustWidth, adjustHeight}, GAME_WINDOW_STYLE);
    adjustWidth = outer.width();
    adjustHeight = outer.height();
}

void DisplayOptions::centreWindow(int windowWidth, int windowHeight, int& x, int& y) {
    const Size screen = screenSize();
    // The leading :: is needed to reach the free function, which the member of the same name hides
    // here.
    const Point corner = ::centreWindow(windowWidth, windowHeight, screen.width, screen.height);
    x = corner.x;
    y = corner.y;
}

std::string getDisplayModeName(int mode) {
    switch (mode) {
    case DisplayOptions::Fullscreen:
        return "Fullscreen";
    case DisplayOptions::Windowed:
        return "Windowed";
    case DisplayOptions::BorderlessWindow:
        return "Borderless window";
    default:
        return "Select mode";
    }
}
