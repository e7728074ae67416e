#pragma once

#include <MyGUI.h>

namespace MyGUI {

// A scroll view whose first child is its content: the content is measured and arranged to the
// view's width, and the canvas takes the content's height. Laid out again after every resize
// and whenever the owner asks.
class ScrollViewPanel : public ScrollView {
    MYGUI_RTTI_DERIVED(ScrollViewPanel)

public:
    void setSize(const IntSize& value) override;
    void setCoord(const IntCoord& value) override;
    using ScrollView::setCoord;
    using ScrollView::setSize;

    void updateContent();
};

} // namespace MyGUI
