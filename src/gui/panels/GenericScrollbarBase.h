#pragma once

#include "gui/panels/ControllerGuiBase.h"

#include <cstddef>

namespace MyGUI {
class Button;
class ScrollBar;
class TextBox;
} // namespace MyGUI

// A complete one-scrollbar panel: a layout with a "Background", a "Title", a scroll bar
// "Handle" and a close "Button". The scrollbar's positions map to one setting of the
// controller; each panel says how.
class GenericScrollbarBase : public ControllerGuiBase {
public:
    using ControllerGuiBase::ControllerGuiBase;

    // Windows virtual-key codes of the arrow keys that step the side-key panels.
    static constexpr int LeftArrowKey = 37;
    static constexpr int RightArrowKey = 39;

    void create(const GuiArea& area, float scaleX, float scaleY) override;
    void relayout(const GuiArea& area, float scaleX, float scaleY) override;
    void destroyGui() override;
    bool close() override;

    // One position toward 0 / toward the last, then apply.
    void stepDown();
    void stepUp();
    // The drive keys of a panel whose scrollbar runs from high to low: Use closes it, forward
    // (or lift up) steps toward 0, backward (or lift down) toward the last. Presses only.
    bool driveKeyEvent(const KeyEvent& event);
    // The side keys of a panel whose scrollbar runs from low to high: Use closes it, strafe left
    // (or the left-arrow key) steps toward 0, strafe right (or the right-arrow key) toward the
    // last. Presses only.
    bool strafeKeyEvent(const KeyEvent& event);
    int32_t getPosition() const;
    MyGUI::ScrollBar* getScrollBar() const { return scrollbar; }
    MyGUI::TextBox* getTitle() const { return title; }
    MyGUI::Button* getCloseButton() const { return closeButton; }

protected:
    void refresh() override;
    virtual const char* getLayoutName() const = 0;
    virtual int32_t getPositionCount() const = 0;
    // The position that shows the controller's setting.
    virtual int32_t getShownPosition() const = 0;
    // Turns the scrollbar's position into the controller's request.
    virtual void apply() = 0;
    virtual void onScroll() {}
    void setPosition(int32_t position);

    MyGUI::TextBox* title = nullptr;
    MyGUI::ScrollBar* scrollbar = nullptr;
    MyGUI::Button* closeButton = nullptr;

private:
    void build(const GuiArea& area, float scaleX, float scaleY);
    void onScrollChange(MyGUI::ScrollBar* sender, size_t position);
    void onClose(MyGUI::Widget* sender);
};
