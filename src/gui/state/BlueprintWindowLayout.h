#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The toolkit-free rules of the blueprint windows' lists and text boxes: the colour of a part
// kind in a parts list, how a vertical scroll bar is fitted to its box, and the word wrap of the
// name and description boxes. The windows feed them the widgets' sizes and a text measure.
namespace blueprintlayout {

// The colour text of a part in a parts list by its item flags (0 for a part the database does
// not know): blocks blue, joints and interactive parts orange, other solid parts green, the
// rest yellow.
const char* partCategoryColourText(uint32_t itemFlags);

struct ScrollFit {
    int32_t page = 0;
    int32_t viewPage = 0;
    // The scroll bar's range: the scrollable amount plus one.
    int32_t range = 1;
    bool takesMouse = false;
    // Set when the content has a height: the track's length for the bar's line size.
    bool hasTrack = false;
    int32_t trackSize = 0;
};

// Fits a bar to content of that height shown in a view of that height; page is the step of a
// click, side the width beside it, lineSize the bar's own length.
ScrollFit fitScroll(int32_t content, int32_t view, int32_t page, int32_t side, int32_t lineSize);

// The height of an item box's content: items laid out in lines as wide as the client area
// holds (at least one a line).
int64_t itemBoxContentHeight(int64_t itemCount, int32_t itemWidth, int32_t itemHeight, int32_t clientWidth);

// Inserts line feeds so that every line measures less than `width`, cutting at the last blank
// of a line (the blank is dropped) or else before the character that overflowed; a character
// wider than the box stands on a line of its own. Text narrower than the box comes back as it
// is. Characters are UTF-8 sequences and are never split; a text that is not UTF-8 is cut by
// bytes.
std::string wrapText(const std::string& text, int32_t width,
                     const std::function<int32_t(const std::string&)>& measure);

} // namespace blueprintlayout
