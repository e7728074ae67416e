#pragma once

#include "gui/GuiArea.h"
#include "gui/state/ItemDescriptions.h"
#include "objects/database/ItemUuid.h"
#include "persistence/blueprint/BlueprintPreviewReader.h"

#include <MyGUI.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// What the blueprint export window and the library share on their widgets: the parts list's
// order and cells, fitting a vertical scroll bar to an edit box or a vertical item box, the word
// wrap of a text box, and the hover texts. Main thread only.
namespace blueprintwidgets {

// The data of a parts-list cell.
struct ShapeData {
    ItemUuid uuid{};
    int32_t count = 0;
};

// The counts in the order the parts lists show them: blocks, then joints and interactive parts,
// then the rest (parts the database does not know among them), each group in uuid order.
// Counts beyond a 32-bit cell are held at its largest value.
std::vector<ShapeData> orderedParts(const BlueprintPartCounts& counts);

// Shows the picture file on the image box under a texture named by the file's path. The toolkit
// finds only bare file names in its resource group's folders, so the picture is read here and
// handed over as a texture of that name; a file written since it was last read is read again.
// An unreadable file, one larger than 8 MiB, or one that is not a PNG of at most 2048 x 2048
// pixels' worth leaves the box empty; whether the picture shows.
bool showPictureFile(MyGUI::ImageBox* box, const std::filesystem::path& file);

// The category colour of the part (its database flags; none for an unknown uuid).
MyGUI::Colour partCategoryColour(const ItemUuid& uuid);

void fitScrollBar(MyGUI::Widget* widget, MyGUI::ScrollBar* bar);
void wrapEditText(MyGUI::EditBox* box);
// The item box's view offset and its bar's position are the same figure: the pixels the view
// stands down from the top of the box's content (the toolkit keeps the offset within it).
// Shows the item box where the bar has been moved to.
void scrollToBar(MyGUI::ItemBox* box, size_t position);
// Moves the bar to where the item box's view now stands (after a wheel turn over it).
void followViewOffset(MyGUI::ItemBox* box, MyGUI::ScrollBar* bar);
// After an edit of the description: fits the bar to the box, wraps its text (with busy set, so
// the box's own change handler leaves it alone) and moves the bar to the box's scroll position.
// False, doing nothing, while busy is already set.
bool refitDescription(MyGUI::EditBox* box, MyGUI::ScrollBar* bar, bool& busy);
// Drops characters from the end of the caption until its text fits the box's width.
void fitEditWidth(MyGUI::EditBox* box);

// The parts cell's widgets from its data: kind colour, icon and count.
void drawPartCell(MyGUI::Widget* item, const ShapeData& data);
// The hover text of a parts cell: the part's title lines between blanks, or "BLOCK NOT FOUND".
std::string partHoverText(const ItemDescriptions& descriptions, const ItemUuid& uuid);

// The window's root over the area in the overlapped layer, with the layout loaded into it and
// its "Background" centred in the area.
MyGUI::Widget* createWindow(const GuiArea& area, const std::string& layoutName);

// A root widget over the whole screen in the info layer, darkened, holding a question loaded
// from "GreyMsgBox.layout" with its "MainPanel" centred; hidden.
MyGUI::Widget* createQuestion(const std::string& message, float fontScale);

// Shows the text at the pointer through the GUI manager's tooltip window (an empty text hides it).
void showHoverText(const MyGUI::ToolTipInfo& info, const std::string& text);

void playSound(const std::string& eventName);

// Text conversions for the boxes and the Workshop records; text that does not convert is empty.
std::string toUtf8(const std::wstring& text);
std::wstring toWide(const std::string& text);

} // namespace blueprintwidgets
