#pragma once

#include "gui/GuiArea.h"

#include <MyGUI.h>

// The one tooltip panel of the running game ("ToolTip.layout"): a line of text that follows the
// mouse, 20 by 24 reference pixels below and to the right of it, exactly as large as its text.
// The blueprint windows drive it from their widgets' tooltip events. Main thread only; the
// widgets exist between initialise and destroyWidgets.
class ToolTipGui {
public:
    // The panel's distance from the mouse point at the reference size, scaled by the GUI scale.
    static constexpr float OffsetX = 20.0f;
    static constexpr float OffsetY = 24.0f;

    ToolTipGui() = default;
    ToolTipGui(const ToolTipGui&) = delete;
    ToolTipGui& operator=(const ToolTipGui&) = delete;

    // Builds the panel hidden (a rebuild first destroys the old one). A rebuilt panel holds the
    // text it last showed, at its size, beside the point of the last event at the new scale:
    // shown again, it stands as it stood.
    void initialise(const GuiArea& area, float scaleX, float scaleY);
    void destroyWidgets();
    // Show: takes the text and shows; hide: hides; any other type only moves. In every case the
    // panel moves next to the point.
    void onToolTip(const MyGUI::ToolTipInfo& info, const MyGUI::UString& text, const MyGUI::IntPoint& point);

    void setVisible(bool visible);
    bool isVisible() const { return root != nullptr && root->getVisible(); }
    MyGUI::Widget* getRoot() const { return root; }
    MyGUI::TextBox* getText() const { return text; }

private:
    // The text given, the panel and the text box sized to it.
    void showCaption();
    // The panel beside the point.
    void place();

    MyGUI::UString caption;
    MyGUI::IntPoint point;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    MyGUI::Widget* root = nullptr;
    MyGUI::Widget* panel = nullptr;
    MyGUI::TextBox* text = nullptr;
};
