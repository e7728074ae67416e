#pragma once

#include "gui/GuiArea.h"

namespace MyGUI {
class Widget;
} // namespace MyGUI

// The window that greets the player when a new world starts, closed with its "Close" button.
// Its layout makes the panel a share of the GUI area, which it stands in the middle of, so that
// it scales with the window as its fonts do.
// Whether it shows is its own flag: a rebuild after a size change keeps it. Main thread only.
class WelcomeMessageGui {
public:
    WelcomeMessageGui() = default;
    WelcomeMessageGui(const WelcomeMessageGui&) = delete;
    WelcomeMessageGui& operator=(const WelcomeMessageGui&) = delete;

    // Builds the window (a rebuild first destroys the old one); it shows when the flag is set.
    void initialise(const GuiArea& area, float scaleY);
    void destroyWidgets();
    void setShown(bool value);
    bool isShown() const { return shown; }
    bool isVisible() const;
    MyGUI::Widget* getRoot() const { return root; }

private:
    void onClose(MyGUI::Widget* sender);

    MyGUI::Widget* root = nullptr;
    bool shown = false;
};
