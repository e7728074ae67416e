#pragma once

// Where a widget of a GUI layout file lands on the screen, worked out from the file as the
// toolkit places it: each widget's "position_real" is a fraction of its parent's size (rounded
// down to whole pixels) and "position" is in pixels. The tests click the middle of what they
// find, so they follow the layouts instead of fixed pixels.

#include <filesystem>
#include <optional>
#include <string>

struct LayoutRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    int centreX() const { return left + width / 2; }
    int centreY() const { return top + height / 2; }
};

// The rectangle of the widget `name` of the layout file loaded into `parent` (screen pixels).
// With `bottomPlaced` the layout's top widget keeps its x and sits on the parent's bottom edge.
// None when the file cannot be read or has no such widget.
std::optional<LayoutRect> layoutWidgetRect(const std::filesystem::path& layoutFile, const std::string& name,
                                           const LayoutRect& parent, bool bottomPlaced);
