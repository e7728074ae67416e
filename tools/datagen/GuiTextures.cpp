#include "GuiTextures.h"

#include "Canvas.h"
#include "PngWriter.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

constexpr Rgba brass{181, 137, 47, 255};
constexpr Rgba darkBrass{138, 101, 36, 255};
constexpr Rgba copper{176, 100, 58, 255};
constexpr Rgba white{255, 255, 255, 255};
constexpr Rgba black{0, 0, 0, 255};

bool save(const Canvas& canvas, const std::filesystem::path& path) {
    if (!writePng(path, std::uint32_t(canvas.width()), std::uint32_t(canvas.height()), canvas.pixels())) {
        std::fprintf(stderr, "datagen: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

// Faint blueprint grid over the whole picture.
void drawGrid(Canvas& c, int step, Rgba colour) {
    for (int x = 0; x < c.width(); x += step) {
        c.fillRect(x, 0, 1, c.height(), colour);
    }
    for (int y = 0; y < c.height(); y += step) {
        c.fillRect(0, y, c.width(), 1, colour);
    }
}

Canvas startPicture() {
    Canvas c(960, 540);
    c.verticalGradient({16, 24, 38, 255}, {43, 34, 22, 255});
    drawGrid(c, 30, {120, 160, 200, 18});
    c.fillGear(700, 290, 18, 170, 200, 60, 0.0f, brass);
    c.fillRing(700, 290, 95, 110, {90, 66, 22, 255});
    c.fillGear(470, 170, 10, 80, 100, 28, 0.16f, darkBrass);
    c.fillGear(560, 440, 8, 45, 60, 16, 0.3f, copper);
    // A bolt in every hub.
    c.fillCircle(700, 290, 22, {60, 44, 16, 255});
    c.fillCircle(470, 170, 10, {60, 44, 16, 255});
    // A plate under the title, which the start layout writes on the left half.
    c.fillRect(40, 60, 310, 120, {8, 12, 20, 150});
    c.fillRect(40, 176, 310, 4, brass);
    return c;
}

Canvas loadingBackground() {
    Canvas c(960, 540);
    c.verticalGradient({13, 17, 24, 255}, {22, 27, 36, 255});
    drawGrid(c, 40, {120, 160, 200, 14});
    c.fillGear(860, 460, 16, 150, 175, 50, 0.1f, {181, 137, 47, 40});
    c.fillGear(690, 520, 9, 60, 76, 20, 0.2f, {181, 137, 47, 30});
    return c;
}

// Three 32 x 32 cells: "Point" (arrow, hot spot 1 1), "Hand" (open hand, hot spot 15 6) and
// "Grab" (closed hand, hot spot 15 12).
Canvas pointers() {
    Canvas c(96, 32);

    // Arrow.
    const std::vector<Point2> arrow{{1.5f, 1.5f},   {1.5f, 23.5f},  {6.5f, 18.5f}, {10.5f, 27.5f},
                                    {14.0f, 26.0f}, {10.0f, 17.0f}, {17.5f, 17.0f}};
    c.fillPolygon(arrow, white);
    for (std::size_t i = 0; i < arrow.size(); ++i) {
        c.drawLine(arrow[i], arrow[(i + 1) % arrow.size()], 1.6f, black);
    }

    // Open hand: four fingers, a thumb and the palm, outlined in black.
    auto hand = [&](float ox, bool closed) {
        const float fingerTop = closed ? 11.0f : 4.0f;
        const float fingers[4] = {10.0f, 14.0f, 18.0f, 22.0f};
        for (float fx : fingers) {
            c.drawLine({ox + fx, fingerTop + (fx == 10.0f || fx == 22.0f ? 2.0f : 0.0f)}, {ox + fx, 18}, 5.6f,
                       black);
        }
        c.drawLine({ox + 6, closed ? 16.0f : 13.0f}, {ox + 10, 21}, 5.6f, black);
        c.fillRect(int(ox) + 7, 15, 18, 12, black);
        c.fillCircle(ox + 16, 25, 8.5f, black);
        for (float fx : fingers) {
            c.drawLine({ox + fx, fingerTop + (fx == 10.0f || fx == 22.0f ? 2.0f : 0.0f)}, {ox + fx, 18}, 3.4f,
                       white);
        }
        c.drawLine({ox + 6, closed ? 16.0f : 13.0f}, {ox + 10, 21}, 3.4f, white);
        c.fillRect(int(ox) + 8, 16, 16, 10, white);
        c.fillCircle(ox + 16, 24.5f, 7.2f, white);
    };
    hand(32, false);
    hand(64, true);
    return c;
}

// Skin atlas, 64 x 64. Flat regions are 8 x 8 so that skins can sample their middle without
// bleeding into the neighbours:
//   (0, 0)   white                 (8, 0)   dark translucent panel
//   (16, 0)  bar background        (24, 0)  brass bar fill (light top, dark bottom)
//   (32, 0)  pressed brass: the bar fill lit up, for a handle held by the pointer
//   (0, 16)  16 x 16 frame: 3-pixel brass border around a dark translucent inside
Canvas skinAtlas() {
    Canvas c(64, 64);
    c.fillRect(0, 0, 8, 8, white);
    c.fillRect(8, 0, 8, 8, {10, 14, 22, 170});
    c.fillRect(16, 0, 8, 8, {20, 24, 32, 210});
    for (int y = 0; y < 8; ++y) {
        const float t = y / 7.0f;
        const Rgba row{std::uint8_t(222 - 70 * t), std::uint8_t(176 - 60 * t), std::uint8_t(80 - 40 * t),
                       255};
        c.fillRect(24, y, 8, 1, row);
        const Rgba lit{std::uint8_t(250 - 40 * t), std::uint8_t(214 - 40 * t), std::uint8_t(128 - 40 * t),
                       255};
        c.fillRect(32, y, 8, 1, lit);
    }
    c.fillRect(0, 16, 16, 16, brass);
    // The inside replaces the brass (no blending), so it keeps the panel's translucency.
    for (int y = 19; y < 29; ++y) {
        for (int x = 3; x < 13; ++x) {
            c.set(x, y, {20, 24, 32, 210});
        }
    }
    return c;
}

// The library's marker of a published blueprint, 64 x 64: a cloud with an arrow up (uploaded, the
// player's own) or down (downloaded, a Workshop item); the active forms are brighter for the
// selected cell.
Canvas blueprintMarker(bool uploaded, bool active) {
    Canvas c(64, 64);
    const Rgba cloud = active ? Rgba{240, 244, 250, 255} : Rgba{150, 160, 175, 255};
    const Rgba arrow = active ? brass : darkBrass;
    c.fillCircle(22, 34, 12, cloud);
    c.fillCircle(36, 28, 15, cloud);
    c.fillCircle(46, 38, 10, cloud);
    c.fillRect(14, 38, 34, 10, cloud);
    if (uploaded) {
        c.fillPolygon({{32, 20}, {44, 34}, {20, 34}}, arrow);
        c.fillRect(28, 34, 8, 16, arrow);
    } else {
        c.fillRect(28, 20, 8, 16, arrow);
        c.fillPolygon({{20, 36}, {44, 36}, {32, 50}}, arrow);
    }
    return c;
}

} // namespace

bool generateGuiTextures(const std::filesystem::path& dataDir) {
    const std::filesystem::path dir = dataDir / "Gui" / "Textures";
    bool ok = true;
    ok = save(startPicture(), dir / "StartScreen.png") && ok;
    ok = save(loadingBackground(), dir / "LoadingBackground.png") && ok;
    ok = save(pointers(), dir / "GuiPointers.png") && ok;
    ok = save(skinAtlas(), dir / "GuiSkin.png") && ok;
    ok = save(blueprintMarker(true, false), dir / "blueprint_uploaded.png") && ok;
    ok = save(blueprintMarker(true, true), dir / "blueprint_uploaded_active.png") && ok;
    ok = save(blueprintMarker(false, false), dir / "blueprint_downloaded.png") && ok;
    ok = save(blueprintMarker(false, true), dir / "blueprint_downloaded_active.png") && ok;
    return ok;
}
