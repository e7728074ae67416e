/*
 * Scans a layout file's text for widget tags and keeps a stack of the placements still open at
 * each point. At the first widget with the wanted name, it folds that stack from the outermost
 * inwards, turning each placement into a rectangle inside the one before. An unreadable file or an
 * unmatched name gives no rectangle.
 */
#include "LayoutPlace.h"

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <vector>

namespace {

struct Placement {
    bool real = false;
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
};

// A missing attribute and an empty one both give an empty string. The key must be followed
// directly by the equals sign, so "position" does not match inside "position_real".
std::string attribute(const std::string& tag, const std::string& key) {
    const std::regex pattern("\\b" + key + "=\"([^\"]*)\"");
    std::smatch match;
    return std::regex_search(tag, match, pattern) ? match[1].str() : std::string();
}

Placement placementOf(const std::string& tag) {
    Placement placement;
    std::string values = attribute(tag, "position_real");
    placement.real = !values.empty();
    if (!placement.real) {
        values = attribute(tag, "position");
    }
    // Numbers absent from the text leave their fields at zero.
    std::istringstream in(values);
    in >> placement.x >> placement.y >> placement.w >> placement.h;
    return placement;
}

LayoutRect place(const Placement& placement, const LayoutRect& parent) {
    LayoutRect rect;
    if (placement.real) {
        rect.left = static_cast<int>(placement.x * parent.width);
        rect.top = static_cast<int>(placement.y * parent.height);
        rect.width = static_cast<int>(placement.w * parent.width);
        rect.height = static_cast<int>(placement.h * parent.height);
    } else {
        rect.left = static_cast<int>(placement.x);
        rect.top = static_cast<int>(placement.y);
        rect.width = static_cast<int>(placement.w);
        rect.height = static_cast<int>(placement.h);
    }
    // Offsets are relative to the parent: x 0.25 in a parent 1280 wide at left 100 gives 320, then
    // 420.
    rect.left += parent.left;
    rect.top += parent.top;
    return rect;
}

} // namespace

std::optional<LayoutRect> layoutWidgetRect(const std::filesystem::path& layoutFile, const std::string& name,
                                           const LayoutRect& parent, bool bottomPlaced) {
    std::ifstream in(layoutFile);
    if (!in) {
        return std::nullopt;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The open widgets from the layout's top one down to the current one.
    std::vector<Placement> open;
    // The lazy match leaves a closing slash to group 1; a greedy one would swallow it. Matching
    // comments whole keeps widgets inside them off the stack.
    static const std::regex tags(R"(<Widget\b[^>]*?(/?)>|</Widget\s*>|<!--[\s\S]*?-->)");
    for (std::sregex_iterator it(text.begin(), text.end(), tags), end; it != end; ++it) {
        const std::string tag = (*it)[0].str();
        if (tag.rfind("<!--", 0) == 0) {
            continue;
        }
        if (tag.rfind("</", 0) == 0) {
            if (!open.empty()) {
                open.pop_back();
            }
            continue;
        }
        open.push_back(placementOf(tag));
        if (attribute(tag, "name") == name) {
            LayoutRect rect = parent;
            for (size_t i = 0; i < open.size(); ++i) {
                rect = place(open[i], rect);
                // Moved before its children are placed, so they follow: height 200 in a 720-high
                // parent at top 0 gives top 520.
                if (i == 0 && bottomPlaced) {
                    rect.top = parent.top + parent.height - rect.height;
                }
            }
            return rect;
        }
        // A self-closing widget has no end tag to pop it.
        if ((*it)[1].length() > 0) {
            open.pop_back();
        }
    }
    return std::nullopt;
}
