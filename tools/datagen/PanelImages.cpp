/*
 * Paints the rotation dials and the truth-table rows into two PNG atlases and writes the MyGUI XML
 * that maps item names to points in them. generate drives it all: it draws into a canvas, adds the
 * matching entries to one XML text in memory, and saves both pictures before the XML. Dials and
 * their XML entries take their positions from the same pictureX and pictureY, which keeps names
 * and pictures in step. A picture that fails to save makes the result false but does not stop the
 * rest.
 */
#include "PanelImages.h"

#include "Canvas.h"
#include "PngWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>
#include <vector>

namespace {

constexpr int RW = PanelImages::RotationWidth;
constexpr int RH = PanelImages::RotationHeight;
// The steps on both sides of 0 and 0 itself: 2 * 360 / 15 + 1 = 49. Picture 24, the middle one,
// stands for no rotation.
constexpr int Pictures = 2 * PanelImages::MaxDegrees / PanelImages::PictureStep + 1;
// Each look's pictures fill a square block of the atlas; the four blocks stand side by side.
constexpr int BlockColumns = 7;
// The block must be exactly full, so a change to MaxDegrees or PictureStep needs a BlockColumns to
// match.
static_assert(BlockColumns * BlockColumns == Pictures);

// Left edge in pixels. Look 1, picture 10 is in column 7 + 10 % 7 = 10, so x = 800; pictureY puts
// it in row 1, y = 60.
int pictureX(std::size_t look, int picture) {
    return (int(look) * BlockColumns + picture % BlockColumns) * RW;
}

int pictureY(int picture) {
    return picture / BlockColumns * RH;
}

// The prefix goes before the sign's name to make the group name, "start_" + "negative" for one.
struct Look {
    const char* prefix;
    Rgba background;
    Rgba rim;
};

// Plain, first cell, pressed cell, pressed first cell.
constexpr std::array<Look, 4> Looks = {{
    {"", {34, 36, 42, 255}, {80, 84, 96, 255}},
    {"start_", {28, 40, 62, 255}, {90, 120, 170, 255}},
    {"selected_", {210, 200, 170, 255}, {250, 240, 210, 255}},
    {"selected_start_", {170, 190, 215, 255}, {235, 240, 250, 255}},
}};

bool save(const Canvas& canvas, const std::filesystem::path& path) {
    if (!writePng(path, std::uint32_t(canvas.width()), std::uint32_t(canvas.height()), canvas.pixels())) {
        std::fprintf(stderr, "datagen: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

// A dial in the cell: the swept angle as a pie from the top, clockwise for positive values,
// with the hand at the end angle (its middle left clear for the value text); no rotation shows
// the empty dial.
void drawRotation(Canvas& c, int x0, int y0, const Look& look, int value) {
    c.fillRect(x0, y0, RW, RH, look.background);
    c.fillRect(x0, y0, RW, 2, look.rim);
    c.fillRect(x0, y0 + RH - 2, RW, 2, look.rim);
    c.fillRect(x0, y0, 2, RH, look.rim);
    c.fillRect(x0 + RW - 2, y0, 2, RH, look.rim);
    const float cx = float(x0) + RW / 2.0f, cy = float(y0) + RH / 2.0f;
    // 21.6 pixels. The ring covers the outer 2 pixels and the pie ends 3 pixels inside the radius,
    // which leaves a gap of 1 pixel between them.
    const float radius = RH * 0.36f;
    c.fillRing(cx, cy, radius - 2.0f, radius, look.rim);
    if (value == 0) {
        return;
    }
    const Rgba sweep = value > 0 ? Rgba{70, 190, 90, 220} : Rgba{215, 80, 70, 220};
    const float degrees = float(std::abs(value));
    const float sign = value > 0 ? 1.0f : -1.0f;
    std::vector<Point2> pie{{cx, cy}};
    // One rim point per 5 degrees keeps the arc round: 15 degrees give 3 steps, 360 give 72.
    const int steps = std::max(2, int(degrees / 5.0f));
    for (int i = 0; i <= steps; ++i) {
        // Measured from the top, so x takes the sine and y the cosine, subtracted because y grows
        // downwards.
        const float a =
            sign * std::min(degrees, 360.0f) * float(i) / float(steps) * std::numbers::pi_v<float> / 180.0f;
        pie.push_back({cx + std::sin(a) * (radius - 3.0f), cy - std::cos(a) * (radius - 3.0f)});
    }
    c.fillPolygon(pie, sweep);
    if (degrees > 360.0f - 0.5f) {
        // A whole turn: an inner ring sets it apart from a nearly whole one.
        c.fillRing(cx, cy, radius * 0.35f, radius * 0.5f, look.rim);
    }
    const float end = sign * degrees * std::numbers::pi_v<float> / 180.0f;
    c.drawLine({cx + std::sin(end) * radius * 0.6f, cy - std::cos(end) * radius * 0.6f},
               {cx + std::sin(end) * radius, cy - std::cos(end) * radius}, 2.5f, {240, 240, 240, 255});
}

// Two input lamps, an arrow and the output lamp; lit lamps are green, dark ones red.
Canvas truthRow(const std::string& name) {
    // The name needs at least three characters: the two inputs, then the output.
    Canvas c(PanelImages::TruthWidth, PanelImages::TruthHeight, {30, 32, 38, 230});
    const std::array<float, 3> centres = {25.0f, 65.0f, 125.0f};
    for (std::size_t i = 0; i < 3; ++i) {
        const bool on = name[i] == 'T';
        c.fillCircle(centres[i], 25.0f, 16.0f, {90, 92, 104, 255});
        c.fillCircle(centres[i], 25.0f, 13.0f, on ? Rgba{80, 220, 100, 255} : Rgba{120, 40, 36, 255});
    }
    const Rgba ink{220, 220, 225, 255};
    c.drawLine({86.0f, 25.0f}, {100.0f, 25.0f}, 3.0f, ink);
    c.fillPolygon({{98.0f, 18.0f}, {106.0f, 25.0f}, {98.0f, 32.0f}}, ink);
    return c;
}

const char* signGroup(int value) {
    return value < 0 ? "negative" : value == 0 ? "no_rotation" : "positive";
}

void beginSet(std::ostringstream& xml, const char* name) {
    xml << "    <Resource type=\"ResourceImageSet\" name=\"" << name << "\">\n";
}

// Leaves the element open for the caller to close, as beginSet does. Names go in unescaped, so
// they must not hold characters that XML reserves.
void beginGroup(std::ostringstream& xml, const std::string& group, const char* texture, int w, int h) {
    xml << "        <Group name=\"" << group << "\" texture=\"" << texture << "\" size=\"" << w << ' ' << h
        << "\">\n";
}

void index(std::ostringstream& xml, const std::string& name, int x, int y) {
    xml << "            <Index name=\"" << name << "\"><Frame point=\"" << x << ' ' << y << "\"/></Index>\n";
}

} // namespace

std::string PanelImages::valueText(int value) {
    if (value > 0) {
        return "+" + std::to_string(value);
    }
    if (value == 0) {
        return "+-0";
    }
    return std::to_string(value);
}

bool PanelImages::generate(const std::filesystem::path& dataDir) {
    const std::filesystem::path textures = dataDir / "Gui" / "Textures";
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<!-- Written by the data generator: the sequence controller's cell pictures and the logic\n"
        << "     gate's truth-table rows. -->\n"
        << "<MyGUI type=\"Resource\" version=\"1.1\">\n";
    bool ok = true;

    // Per look, -360 to 360 in steps of 15.
    Canvas rotation(int(Looks.size()) * BlockColumns * RW, BlockColumns * RH);
    beginSet(xml, RotationSet);
    for (std::size_t look = 0; look < Looks.size(); ++look) {
        for (int p = 0; p < Pictures; ++p) {
            drawRotation(rotation, pictureX(look, p), pictureY(p), Looks[look],
                         (p - Pictures / 2) * PictureStep);
        }
        // One group per sign: -360 to -1, then 0 alone, then 1 to 360.
        for (int sign = -1; sign <= 1; ++sign) {
            beginGroup(xml, std::string(Looks[look].prefix) + signGroup(sign), "SequenceRotation.png", RW,
                       RH);
            const int first = sign < 0 ? -MaxDegrees : sign == 0 ? 0 : 1;
            const int last = sign < 0 ? -1 : sign == 0 ? 0 : MaxDegrees;
            for (int value = first; value <= last; ++value) {
                // The nearest picture, away from 0 so that no small change looks like none.
                int picture = int(std::lround(float(value) / float(PictureStep)));
                // 7 / 15 rounds to 0, so 7 takes picture 1 (+15) and -7 takes picture -1 (-15); 8
                // rounds to 1 by itself.
                if (picture == 0 && value != 0) {
                    picture = sign;
                }
                // Moves -24..24 to the atlas numbering 0..48, the reverse of the value passed to
                // drawRotation above.
                picture += Pictures / 2;
                index(xml, valueText(value), pictureX(look, picture), pictureY(picture));
            }
            xml << "        </Group>\n";
        }
    }
    xml << "    </Resource>\n";
    ok = save(rotation, textures / "SequenceRotation.png") && ok;

    Canvas truth(TruthWidth, 8 * TruthHeight);
    beginSet(xml, TruthTableSet);
    beginGroup(xml, TruthTableGroup, "TruthTables.png", TruthWidth, TruthHeight);
    for (int bits = 0; bits < 8; ++bits) {
        std::string name;
        // Highest bit first, so the rows run from "FFF" to "TTT": bits 5 is 101, named "TFT", and
        // its row starts at y = 250.
        for (int i = 2; i >= 0; --i) {
            name += (bits >> i) & 1 ? 'T' : 'F';
        }
        const Canvas row = truthRow(name);
        for (int y = 0; y < TruthHeight; ++y) {
            for (int x = 0; x < TruthWidth; ++x) {
                truth.set(x, bits * TruthHeight + y, row.at(x, y));
            }
        }
        index(xml, name, 0, bits * TruthHeight);
    }
    xml << "        </Group>\n    </Resource>\n";
    // save stands before && so that it runs even when the first picture failed.
    ok = save(truth, textures / "TruthTables.png") && ok;

    xml << "</MyGUI>\n";
    const std::filesystem::path xmlPath = dataDir / "Gui" / "MyGUI" / "PanelImages.xml";
    // The error is not looked at here: without the folder the stream fails to open, and the check
    // after writing reports that.
    std::error_code error;
    std::filesystem::create_directories(xmlPath.parent_path(), error);
    std::ofstream out(xmlPath, std::ios::binary);
    out << xml.str();
    if (!out) {
        std::fprintf(stderr, "datagen: cannot write %s\n", xmlPath.string().c_str());
        return false;
    }
    return ok;
}
