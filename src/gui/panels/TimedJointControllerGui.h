#pragma once

#include "gui/panels/ControllerGuiBase.h"
#include "parts/logic/SequenceEditor.h"

#include <MyGUI.h>

#include <array>
#include <cstddef>
#include <vector>

// The sequence controller's panel: a row of eleven cells for each bearing the controller drives
// (the start angle and ten changes of angle), the time per key frame on a slider, and the play
// modes "Bounce" and "Loop". A cell is edited by pressing it and dragging sideways: 15 degrees a
// step, 1 while Shift is held. The edit (SequenceEditor) goes to the host as one request when
// the panel closes, also when nothing changed.
class TimedJointControllerGui : public ControllerGuiBase {
public:
    // The cell widgets of one shown row.
    struct RowWidgets {
        MyGUI::Widget* row = nullptr;
        MyGUI::TextBox* number = nullptr;
        std::array<MyGUI::Widget*, SequenceEditor::CellCount> cells{};
    };

    // Full-scale sizes of a row and a cell, pixels.
    static constexpr int RowWidth = 1485;
    static constexpr int CellWidth = 130;
    static constexpr int CellHeight = 100;
    static constexpr const char* ChangeSoundName = "SequenceController change rotation";
    // The image set of the cells' rotation pictures.
    static constexpr const char* RotationImages = "SequenceRotationSet";

    TimedJointControllerGui();
    void create(const GuiArea& area, float scaleX, float scaleY) override;
    void relayout(const GuiArea& area, float scaleX, float scaleY) override;
    void destroyGui() override;
    bool close() override;
    void update() override;
    void lateUpdate(float dt) override;
    void afterRelayout() override;
    bool keyEvent(const KeyEvent& event) override;

    const SequenceEditor& getEditor() const { return editor; }
    const std::vector<RowWidgets>& getRows() const { return rows; }
    MyGUI::ScrollBar* getJointScroll() const { return jointScroll; }
    MyGUI::ScrollBar* getFrameTimeSlider() const { return frameTimeSlider; }
    MyGUI::Button* getBounce() const { return bounce; }
    MyGUI::Button* getLoop() const { return loop; }
    MyGUI::Widget* getNoConnections() const { return noConnections; }
    MyGUI::Widget* getContainer() const { return container; }

protected:
    void refresh() override;

private:
    void build(const GuiArea& area, float scaleX, float scaleY);
    void redraw();
    void drawCell(MyGUI::Widget* cell, int32_t value, bool selected, bool start);
    int32_t mouseX() const;
    void setScrollRange();
    void onCellPressed(MyGUI::Widget* sender, int left, int top, MyGUI::MouseButton id);
    void onReleased(MyGUI::Widget* sender, int left, int top, MyGUI::MouseButton id);
    void onWheel(MyGUI::Widget* sender, int rel);
    void onScroll(MyGUI::ScrollBar* sender, size_t position);
    void onSlider(MyGUI::ScrollBar* sender, size_t position);
    void onBounce(MyGUI::Widget* sender);
    void onLoop(MyGUI::Widget* sender);
    void onClose(MyGUI::Widget* sender);
    void playChangeSound() const;

    SequenceEditor editor;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    bool dirty = false;
    MyGUI::Widget* joints = nullptr;
    MyGUI::Widget* container = nullptr;
    MyGUI::ScrollBar* jointScroll = nullptr;
    MyGUI::ScrollBar* frameTimeSlider = nullptr;
    MyGUI::Button* bounce = nullptr;
    MyGUI::Button* loop = nullptr;
    MyGUI::Widget* noConnections = nullptr;
    std::vector<RowWidgets> rows;
};
