#pragma once

#include "gui/panels/ControllerGuiBase.h"

#include <array>

namespace MyGUI {
class Button;
class ImageBox;
class TextBox;
} // namespace MyGUI

// The logic gate panel: six mode buttons, the selected mode's sentence and its truth table as
// three pictures. A click selects the mode and asks the host for it at once (again also when it
// is the mode shown).
class LogicControllerGui : public ControllerGuiBase {
public:
    // The image set of the truth-table rows, one picture per row name ("FFF" to "TTT").
    static constexpr const char* TruthTableImages = "LogicTruthTables";
    static constexpr const char* TruthTableGroup = "TruthTables";

    LogicControllerGui();
    void create(const GuiArea& area, float scaleX, float scaleY) override;
    void relayout(const GuiArea& area, float scaleX, float scaleY) override;
    bool keyEvent(const KeyEvent& event) override;

    MyGUI::Button* getModeButton(int32_t mode) const { return modeButtons[static_cast<size_t>(mode)]; }
    MyGUI::TextBox* getDescription() const { return description; }
    MyGUI::ImageBox* getTruthRow(int32_t row) const { return truthRows[static_cast<size_t>(row)]; }
    // The picture names the rows show.
    const std::array<std::string, 3>& getShownRows() const { return shownRows; }

protected:
    void refresh() override;

private:
    void show(int32_t mode);
    void onMode(MyGUI::Widget* sender);
    void onClose(MyGUI::Widget* sender);

    std::array<MyGUI::Button*, 6> modeButtons{};
    std::array<MyGUI::ImageBox*, 3> truthRows{};
    std::array<std::string, 3> shownRows{};
    MyGUI::TextBox* description = nullptr;
};
