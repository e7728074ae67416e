#pragma once

#include "gui/menu/MenuScreen.h"

#include <MyGUI_Colour.h>
#include <MyGUI_Types.h>

#include <cstddef>
#include <optional>
#include <vector>

class MenuActions;

namespace MyGUI {
class Button;
class ItemBox;
class ScrollBar;
} // namespace MyGUI

// The saved-worlds screen: one row per save of the menu state's list (name and time of the
// last change, newest first), a scroll bar when the rows do not fit, and for the selected row
// "Load" and "Delete" with its yes/no question. Main thread only.
class LoadGameMenu : public MenuScreen {
public:
    void build(MyGUI::Widget* parent) override;
    // Showing lists the saves again; hiding clears the selection.
    void setVisible(bool visible) override;
    void setMenuActions(MenuActions* actions) { menuActions = actions; }
    // The selected row, the delete question and how far the list is scrolled.
    void keepState() override;

    // Brings the rows in line with the menu state's save list.
    void refresh();

    // The rows made so far, in list order (rows beyond the save count are hidden).
    const std::vector<MyGUI::Widget*>& getRows() const { return rows; }
    MyGUI::Widget* getSelectedRow() const { return selectedRow; }
    // The height of one row in pixels.
    int rowHeight() const;

    void onCreateSavedGamesItem(MyGUI::ItemBox* sender, MyGUI::Widget* item);
    void onSavedGamesItemCoord(MyGUI::ItemBox* sender, MyGUI::IntCoord& coord, bool drag);
    void onCreateRow(MyGUI::ItemBox* sender, MyGUI::Widget* item);
    void onRowCoord(MyGUI::ItemBox* sender, MyGUI::IntCoord& coord, bool drag);
    void onRowClick(MyGUI::Widget* sender);
    void onLoad(MyGUI::Widget* sender);
    void onDeleteToggle(MyGUI::Widget* sender);
    void onConfirmDelete(MyGUI::Widget* sender);
    void onScroll(MyGUI::ScrollBar* sender, size_t position);
    void onWheel(MyGUI::Widget* sender, int delta);

private:
    // What the player had on the screen, kept over a rebuild.
    struct Kept {
        size_t selected = 0;
        bool anySelected = false;
        bool asking = false;
        size_t scroll = 0;
    };

    void setRowColour(MyGUI::Widget* row, const MyGUI::Colour& colour);
    void restoreState();
    void moveList(size_t position);

    float scale = 1.0f;
    MenuActions* menuActions = nullptr;
    std::vector<MyGUI::Widget*> rows;
    int saveCount = 0;
    MyGUI::ItemBox* savedGames = nullptr;
    MyGUI::Widget* savedGamesItem = nullptr;
    MyGUI::ItemBox* games = nullptr;
    MyGUI::Widget* selectedRow = nullptr;
    MyGUI::Widget* deleteLoadPanel = nullptr;
    MyGUI::Button* deleteButton = nullptr;
    MyGUI::Button* loadButton = nullptr;
    MyGUI::Widget* ynPanel = nullptr;
    MyGUI::Button* yesButton = nullptr;
    MyGUI::Button* noButton = nullptr;
    MyGUI::ScrollBar* gameScroll = nullptr;
    std::optional<Kept> kept;
};
