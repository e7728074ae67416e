/*
 * Shows the saves as a list nested in a list: the outer ItemBox holds a single item, and the inner
 * one, games, holds a row per save. refresh asks MenuActions for the saves, sizes games to its
 * full height and fills the rows; scrolling then moves games up behind the outer box by whole
 * rows. A click selects a row and reveals "Load" and "Delete", which act on the name stored in
 * that row. For a rebuild, keepState has to run while the old widgets exist; build ends by
 * restoring what it saved.
 */
#include "gui/menu/LoadGameMenu.h"

#include "app/console/GlobalHooks.h"
#include "app/settings/SaveList.h"
#include "gui/CaptionFit.h"
#include "gui/ScaleWidgetFonts.h"
#include "gui/menu/LayoutWidget.h"
#include "gui/menu/MenuActions.h"

#include <MyGUI.h>

#include <string>

namespace {

const MyGUI::Colour selectedText(1.0f, 0.5f, 0.0f, 1.0f);
const MyGUI::Colour normalText(1.0f, 1.0f, 1.0f, 1.0f);

// Height of one row on a 1080-pixel-high screen.
constexpr int rowHeight1080 = 45;

// The row keeps the save's name as listed; its caption is only for showing.
const char* const saveNameKey = "SaveName";

} // namespace

int LoadGameMenu::rowHeight() const {
    // The fraction is cut off: on a 900-pixel-high screen 45 * 0.8333 = 37.5 gives 37. Sizing,
    // scrolling and row coordinates all use this one result, so they agree to the pixel.
    return static_cast<int>(scale * static_cast<float>(rowHeight1080));
}

void LoadGameMenu::build(MyGUI::Widget* parent) {
    // A new window size builds the screen again into a new parent.
    rows.clear();
    // These still point at the previous build's widgets. With games cleared, the assertion below
    // can tell whether a new item was really made.
    savedGamesItem = nullptr;
    games = nullptr;
    // The scale comes from the topmost ancestor, as parent itself may be smaller than the screen.
    // The factor is 1 / 1080.
    MyGUI::Widget* root = parent;
    while (root != nullptr && root->getParent() != nullptr) {
        root = root->getParent();
    }
    scale = root != nullptr ? static_cast<float>(root->getHeight()) * 0.0009259259f : 1.0f;

    MyGUI::LayoutManager::getInstance().loadLayout("LoadGameMenu.layout", "", parent);
    panel = findLayoutWidget<MyGUI::Widget>(parent, "LoadMainPanel");
    placeAtBottom(panel, parent);

    savedGames = findLayoutWidget<MyGUI::ItemBox>(panel, "SavedGames");
    // Both handlers have to be in place before addItem, which calls back into
    // onCreateSavedGamesItem to load the inner list and set games.
    savedGames->requestCreateWidgetItem = MyGUI::newDelegate(this, &LoadGameMenu::onCreateSavedGamesItem);
    savedGames->requestCoordItem = MyGUI::newDelegate(this, &LoadGameMenu::onSavedGamesItemCoord);
    savedGames->addItem();
    MYGUI_ASSERT(games != nullptr, "SavedGames made no item");

    deleteLoadPanel = findLayoutWidget<MyGUI::Widget>(panel, "DeleteLoadPanel");
    deleteButton = findLayoutWidget<MyGUI::Button>(deleteLoadPanel, "Delete");
    deleteButton->eventMouseButtonClick += MyGUI::newDelegate(this, &LoadGameMenu::onDeleteToggle);
    loadButton = findLayoutWidget<MyGUI::Button>(deleteLoadPanel, "Load");
    loadButton->eventMouseButtonClick += MyGUI::newDelegate(this, &LoadGameMenu::onLoad);
    ynPanel = findLayoutWidget<MyGUI::Widget>(panel, "YNPanel");
    yesButton = findLayoutWidget<MyGUI::Button>(ynPanel, "Yes");
    yesButton->eventMouseButtonClick += MyGUI::newDelegate(this, &LoadGameMenu::onConfirmDelete);
    noButton = findLayoutWidget<MyGUI::Button>(ynPanel, "No");
    noButton->eventMouseButtonClick += MyGUI::newDelegate(this, &LoadGameMenu::onDeleteToggle);
    gameScroll = findLayoutWidget<MyGUI::ScrollBar>(panel, "GameScroll");
    gameScroll->eventScrollChangePosition += MyGUI::newDelegate(this, &LoadGameMenu::onScroll);

    // This must precede setVisible: when hiding, it recolours the selected row, which would be a
    // widget of the previous build. restoreState comes last, because setVisible closes the delete
    // question and, when showing, fills the rows that restoreState selects from.
    selectedRow = nullptr;
    setVisible(visible);
    restoreState();
}

void LoadGameMenu::keepState() {
    if (panel == nullptr) {
        return;
    }
    Kept state;
    // The selection is kept as an index, since the row pointers do not survive a rebuild.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] == selectedRow) {
            state.selected = i;
            state.anySelected = true;
        }
    }
    state.asking = ynPanel->getVisible();
    state.scroll = gameScroll->getScrollPosition();
    kept = state;
}

void LoadGameMenu::restoreState() {
    if (!kept) {
        return;
    }
    // The state is used up even if the screen is hidden, so a later build cannot apply an old
    // selection.
    const Kept state = *kept;
    kept.reset();
    if (!visible) {
        return;
    }
    // Positions run from 0 to range - 1; one that no longer fits the new range is dropped. Setting
    // the bar from code raises no scroll event, so the list is moved explicitly.
    if (state.scroll < gameScroll->getScrollRange()) {
        gameScroll->setScrollPosition(state.scroll);
        moveList(state.scroll);
    }
    if (state.anySelected && state.selected < rows.size() && rows[state.selected]->getVisible()) {
        onRowClick(rows[state.selected]);
        if (state.asking) {
            // setVisible has just closed the question, so this toggle opens it.
            onDeleteToggle(nullptr);
        }
    }
}

void LoadGameMenu::onCreateSavedGamesItem(MyGUI::ItemBox* sender, MyGUI::Widget* item) {
    (void)sender;
    MyGUI::LayoutManager::getInstance().loadLayout("SavedGamesContainer.layout", "", item);
    savedGamesItem = item;
    games = findLayoutWidget<MyGUI::ItemBox>(item, "Games");
    games->requestCreateWidgetItem = MyGUI::newDelegate(this, &LoadGameMenu::onCreateRow);
    games->requestCoordItem = MyGUI::newDelegate(this, &LoadGameMenu::onRowCoord);
    games->eventMouseWheel += MyGUI::newDelegate(this, &LoadGameMenu::onWheel);
}

void LoadGameMenu::onSavedGamesItemCoord(MyGUI::ItemBox* sender, MyGUI::IntCoord& coord, bool drag) {
    (void)sender;
    (void)drag;
    // The one item fills the inside of the list; the rows scroll within it.
    const MyGUI::IntCoord inside = savedGames->getClientCoord();
    coord = MyGUI::IntCoord(0, 0, inside.width, inside.height);
}

void LoadGameMenu::onCreateRow(MyGUI::ItemBox* sender, MyGUI::Widget* item) {
    (void)sender;
    MyGUI::LayoutManager::getInstance().loadLayout("SaveFileItem.layout", "", item);
    item->eventMouseButtonClick += MyGUI::newDelegate(this, &LoadGameMenu::onRowClick);
    item->eventMouseWheel += MyGUI::newDelegate(this, &LoadGameMenu::onWheel);
    scaleWidgetFonts(item, scale);
    // Rows are added in the order of their creation, and the index is what ties a row to its save
    // in refresh.
    rows.push_back(item);
}

void LoadGameMenu::onRowCoord(MyGUI::ItemBox* sender, MyGUI::IntCoord& coord, bool drag) {
    (void)sender;
    (void)drag;
    coord = MyGUI::IntCoord(0, 0, games->getWidth(), rowHeight());
}

void LoadGameMenu::setVisible(bool value) {
    panel->setVisible(value);
    visible = value;
    // Showing and hiding both start from a closed question and an unselected "Delete" button, the
    // common state that the toggles below depend on. The scroll bar returns only if refresh finds
    // the list too tall.
    deleteLoadPanel->setVisible(false);
    ynPanel->setVisible(false);
    deleteButton->setStateSelected(false);
    gameScroll->setVisible(false);
    if (value) {
        refresh();
    } else if (selectedRow != nullptr) {
        setRowColour(selectedRow, normalText);
        selectedRow = nullptr;
    }
}

void LoadGameMenu::refresh() {
    const std::vector<SaveEntry> saves =
        menuActions != nullptr ? menuActions->getSaves() : std::vector<SaveEntry>{};
    saveCount = static_cast<int>(saves.size());
    const size_t wanted = saves.size();

    // The list is exactly as tall as its rows, also after saves went away, so that the scroll
    // range ends with the last row in view.
    if (games->getItemCount() != wanted) {
        // The height is set before the items are added, because an ItemBox makes widgets only for
        // items within its view. With 12 saves and 45-pixel rows the list is 540 high.
        const int height = saveCount * rowHeight();
        const MyGUI::IntCoord coord(games->getLeft(), 0, games->getWidth(), height);
        games->setCoord(coord);
        games->getParent()->setCoord(coord);
        if (savedGamesItem != nullptr) {
            savedGamesItem->setCoord(coord);
        }
        while (games->getItemCount() < wanted) {
            games->addItem();
        }
        while (games->getItemCount() > wanted) {
            games->removeItemAt(games->getItemCount() - 1);
        }
    }

    // One position per row that can be at the top with the last row still in view.
    const int step = rowHeight();
    const int overflow = games->getHeight() - savedGames->getClientCoord().height;
    if (overflow > 0 && step > 0) {
        // The division rounds up, and 1 is added for the top position. Example: an overflow of 100
        // with rows of 45 gives 144 / 45 = 3, plus 1 = 4 positions, 0 to 3; the last moves the
        // list up by 135, enough to uncover the 100.
        gameScroll->setScrollRange(static_cast<size_t>((overflow + step - 1) / step + 1));
        gameScroll->setVisible(true);
    } else {
        gameScroll->setScrollRange(0);
        gameScroll->setVisible(false);
    }
    moveList(gameScroll->getScrollPosition());

    // rows is not shortened when items are removed, and may hold fewer entries than there are
    // saves, so both sizes limit the loop.
    for (size_t i = 0; i < saves.size() && i < rows.size(); ++i) {
        MyGUI::Widget* row = rows[i];
        row->setUserString(saveNameKey, saves[i].name);
        findLayoutWidget<MyGUI::EditBox>(row, "Name")->setOnlyText(saves[i].name);
        findLayoutWidget<MyGUI::EditBox>(row, "Date")->setOnlyText(saveDateText(saves[i].localTime));
        // A row hidden by onConfirmDelete may now carry another save. If row 1 of five was deleted
        // and four saves remain, row 1 takes the name that row 2 had and must show again.
        row->setVisible(true);
    }

    savedGames->redrawAllItems();
    games->redrawAllItems();
}

void LoadGameMenu::setRowColour(MyGUI::Widget* row, const MyGUI::Colour& colour) {
    findLayoutWidget<MyGUI::TextBox>(row, "Name")->setTextColour(colour);
    findLayoutWidget<MyGUI::TextBox>(row, "Date")->setTextColour(colour);
}

void LoadGameMenu::onRowClick(MyGUI::Widget* sender) {
    // The old row is reset before the new one is coloured, so clicking the selected row again
    // leaves it highlighted.
    if (selectedRow != nullptr) {
        setRowColour(selectedRow, normalText);
    }
    selectedRow = sender;
    deleteLoadPanel->setVisible(true);
    setRowColour(selectedRow, selectedText);
    requestCaptionCheck();
    // The game log tells which world "Load" and "Delete" now act on.
    consolePrint(("World chosen on the load screen: " + selectedRow->getUserString(saveNameKey)).c_str());
}

void LoadGameMenu::onLoad(MyGUI::Widget* sender) {
    (void)sender;
    if (selectedRow == nullptr || menuActions == nullptr) {
        return;
    }
    // Loading takes the name with ".db" appended, so "world" becomes "world.db"; deleteSave gets
    // the bare name.
    menuActions->loadGame(selectedRow->getUserString(saveNameKey) + ".db");
}

void LoadGameMenu::onDeleteToggle(MyGUI::Widget* sender) {
    (void)sender;
    // The button state and the panel are flipped separately. They stay in step because setVisible
    // starts both off and onConfirmDelete flips both too.
    deleteButton->setStateSelected(!deleteButton->getStateSelected());
    ynPanel->setVisible(!ynPanel->getVisible());
    requestCaptionCheck();
    // "Delete" and "No" each toggle the question: the game log tells which way it went.
    consolePrint(ynPanel->getVisible() ? "Delete question open" : "Delete question closed");
}

void LoadGameMenu::onConfirmDelete(MyGUI::Widget* sender) {
    (void)sender;
    if (selectedRow == nullptr || menuActions == nullptr) {
        return;
    }
    // The name is read and the colour reset while selectedRow is still set. Clearing it before
    // refresh leaves no selection on a row that may be given another save.
    menuActions->deleteSave(selectedRow->getUserString(saveNameKey));
    setRowColour(selectedRow, normalText);
    selectedRow->setVisible(false);
    selectedRow = nullptr;
    deleteButton->setStateSelected(!deleteButton->getStateSelected());
    ynPanel->setVisible(!ynPanel->getVisible());
    deleteLoadPanel->setVisible(false);
    refresh();
}

void LoadGameMenu::moveList(size_t position) {
    // Example: position 3 with 45-pixel rows puts the top of the list at -135.
    games->setPosition(games->getLeft(), static_cast<int>(position) * -rowHeight());
}

void LoadGameMenu::onScroll(MyGUI::ScrollBar* sender, size_t position) {
    (void)sender;
    moveList(position);
}

void LoadGameMenu::onWheel(MyGUI::Widget* sender, int delta) {
    (void)sender;
    size_t position = gameScroll->getScrollPosition();
    // Wheel up moves towards the first row. The checks also protect the unsigned position: it is
    // not lowered below 0, and with a range of 0 the test 0 + 1 < 0 fails, so a list that fits
    // stays put.
    if (delta > 0 && position > 0) {
        --position;
    } else if (delta < 0 && position + 1 < gameScroll->getScrollRange()) {
        ++position;
    }
    gameScroll->setScrollPosition(position);
    moveList(position);
}
