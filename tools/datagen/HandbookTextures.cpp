/*
 * Paints the handbook's chapter tabs and video button in memory and writes each picture as a PNG.
 * For each chapter, generate draws a plain and a highlighted tab, with drawSign adding the figure
 * on top, and then the two button states. A chapter's position in the chapters array picks both
 * its file name and its case in drawSign, so the two orders must stay in step. A failed write is
 * reported and turns the result false, but the remaining pictures are still tried.
 */
#include "HandbookTextures.h"

#include "Canvas.h"
#include "PngWriter.h"

#include <cstdio>
#include <string>

namespace {

// The signs use fixed pixel offsets from the tab's centre, so they move with a new size but do not
// scale with it.
constexpr int TabWidth = 88;
constexpr int TabHeight = 64;

bool save(const Canvas& canvas, const std::filesystem::path& path) {
    if (!writePng(path, std::uint32_t(canvas.width()), std::uint32_t(canvas.height()), canvas.pixels())) {
        std::fprintf(stderr, "datagen: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

// The chapter's sign, drawn in ink on the tab: each chapter its own simple figure.
void drawSign(Canvas& c, int chapter, Rgba ink) {
    const float cx = TabWidth / 2.0f;
    // The face starts at row 9 and runs to the bottom edge, so its middle lies below the
    // picture's; the 3 lowers the sign from row 32 to row 35.
    const float cy = TabHeight / 2.0f + 3.0f;
    switch (chapter) {
    case 0: // walking: an arrow
        c.drawLine({cx - 18, cy}, {cx + 16, cy}, 5, ink);
        c.fillPolygon({{cx + 20, cy}, {cx + 8, cy - 10}, {cx + 8, cy + 10}}, ink);
        break;
    case 1: // a first cart: a box on two wheels
        c.fillRect(int(cx) - 18, int(cy) - 12, 36, 14, ink);
        c.fillCircle(cx - 11, cy + 8, 6, ink);
        c.fillCircle(cx + 11, cy + 8, 6, ink);
        break;
    case 2: // bearing: two rings
        c.fillRing(cx, cy, 6, 16, ink);
        c.fillCircle(cx, cy, 3, ink);
        break;
    case 3: // lift: a platform with an up arrow
        c.fillRect(int(cx) - 20, int(cy) + 10, 40, 5, ink);
        c.drawLine({cx, cy + 6}, {cx, cy - 12}, 4, ink);
        c.fillPolygon({{cx, cy - 18}, {cx - 8, cy - 8}, {cx + 8, cy - 8}}, ink);
        break;
    case 4: // connect tool: two dots and a link
        c.fillCircle(cx - 14, cy, 6, ink);
        c.fillCircle(cx + 14, cy, 6, ink);
        c.drawLine({cx - 14, cy}, {cx + 14, cy}, 3, ink);
        break;
    case 5: // seat: a chair's side
        c.drawLine({cx - 10, cy - 16}, {cx - 10, cy + 12}, 5, ink);
        c.drawLine({cx - 10, cy + 2}, {cx + 14, cy + 2}, 5, ink);
        c.drawLine({cx + 14, cy + 2}, {cx + 14, cy + 14}, 4, ink);
        break;
    case 6: // engine: a gear
        c.fillGear(cx, cy, 8, 12, 17, 5, 0.0f, ink);
        break;
    case 7: // thruster: a nozzle and its flame
        c.fillPolygon({{cx - 18, cy - 8}, {cx - 2, cy - 4}, {cx - 2, cy + 4}, {cx - 18, cy + 8}}, ink);
        c.fillPolygon({{cx, cy - 6}, {cx + 20, cy}, {cx, cy + 6}}, ink);
        break;
    case 8: // triggers: a push button
        c.fillRect(int(cx) - 16, int(cy) + 4, 32, 8, ink);
        c.fillCircle(cx, cy, 8, ink);
        break;
    case 9: // controller: three steps
        c.fillRect(int(cx) - 18, int(cy) + 4, 10, 10, ink);
        c.fillRect(int(cx) - 5, int(cy) - 4, 10, 18, ink);
        c.fillRect(int(cx) + 8, int(cy) - 12, 10, 26, ink);
        break;
    case 10: // logic gate: two inputs into a gate
        // The square covers the circle's left half, columns 35 to 45, which gives a flat input
        // side and a round output side.
        c.fillCircle(cx + 2, cy, 11, ink);
        c.fillRect(int(cx) - 9, int(cy) - 11, 11, 22, ink);
        c.drawLine({cx - 20, cy - 5}, {cx - 9, cy - 5}, 3, ink);
        c.drawLine({cx - 20, cy + 5}, {cx - 9, cy + 5}, 3, ink);
        c.drawLine({cx + 13, cy}, {cx + 20, cy}, 3, ink);
        break;
    // Index 11, the last chapter, lands here, as would any chapter added without a case of its
    // own.
    default: // questions: a dot under a hook
        c.fillRing(cx, cy - 6, 5, 10, ink);
        c.drawLine({cx, cy + 3}, {cx, cy + 8}, 4, ink);
        c.fillCircle(cx, cy + 14, 3, ink);
        break;
    }
}

Canvas tab(int chapter, bool highlighted) {
    Canvas c(TabWidth, TabHeight);
    const Rgba face = highlighted ? Rgba{224, 182, 84, 255} : Rgba{181, 137, 47, 255};
    const Rgba edge = highlighted ? Rgba{255, 236, 170, 255} : Rgba{138, 101, 36, 255};
    // The edge goes first and the face covers it 3 pixels further in at the left, top and right.
    // Both reach the last row, so the tab is open at the bottom.
    c.fillRect(4, 6, TabWidth - 8, TabHeight - 6, edge);
    c.fillRect(7, 9, TabWidth - 14, TabHeight - 9, face);
    drawSign(c, chapter, highlighted ? Rgba{60, 30, 8, 255} : Rgba{40, 26, 12, 255});
    return c;
}

Canvas videoButton(bool pressed) {
    Canvas c(128, 80);
    const Rgba face = pressed ? Rgba{120, 88, 30, 255} : Rgba{181, 137, 47, 255};
    c.fillRect(0, 0, 128, 80, {60, 40, 16, 255});
    c.fillRect(3, 3, 122, 74, face);
    // Pressing moves the triangle 2 pixels right and down, its tip from (84, 40) to (86, 42),
    // while the frame stays put.
    const float shift = pressed ? 2.0f : 0.0f;
    c.fillPolygon({{52 + shift, 22 + shift}, {84 + shift, 40 + shift}, {52 + shift, 58 + shift}},
                  {255, 255, 255, 255});
    return c;
}

} // namespace

bool HandbookTextures::generate(const std::filesystem::path& dataDir) {
    const std::filesystem::path folder = dataDir / "Gui" / "Textures";
    std::error_code error;
    // With an error code the call reports failure without throwing; the code is not read, so the
    // result rests on the saves alone.
    std::filesystem::create_directories(folder, error);
    bool ok = true;
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        // save stands before ok, so it runs even after an earlier failure; the other way round, &&
        // would skip it. Index 2 gives "Bearing.png" and "Bearing on.png".
        ok = save(tab(int(i), false), folder / (std::string(chapters[i]) + ".png")) && ok;
        ok = save(tab(int(i), true), folder / (std::string(chapters[i]) + " on.png")) && ok;
    }
    ok = save(videoButton(false), folder / "VideoButton.png") && ok;
    ok = save(videoButton(true), folder / "VideoButtonPressed.png") && ok;
    return ok;
}
