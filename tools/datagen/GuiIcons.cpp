/*
 * Paints the interface's pictures with simple shapes and writes them as PNG files, together with
 * one MyGUI resource file that says where each picture lies. Items are read from the shape
 * database, filtered by flags and placed in an atlas; tools, slots, interactions and ring frames
 * follow in atlases of their own. For every atlas, the same loop position or offset feeds both the
 * pasted picture and its XML entry, so the two have to change together. Key caps are separate
 * files without XML entries. A failed image lowers the result but the run goes on, whereas an
 * empty item list ends it before anything is written.
 */
#include "GuiIcons.h"

#include "Canvas.h"
#include "PngWriter.h"

#include "objects/database/ItemDefinition.h"
#include "objects/database/ShapeManager.h"
#include "objects/database/ToolItemUuids.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>

namespace {

// Many of the pictures below use fixed pixel coordinates rather than fractions of Icon, so a
// different ItemIconSize means redrawing them.
constexpr int Icon = GuiIcons::ItemIconSize;
constexpr int AtlasColumns = 16;
constexpr int RingColumns = 20;
// The item grid shows every item that has one of these flag bits (box, cylinder, hull and the
// three kind bits above them).
constexpr std::uint32_t PlaceableMask = 0xE7u;

bool save(const Canvas& canvas, const std::filesystem::path& path) {
    if (!writePng(path, std::uint32_t(canvas.width()), std::uint32_t(canvas.height()), canvas.pixels())) {
        std::fprintf(stderr, "datagen: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

void paste(Canvas& atlas, const Canvas& picture, int x0, int y0) {
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // The alpha goes over with the colour, so a picture's transparent surroundings stay
            // transparent in the atlas. The caller sees to it that the picture fits at x0, y0.
            atlas.set(x0 + x, y0 + y, picture.at(x, y));
        }
    }
}

Rgba shade(Rgba c, float factor) {
    auto scale = [factor](std::uint8_t v) {
        // Factors above 1 can pass the byte range, so the result is clamped: 230 * 1.15 is 264.5
        // and becomes 255. The alpha of the input is dropped and the shaded colour is opaque.
        return std::uint8_t(std::clamp(int(std::lround(float(v) * factor)), 0, 255));
    };
    return {scale(c.r), scale(c.g), scale(c.b), 255};
}

// ---- item icons --------------------------------------------------------------------------------

Rgba itemColour(const ItemDefinition& item) {
    // An item whose colour is all ones is drawn in light grey, since shading pure white would
    // leave its brightest faces at the limit.
    if (item.colour == 0xFFFFFFFFu) {
        return {170, 170, 175, 255};
    }
    // Red is the lowest byte: 0xFF3060C0 gives red 0xC0, green 0x60 and blue 0x30. The top byte
    // isn't used.
    return {std::uint8_t(item.colour), std::uint8_t(item.colour >> 8), std::uint8_t(item.colour >> 16), 255};
}

// A small cube seen from above and to the side, its three faces shaded apart.
void drawCube(Canvas& c, Rgba colour) {
    const float cx = Icon / 2.0f;
    // The three faces share the corner at (cx, 30) and the edges that run from it, so a moved
    // point has to be moved in each face that uses it.
    c.fillPolygon({{cx, 8}, {cx + 24, 19}, {cx, 30}, {cx - 24, 19}}, shade(colour, 1.15f));
    c.fillPolygon({{cx - 24, 19}, {cx, 30}, {cx, 58}, {cx - 24, 46}}, shade(colour, 0.85f));
    c.fillPolygon({{cx + 24, 19}, {cx, 30}, {cx, 58}, {cx + 24, 46}}, shade(colour, 0.6f));
}

// A wheel: tyre, rim and hub.
void drawCylinder(Canvas& c, Rgba colour) {
    const float cx = Icon / 2.0f;
    // Largest disc first, as each one covers the middle of the one before.
    c.fillCircle(cx, cx, 26, shade(colour, 0.55f));
    c.fillCircle(cx, cx, 17, shade(colour, 1.0f));
    c.fillCircle(cx, cx, 6, shade(colour, 0.7f));
}

// A hull: a wedge.
void drawHull(Canvas& c, Rgba colour) {
    c.fillPolygon({{8, 54}, {56, 54}, {56, 12}}, shade(colour, 0.95f));
    // A darker strip laid over the lower edge of the wedge, so it has to come second.
    c.fillPolygon({{8, 54}, {56, 54}, {56, 50}, {12, 50}}, shade(colour, 0.6f));
}

// The kind's small sign in the corner, so that parts of one colour and shape differ.
void drawKindSign(Canvas& c, std::uint32_t flags) {
    const Rgba ink{250, 250, 250, 255};
    const float x = 50, y = 50;
    // The first match wins, so the order of the tests is a ranking: an item flagged as both engine
    // and seat gets the gear. Flags that match no test leave the corner empty.
    if ((flags & ItemEngine) != 0) {
        c.fillGear(x, y, 6, 6, 9, 2.5f, 0.0f, ink);
    } else if ((flags & (ItemSeat | ItemSteering)) != 0) {
        c.fillRing(x, y, 5, 9, ink);
    } else if ((flags & ItemThruster) != 0) {
        c.fillPolygon({{x - 8, y - 6}, {x + 9, y}, {x - 8, y + 6}}, ink);
    } else if ((flags & (ItemButton | ItemLever | ItemSensor | ItemLogic | ItemTimer)) != 0) {
        c.fillCircle(x, y, 6, ink);
    } else if ((flags & (ItemHorn | ItemTone | ItemRadio)) != 0) {
        c.fillRing(x, y, 3, 8, ink);
        c.fillCircle(x, y, 2, ink);
    } else if ((flags & (ItemBearing | ItemSpring | ItemJoint)) != 0) {
        c.drawLine({x - 7, y}, {x + 7, y}, 3, ink);
        c.drawLine({x, y - 7}, {x, y + 7}, 3, ink);
    }
}

Canvas itemIcon(const ItemDefinition& item) {
    Canvas c(Icon, Icon);
    const Rgba colour = itemColour(item);
    // Cylinder is tested before hull, and an item with neither flag becomes a cube.
    if ((item.flags & ItemCylinder) != 0) {
        drawCylinder(c, colour);
    } else if ((item.flags & ItemHull) != 0) {
        drawHull(c, colour);
    } else {
        drawCube(c, colour);
    }
    // Blocks go without a sign; other items that share a shape and colour can be told apart by it.
    if ((item.flags & ItemBlock) == 0) {
        drawKindSign(c, item.flags);
    }
    return c;
}

// ---- tool icons --------------------------------------------------------------------------------

Canvas toolIcon(std::size_t tool) {
    Canvas c(Icon, Icon);
    const Rgba metal{200, 200, 210, 255};
    const Rgba brass{210, 160, 70, 255};
    const Rgba wood{150, 100, 55, 255};
    // The numbers are positions in the tools array of generate. A tool added there without a case
    // here would get the handbook's picture from the default branch.
    switch (tool) {
    case 0: // lift: a platform with an up arrow
        c.fillRect(8, 46, 48, 8, brass);
        c.drawLine({32, 42}, {32, 20}, 6, metal);
        c.fillPolygon({{32, 8}, {20, 22}, {44, 22}}, metal);
        break;
    case 1: // sledgehammer: a handle and a heavy head
        c.drawLine({16, 56}, {40, 20}, 6, wood);
        c.fillPolygon({{28, 6}, {56, 24}, {48, 36}, {20, 18}}, metal);
        break;
    case 2: // connect tool: two dots and a link
        c.fillCircle(16, 32, 9, brass);
        c.fillCircle(48, 32, 9, brass);
        c.drawLine({16, 32}, {48, 32}, 4, metal);
        break;
    case 3: // paint tool: a brush with a drop of paint
        c.drawLine({14, 54}, {36, 28}, 6, wood);
        c.fillPolygon({{34, 24}, {44, 14}, {52, 22}, {42, 32}}, metal);
        c.fillCircle(50, 48, 7, {60, 140, 230, 255});
        break;
    case 4: // weld tool: a torch and its spark
        c.drawLine({12, 52}, {36, 30}, 7, metal);
        c.fillGear(46, 20, 8, 4, 12, 0.0f, 0.2f, {255, 210, 80, 255});
        break;
    default: // handbook: a closed book
        c.fillRect(14, 10, 36, 46, {120, 60, 40, 255});
        c.fillRect(18, 14, 28, 38, {150, 80, 50, 255});
        c.fillRect(22, 22, 20, 4, brass);
        break;
    }
    return c;
}

// ---- slot images and interaction icons -------------------------------------------------------

Canvas slotImage(Rgba fill, Rgba border, int borderWidth) {
    Canvas c(Icon, Icon);
    // The border colour first covers the whole square, then the loops replace the inside with the
    // fill. With a border of 2 the inside runs from 2 to Icon - 3 in both directions.
    c.fillRect(0, 0, Icon, Icon, border);
    c.set(0, 0, {0, 0, 0, 0});
    for (int y = 0; y < Icon; ++y) {
        for (int x = 0; x < Icon; ++x) {
            if (x >= borderWidth && y >= borderWidth && x < Icon - borderWidth && y < Icon - borderWidth) {
                c.set(x, y, fill);
            }
        }
    }
    return c;
}

// The position of a name here is the index that interactionIcon draws, and the name itself becomes
// the entry in the resource file. Reordering one without the other would put the wrong picture
// behind a name.
const std::array<const char*, 7> InteractionNames = {"None", "Use",       "Steer",      "Sit",
                                                     "Hit",  "PlaceLift", "PlaceOnLift"};

Canvas interactionIcon(std::size_t index) {
    Canvas c(Icon, Icon);
    const Rgba ink{255, 255, 255, 230};
    const float m = Icon / 2.0f;
    switch (index) {
    case 0: // none: nothing
        break;
    case 1: // use: a pressed button
        c.fillRing(m, m, 18, 24, ink);
        c.fillCircle(m, m, 10, ink);
        break;
    case 2: // steer: a wheel with three spokes
        c.fillRing(m, m, 18, 24, ink);
        for (int spoke = 0; spoke < 3; ++spoke) {
            // Spokes stand 120 degrees apart. The added quarter turn points the first one straight
            // down, as y grows downwards. Their length of 20 ends inside the ring, which spans 18
            // to 24, so no gap shows.
            const float angle = float(spoke) * 2.0f * std::numbers::pi_v<float> / 3.0f + 1.5708f;
            c.drawLine({m, m}, {m + 20 * std::cos(angle), m + 20 * std::sin(angle)}, 4, ink);
        }
        break;
    case 3: // sit: a chair's side
        c.drawLine({20, 10}, {20, 50}, 6, ink);
        c.drawLine({20, 34}, {46, 34}, 6, ink);
        c.drawLine({46, 34}, {46, 54}, 5, ink);
        break;
    case 4: // hit: a hammer's head striking
        c.drawLine({18, 54}, {38, 26}, 5, ink);
        c.fillPolygon({{28, 10}, {52, 26}, {46, 34}, {22, 18}}, ink);
        break;
    case 5: // place the lift: a platform going down
        c.fillRect(8, 48, 48, 7, ink);
        c.drawLine({32, 8}, {32, 30}, 5, ink);
        c.fillPolygon({{32, 42}, {22, 28}, {42, 28}}, ink);
        break;
    default: // place on the lift: a box over the platform
        c.fillRect(8, 48, 48, 7, ink);
        c.fillRect(18, 14, 28, 26, ink);
        break;
    }
    return c;
}

// Frame n of the ring: the arc of n degrees from the top, clockwise, over a faint full ring.
Canvas ringFrame(int degrees) {
    constexpr float size = GuiIcons::RingFrameSize;
    Canvas c(GuiIcons::RingFrameSize, GuiIcons::RingFrameSize);
    const float m = size / 2.0f, inner = size * 0.36f, outer = size * 0.47f;
    c.fillRing(m, m, inner, outer, {255, 255, 255, 60});
    // About one step for every three degrees, and never fewer than two: 1 degree gives 2 steps, 90
    // degrees 31 and 360 degrees 121.
    const int steps = std::max(2, degrees / 3 + 1);
    const float sweep = float(degrees) * std::numbers::pi_v<float> / 180.0f;
    std::vector<Point2> arc;
    for (int i = 0; i <= steps; ++i) {
        // Taking off a quarter turn starts the arc at the top; growing angles then run clockwise
        // because y points down.
        const float a = sweep * float(i) / float(steps) - std::numbers::pi_v<float> / 2.0f;
        arc.push_back({m + outer * std::cos(a), m + outer * std::sin(a)});
    }
    // Back along the inner radius in reverse, so that the points form one closed outline. Running
    // forwards again would make the outline cross itself.
    for (int i = steps; i >= 0; --i) {
        const float a = sweep * float(i) / float(steps) - std::numbers::pi_v<float> / 2.0f;
        arc.push_back({m + inner * std::cos(a), m + inner * std::sin(a)});
    }
    c.fillPolygon(arc, {255, 200, 60, 255});
    return c;
}

// ---- key caps ----------------------------------------------------------------------------------

// 5 x 7 capitals and digits for the caps' labels; rows top to bottom, bit 4 the left column.
struct Glyph {
    char letter;
    std::array<std::uint8_t, 7> rows;
};
// Holds just the characters that the labels in CapDesigns use. A label with another character
// needs a new glyph here, and the array's size raised with it.
constexpr std::array<Glyph, 16> Glyphs = {{
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'3', {0x1E, 0x01, 0x01, 0x0E, 0x01, 0x01, 0x1E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
}};

constexpr int CapHeight = 64;
constexpr int GlyphScale = 4;
// Five columns and one empty column between letters, 24 pixels in all.
constexpr int GlyphAdvance = 6 * GlyphScale;

void drawLabel(Canvas& c, const std::string& label, Rgba ink) {
    // The last letter needs no gap after it. "CTRL" is 4 * 24 - 4 = 92 pixels wide, so on a cap of
    // 128 it starts at 18.
    const int textWidth = int(label.size()) * GlyphAdvance - GlyphScale;
    int x0 = (c.width() - textWidth) / 2;
    // Works out to 16. The 2 taken off lifts the text towards the middle of the key's face, which
    // lies higher than the middle of the whole cap.
    const int y0 = (CapHeight - 7 * GlyphScale) / 2 - 2;
    for (char letter : label) {
        const auto glyph = std::find_if(Glyphs.begin(), Glyphs.end(),
                                        [letter](const Glyph& g) { return g.letter == letter; });
        if (glyph != Glyphs.end()) {
            for (int row = 0; row < 7; ++row) {
                for (int column = 0; column < 5; ++column) {
                    // Column 0 is the leftmost and reads bit 4, column 4 reads bit 0.
                    if ((glyph->rows[std::size_t(row)] >> (4 - column) & 1) != 0) {
                        c.fillRect(x0 + column * GlyphScale, y0 + row * GlyphScale, GlyphScale, GlyphScale,
                                   ink);
                    }
                }
            }
        }
        // Moves on even when no glyph was found, so an unknown character leaves a blank of normal
        // width.
        x0 += GlyphAdvance;
    }
}

// The cap: a light key with a darker lower edge, rounded corners.
Canvas capBody(int width) {
    Canvas c(width, CapHeight);
    const Rgba edge{120, 120, 128, 255};
    const Rgba face{235, 235, 240, 255};
    auto rounded = [&c](float x0, float y0, float x1, float y1, float r, Rgba colour) {
        // An eight-sided shape with its corners cut by r; the four circles below fill the cuts to
        // make them round.
        c.fillPolygon({{x0 + r, y0},
                       {x1 - r, y0},
                       {x1, y0 + r},
                       {x1, y1 - r},
                       {x1 - r, y1},
                       {x0 + r, y1},
                       {x0, y1 - r},
                       {x0, y0 + r}},
                      colour);
        c.fillCircle(x0 + r, y0 + r, r, colour);
        c.fillCircle(x1 - r, y0 + r, r, colour);
        c.fillCircle(x0 + r, y1 - r, r, colour);
        c.fillCircle(x1 - r, y1 - r, r, colour);
    };
    rounded(2, 2, float(width - 2), CapHeight - 2, 10, edge);
    // The face is painted over the edge and ends 8 pixels above it at the bottom, but only 2 below
    // it at the top. That uneven margin makes the cap look raised.
    rounded(6, 4, float(width - 6), CapHeight - 10, 8, face);
    return c;
}

struct CapDesign {
    const char* name;
    const char* file;
    // Label in capitals, or empty for a drawn sign.
    const char* label;
    // Has to leave room for the label: "SPACE" takes 116 of its 160 pixels. The drawn signs use
    // fixed positions meant for a width of 64.
    int width;
};

// Read by both keyCaps and generate, so the names and sizes handed out describe the images that
// are written. For an empty label, keyCap compares the name with fixed strings, so renaming such a
// key changes its sign.
constexpr std::array<CapDesign, 16> CapDesigns = {{
    {"Ctrl", "KeyCtrl.png", "CTRL", 128},
    {"Alt", "KeyAlt.png", "ALT", 96},
    {"Shift", "KeyShift.png", "SHIFT", 144},
    {"Esc", "KeyEsc.png", "ESC", 96},
    {"Space", "KeySpace.png", "SPACE", 160},
    {"Left", "KeyLeft.png", "", 64},
    {"Up", "KeyUp.png", "", 64},
    {"Right", "KeyRight.png", "", 64},
    {"Down", "KeyDown.png", "", 64},
    {"Scroll Up", "KeyScrollUp.png", "", 64},
    {"Scroll Down", "KeyScrollDown.png", "", 64},
    {"LMB", "KeyLMB.png", "LMB", 96},
    {"RMB", "KeyRMB.png", "RMB", 96},
    {"MB 3", "KeyMB3.png", "MB3", 96},
    {"MB 4", "KeyMB4.png", "MB4", 96},
    {"MB 5", "KeyMB5.png", "MB5", 96},
}};

void drawArrow(Canvas& c, float angle, Rgba ink) {
    const float cx = 32, cy = 28;
    // The direction in image space, where y grows downwards: 0 points right and -pi / 2 points up.
    const float dx = std::cos(angle), dy = std::sin(angle);
    // The shaft ends at 6, inside the head that spans 2 to 14, so the two join without a seam. For
    // angle 0 the tip is at (46, 28) and the base corners at (34, 37) and (34, 19).
    c.drawLine({cx - dx * 12, cy - dy * 12}, {cx + dx * 6, cy + dy * 6}, 5, ink);
    const Point2 tip{cx + dx * 14, cy + dy * 14};
    c.fillPolygon(
        {tip, {cx + dx * 2 - dy * 9, cy + dy * 2 + dx * 9}, {cx + dx * 2 + dy * 9, cy + dy * 2 - dx * 9}},
        ink);
}

Canvas keyCap(const CapDesign& design) {
    Canvas c = capBody(design.width);
    const Rgba ink{40, 40, 48, 255};
    const std::string name = design.name;
    const float pi = std::numbers::pi_v<float>;
    // A label takes precedence over a drawn sign. Names that match no direction fall through to
    // the wheel, where everything but "Scroll Up" points down.
    if (design.label[0] != '\0') {
        drawLabel(c, design.label, ink);
    } else if (name == "Left") {
        drawArrow(c, pi, ink);
    } else if (name == "Right") {
        drawArrow(c, 0.0f, ink);
    } else if (name == "Up") {
        drawArrow(c, -pi / 2.0f, ink);
    } else if (name == "Down") {
        drawArrow(c, pi / 2.0f, ink);
    } else {
        // The wheel: a mouse's outline with the wheel, and the turning direction beside it.
        c.fillRing(26, 28, 12, 16, ink);
        c.fillRect(24, 16, 5, 12, ink);
        const float dir = name == "Scroll Up" ? -1.0f : 1.0f;
        // Up puts the tip at y 16 and the base at 30; down puts the tip at 40 and the base at 26.
        c.fillPolygon({{48, 28 + dir * 12}, {41, 28 - dir * 2}, {55, 28 - dir * 2}}, ink);
    }
    return c;
}

// ---- resources ---------------------------------------------------------------------------------

struct SetWriter {
    // Collects the text of all sets in turn. The caller writes the document's opening before the
    // first set and its closing tag after the last.
    std::ostringstream xml;

    void begin(const std::string& name, const std::string& group, const std::string& texture, int size) {
        // Opens a resource with a single group, which end closes again. Every begin needs its end
        // before the next begin, or the elements nest wrongly. Names are inserted as they are and
        // must not contain characters that XML reserves.
        xml << "    <Resource type=\"ResourceImageSet\" name=\"" << name << "\">\n"
            << "        <Group name=\"" << group << "\" texture=\"" << texture << "\" size=\"" << size << ' '
            << size << "\">\n";
    }
    void index(const std::string& name, int x, int y) {
        // The point is the frame's top left corner in pixels within the texture; its extent is the
        // size given to begin.
        xml << "            <Index name=\"" << name << "\">\n"
            << "                <Frame point=\"" << x << ' ' << y << "\"/>\n"
            << "            </Index>\n";
    }
    void end() { xml << "        </Group>\n    </Resource>\n"; }
};

} // namespace

std::vector<GuiIcons::KeyCap> GuiIcons::keyCaps() {
    std::vector<KeyCap> caps;
    for (const CapDesign& design : CapDesigns) {
        // The height is the same for every cap, as capBody draws them all at CapHeight.
        caps.push_back({design.name, design.file, design.width, CapHeight});
    }
    return caps;
}

bool GuiIcons::generate(const std::filesystem::path& dataDir, const std::filesystem::path& databaseFolder) {
    const std::filesystem::path textures = dataDir / "Gui" / "Textures";
    ShapeManager database(ShapeManager::Paths::inFolder(databaseFolder));
    database.loadShapeSets();
    // The list holds pointers obtained from the database, which stays alive until the function
    // returns.
    std::vector<const ItemDefinition*> items;
    for (const ItemUuid& uuid : database.getItemOrder()) {
        const ItemDefinition* item = database.getItem(uuid);
        // One matching bit is enough. An order entry without an item is passed over, so atlas
        // positions count only the items kept and leave no holes.
        if (item != nullptr && (item->flags & PlaceableMask) != 0) {
            items.push_back(item);
        }
    }
    if (items.empty()) {
        std::fprintf(stderr, "datagen: no placeable items in %s\n", databaseFolder.string().c_str());
        return false;
    }

    SetWriter sets;
    sets.xml
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<!-- Written by the data generator: the inventory's item, tool and slot images, the heads-up\n"
        << "     hint's icons and the removal ring's frames. -->\n"
        << "<MyGUI type=\"Resource\" version=\"1.1\">\n";
    bool ok = true;

    // Rounds up so that a partly filled last row still gets its space: 17 items in 16 columns need
    // (17 + 15) / 16 = 2 rows.
    const int rows = int((items.size() + AtlasColumns - 1) / AtlasColumns);
    Canvas itemAtlas(AtlasColumns * Icon, rows * Icon);
    sets.begin("ItemIconsSet0", "ItemIcons", "ItemIcons0.png", Icon);
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Fills row by row: item 17 lands in column 1 of row 1.
        const int x = int(i % AtlasColumns) * Icon, y = int(i / AtlasColumns) * Icon;
        paste(itemAtlas, itemIcon(*items[i]), x, y);
        sets.index(itemUuidToString(items[i]->uuid), x, y);
    }
    sets.end();
    // Saving comes before "&& ok", so the atlas is written even after an earlier failure. The
    // other saves below follow the same pattern.
    ok = save(itemAtlas, textures / "ItemIcons0.png") && ok;

    // In the tool grid's order.
    const std::array<ItemUuid, 6> tools = {liftToolUuid,  sledgehammerUuid, connectToolUuid,
                                           paintToolUuid, weldToolUuid,     handbookUuid};
    Canvas toolAtlas(int(tools.size()) * Icon, Icon);
    sets.begin("ToolIconsSet", "ToolIcons", "ToolIcons.png", Icon);
    for (std::size_t i = 0; i < tools.size(); ++i) {
        paste(toolAtlas, toolIcon(i), int(i) * Icon, 0);
        sets.index(itemUuidToString(tools[i]), int(i) * Icon, 0);
    }
    sets.end();
    ok = save(toolAtlas, textures / "ToolIcons.png") && ok;

    Canvas slots(3 * Icon, Icon);
    // The paste offsets here and the index calls below are written out by hand and have to agree:
    // Slot0, Normal and Selected from left to right.
    paste(slots, slotImage({30, 32, 38, 200}, {60, 62, 70, 220}, 2), 0, 0);
    paste(slots, slotImage({36, 38, 46, 210}, {90, 92, 104, 230}, 3), Icon, 0);
    paste(slots, slotImage({70, 60, 30, 220}, {235, 185, 70, 255}, 4), 2 * Icon, 0);
    sets.begin("InventorySlots", "Slots", "InventorySlots.png", Icon);
    sets.index("Slot0", 0, 0);
    sets.index("Normal", Icon, 0);
    sets.index("Selected", 2 * Icon, 0);
    sets.end();
    ok = save(slots, textures / "InventorySlots.png") && ok;

    Canvas interaction(int(InteractionNames.size()) * Icon, Icon);
    sets.begin("InteractionIcons", "Interaction", "InteractionIcons.png", Icon);
    for (std::size_t i = 0; i < InteractionNames.size(); ++i) {
        paste(interaction, interactionIcon(i), int(i) * Icon, 0);
        sets.index(InteractionNames[i], int(i) * Icon, 0);
    }
    sets.end();
    ok = save(interaction, textures / "InteractionIcons.png") && ok;

    // The row count is rounded up before it is multiplied by the frame size; the expression runs
    // from left to right, so the division has to stay in front.
    Canvas ring(RingColumns * RingFrameSize, (RingFrames + RingColumns - 1) / RingColumns * RingFrameSize);
    sets.begin("RemovalRing", "Ring", "RemovalRing.png", RingFrameSize);
    // Frames count from 1 because the number is both the arc's degrees and the entry's name. The
    // position uses frame - 1, so frame 21 opens the second row.
    for (int frame = 1; frame <= RingFrames; ++frame) {
        const int x = (frame - 1) % RingColumns * RingFrameSize,
                  y = (frame - 1) / RingColumns * RingFrameSize;
        paste(ring, ringFrame(frame), x, y);
        sets.index(std::to_string(frame), x, y);
    }
    sets.end();
    ok = save(ring, textures / "RemovalRing.png") && ok;

    for (const CapDesign& design : CapDesigns) {
        ok = save(keyCap(design), textures / design.file) && ok;
    }

    // Closes the root element opened at the start, so no set may be added after this.
    sets.xml << "</MyGUI>\n";
    const std::filesystem::path xmlPath = dataDir / "Gui" / "MyGUI" / "IconSets.xml";
    std::error_code error;
    // The error is ignored because a missing folder shows up in the stream check below.
    std::filesystem::create_directories(xmlPath.parent_path(), error);
    std::ofstream out(xmlPath, std::ios::binary);
    out << sets.xml.str();
    if (!out) {
        std::fprintf(stderr, "datagen: cannot write %s\n", xmlPath.string().c_str());
        // The resource file is written even when an image failed; without it the result is false
        // whatever happened to the images.
        return false;
    }
    return ok;
}
