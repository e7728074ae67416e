// The built program joined to a harness host with physics, played as a player would: I opens
// the inventory, and the pointer rests on each of the six tools and on the first item of every
// kind the item grid holds (the grid scrolled with the wheel for the kinds below its fold); each
// time the information panel's turning preview shows the item, and it empties again when the
// pointer leaves. The paint tool is then dragged onto the quickbar's seventh slot, I closes the
// window, key 7 takes the tool, and a left click on a wall ahead paints a cell of it in the
// colour window's first colour: the host's wall holds a piece of that colour, and once key 1 has
// put the tool away the picture shows the cell paler than before.
#include "HostedGameGl.h"

#include "LayoutPlace.h"
#include "gui/state/QuickbarDrop.h"
#include "net/ReplicationTestSupport.h"
#include "objects/database/ShapeManager.h"
#include "objects/database/ToolItemUuids.h"
#include "objects/physics/AimHit.h"
#include "objects/physics/PhysicsBase.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int ViewWidth = 640;
constexpr int ViewHeight = 360;
// The paint colour window's first cell (0xAABBGGRR), the colour selected at the start.
constexpr uint32_t FirstPaintColour = 0xFFEEEEEEu;
// The quickbar slot the paint tool is dragged onto (key 7).
constexpr int PaintSlot = 6;
// The item grid's skin keeps this many pixels on its right for the scroll bar.
constexpr int ScrollBarWidth = 16;

// The tools in the order of the inventory's tool row.
const std::array<const ItemUuid*, 6> toolRow = {&liftToolUuid,  &sledgehammerUuid, &connectToolUuid,
                                                &paintToolUuid, &weldToolUuid,     &handbookUuid};

class InventoryPreviewPaintGl : public HostedGameGl {
protected:
    void SetUp() override {
        HostedGameGl::SetUp();
        realTimeHost = true;
    }

    // The widget's place in the window: the inventory's panel sits on the view's bottom edge.
    LayoutRect inventoryWidget(const std::string& name) {
        const auto rect = layoutWidgetRect(runDir / "Data" / "Gui" / "Layouts" / "Inventory.layout", name,
                                           LayoutRect{0, 0, ViewWidth, ViewHeight}, true);
        EXPECT_TRUE(rect.has_value()) << name;
        return rect.value_or(LayoutRect{});
    }

    void moveTo(int x, int y) {
        xdotool("mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y));
    }

    // Taps I (down and up in one go: the game takes both, also within one frame) and waits until
    // the game log says that the inventory is open, or with `open` false that it is closed.
    void toggleInventory(bool open) {
        const size_t from = gameLog().size();
        xdotool("key i");
        std::optional<bool> seen;
        ASSERT_TRUE(
            watch([&] { return (seen = loggedWindowOpen(gameLog(), "inventory", from)) == open; }, 60s))
            << "the log never said the inventory is " << (open ? "open" : "closed")
            << "; its last windows line since: \""
            << lastLoggedLine(gameLog(), "Windows open: ", from).value_or("none") << "\"\n"
            << report(gameLog());
    }

    // How many pixels of the preview's canvas differ clearly from the empty one.
    int previewPixels(const Picture& picture) const {
        return emptyPreview.changedPixels(picture, preview.left, preview.top, preview.width, preview.height);
    }

    // Runs the host until `done` holds, or a minute has passed and the program has drawn whole
    // frames meanwhile (two frame lines of its log since the start), or ten minutes passed: the
    // frame that first draws an item's preview may take minutes on a machine held to a fraction
    // of a core. Whether `done` held.
    bool watchOverFrames(const std::function<bool()>& done) {
        const size_t from = gameLog().size();
        const auto start = std::chrono::steady_clock::now();
        return watch(
                   [&] {
                       return done() || (std::chrono::steady_clock::now() - start > 60s &&
                                         loggedFrameLines(gameLog(), from) >= 2);
                   },
                   600s) &&
               done();
    }

    // The pointer rests on (x, y) until the preview shows something, then leaves the grids
    // until the preview is empty again. The picture with the item is kept under `name`.
    void showsPreview(const std::string& name, int x, int y) {
        moveTo(x, y);
        Picture shown;
        EXPECT_TRUE(watchOverFrames([&] { return previewPixels(shown = Picture::capture(id)) > 30; }))
            << name << ": the preview stayed empty (" << previewPixels(shown) << " pixels)\n"
            << report(gameLog());
        keep("preview-" + name, shown);
        moveTo(5, 5);
        Picture left;
        EXPECT_TRUE(watchOverFrames([&] { return previewPixels(left = Picture::capture(id)) < 5; }))
            << name << ": the preview kept its picture (" << previewPixels(left) << " pixels)";
    }

    LayoutRect preview;
    Picture emptyPreview;
    std::shared_ptr<Character> walker;
};

TEST_F(InventoryPreviewPaintGl, EveryItemShowsItsPreviewAndThePaintToolTakenFromItPaintsAWall) {
    ASSERT_NO_FATAL_FAILURE(joinAndSettle(walker));
    ASSERT_NEAR(walker->getYaw(), 0.0f, 1e-3f);
    const Vec3f here = walker->getPosition();

    // Ahead, a static wooden wall 2 units wide and 2.5 high, its face 2.25 units away.
    GOMBase& registry = host->registry();
    const auto wall = registry.createStaticBody(repltest::at(here.x, here.y + 2.5f, 1.25f));
    ASSERT_TRUE(repltest::addBlock(registry, wall, {-4, -1, -5}, {8, 2, 10}));
    const int32_t wallId = wall->getId();
    std::string log;
    ASSERT_TRUE(watch(
        [&] { return (log = gameLog()).find("World objects: 1 bodies, 1 parts") != std::string::npos; }, 60s))
        << report(log);

    // I opens the window; the preview's canvas is empty while the pointer rests on nothing.
    preview = inventoryWidget("ItemImage");
    moveTo(5, 5);
    Picture before;
    ASSERT_TRUE(steadyPicture(id, before)) << report(gameLog());
    ASSERT_NO_FATAL_FAILURE(toggleInventory(true));
    Picture opened;
    ASSERT_TRUE(waitFor([&] { return changedPixels(before, opened = Picture::capture(id)) > 2000; }, 60s))
        << "the inventory never opened\n"
        << report(gameLog());
    ASSERT_TRUE(steadyPicture(id, emptyPreview));
    keep("opened", emptyPreview);

    // Each tool of the tool row, cells of 90 reference pixels in a 1080-line view.
    const LayoutRect tools = inventoryWidget("ToolGrid");
    const int toolCell = ViewHeight * 90 / 1080;
    for (size_t i = 0; i < toolRow.size(); ++i) {
        showsPreview(itemUuidToString(*toolRow[i]),
                     tools.left + static_cast<int>(i) * toolCell + toolCell / 2, tools.top + toolCell / 2);
        ASSERT_FALSE(ended()) << report(gameLog());
    }

    // The first item of every kind (its flags) in the item grid, which lists the placeable items
    // in the part database's order, in rows of cells of 98 reference pixels.
    const ShapeManager* shapes = ShapeManager::getInstance();
    ASSERT_NE(shapes, nullptr);
    std::vector<ItemUuid> listed;
    for (const ItemUuid& uuid : shapes->getItemOrder()) {
        if (quickbardrop::isPlaceable(shapes->getItemFlags(uuid))) {
            listed.push_back(uuid);
        }
    }
    std::map<uint32_t, size_t> firstOfKind;
    for (size_t i = 0; i < listed.size(); ++i) {
        firstOfKind.emplace(shapes->getItemFlags(listed[i]), i);
    }
    ASSERT_GE(firstOfKind.size(), 10u) << "the part database lists few kinds";
    std::vector<size_t> shown;
    for (const auto& [flags, index] : firstOfKind) {
        shown.push_back(index);
    }
    std::sort(shown.begin(), shown.end());
    const LayoutRect items = inventoryWidget("ItemGrid");
    const int itemCell = ViewHeight * 98 / 1080;
    const int columns = (items.width - ScrollBarWidth) / itemCell;
    ASSERT_GT(columns, 0);
    const int rows = (static_cast<int>(listed.size()) + columns - 1) / columns;
    // The rows below the grid's fold show once the wheel has scrolled it to its end.
    const int scrolled = std::max(0, rows * itemCell - items.height);
    bool atEnd = false;
    for (const size_t index : shown) {
        const int row = static_cast<int>(index) / columns;
        const int column = static_cast<int>(index) % columns;
        int centreY = items.top + row * itemCell + itemCell / 2;
        if (centreY >= items.top + items.height - 2 && !atEnd) {
            // The wheel on the grid, the pointer resting there until the picture shows the grid
            // scrolled (its rows moved). The pointer then leaves: the game takes the wheel's
            // steps and the move in order, each step on the widget under the pointer then. (The
            // information panel shows over the grid, turning the preview of the item under the
            // pointer: the grid's picture need not hold still.)
            moveTo(items.centreX(), items.centreY());
            const Picture unscrolled = Picture::capture(id);
            xdotool("click --repeat 8 --delay 100 5");
            Picture scrolledPicture;
            const auto moved = [&](const Picture& picture) {
                return unscrolled.changedPixels(picture, items.left, items.top, items.width, items.height);
            };
            ASSERT_TRUE(watch(
                [&] {
                    return moved(scrolledPicture = Picture::capture(id)) * 8 > items.width * items.height;
                },
                60s))
                << "the wheel did not scroll the item grid: " << moved(scrolledPicture) << " pixels changed\n"
                << report(gameLog());
            moveTo(5, 5);
            atEnd = true;
        }
        if (atEnd) {
            centreY -= scrolled;
        }
        showsPreview(std::to_string(index) + "-" + itemUuidToString(listed[index]),
                     items.left + column * itemCell + itemCell / 2, centreY);
        ASSERT_FALSE(ended()) << report(gameLog());
    }
    EXPECT_EQ(gameLog().find("Inventory preview: "), std::string::npos) << report(gameLog());

    // The paint tool, dragged in small steps onto the quickbar's seventh slot (cells of 90
    // reference pixels).
    const LayoutRect quickbar = inventoryWidget("QuickbarGrid");
    const int slotCell = ViewHeight * 90 / 1080;
    const int fromX = tools.left + 3 * toolCell + toolCell / 2;
    const int fromY = tools.top + toolCell / 2;
    const int toX = quickbar.left + PaintSlot * slotCell + slotCell / 2;
    const int toY = quickbar.top + slotCell / 2;
    // The button goes down on the tool and the pointer moves in steps onto the slot; the button
    // is let go once the picture shows the dragged tool over the slot.
    std::string drag = "mousemove --window " + id + " " + std::to_string(fromX) + " " +
                       std::to_string(fromY) + " mousedown 1";
    for (int step = 1; step <= 8; ++step) {
        drag += " mousemove --window " + id + " " + std::to_string(fromX + (toX - fromX) * step / 8) + " " +
                std::to_string(fromY + (toY - fromY) * step / 8);
    }
    xdotool(drag);
    const auto overTheSlot = [&](const Picture& picture) {
        return emptyPreview.changedPixels(picture, toX - slotCell / 2 + 4, toY - slotCell / 2 + 4,
                                          slotCell - 8, slotCell - 8);
    };
    Picture dragged;
    const bool over = watch([&] { return overTheSlot(dragged = Picture::capture(id)) > 40; }, 60s);
    xdotool("mouseup 1");
    EXPECT_TRUE(over) << "the dragged tool never showed over slot 7: " << overTheSlot(dragged)
                      << " pixels changed\n"
                      << report(gameLog());
    moveTo(5, 5);
    EXPECT_TRUE(watch([&] { return walker->getInput().quickbar[PaintSlot] == paintToolUuid; }, 60s))
        << "slot 7 holds " << itemUuidToString(walker->getInput().quickbar[PaintSlot]) << "\n"
        << report(gameLog());
    ASSERT_NO_FATAL_FAILURE(toggleInventory(false));
    Picture closed;
    ASSERT_TRUE(
        waitFor([&] { return changedPixels(emptyPreview, closed = Picture::capture(id)) > 2000; }, 60s))
        << "the inventory never closed\n"
        << report(gameLog());

    // The wall, with the item held at the start.
    Picture bare;
    ASSERT_TRUE(steadyPicture(id, bare)) << report(gameLog());
    keep("bare", bare);

    // Key 7 takes the paint tool; the view's cross rests on the wall.
    xdotool("keydown 7");
    const bool painting = watch([&] { return walker->getInput().item == paintToolUuid; }, 60s);
    xdotool("keyup 7");
    ASSERT_TRUE(painting) << "holding " << itemUuidToString(walker->getInput().item) << "\n"
                          << report(gameLog());
    const float pitch = walker->getPitch();
    const btVector3 look(0.0f, std::cos(pitch), std::sin(pitch));
    const Vec3f at = walker->getPosition();
    AimHit aim;
    host->physics()->rayTestAim(btVector3(at.x, at.y, at.z + 0.575f) - 0.25f * look, 7.5f * look,
                                walker->getGhostObject(), aim);
    ASSERT_TRUE(aim.hit && aim.kind == wallId) << "the aim meets " << aim.kind << " at pitch " << pitch;
    // The tool's pale marker shows on the aimed cell of the wall, under the cross.
    const LayoutRect middle{ViewWidth / 2 - 40, ViewHeight / 2 - 40, 80, 80};
    Picture unpainted;
    EXPECT_TRUE(watch(
        [&] {
            unpainted = Picture::capture(id);
            return bare.changedPixels(unpainted, middle.left, middle.top, middle.width, middle.height) > 200;
        },
        60s))
        << "no marker on the wall\n"
        << report(gameLog());
    ASSERT_TRUE(steadyPicture(id, unpainted)) << report(gameLog());
    keep("unpainted", unpainted);

    // A left click paints the aimed cell: the host's wall holds a piece in the paint's colour. The
    // press and the release go in one go: the game takes both, also within one frame.
    xdotool("click 1");
    const auto paintedPieces = [&] {
        size_t count = 0;
        for (const auto& part : wall->getChildShapes()) {
            count += part && part->hasShape() && part->getShape()->getColour() == FirstPaintColour ? 1 : 0;
        }
        return count;
    };
    EXPECT_TRUE(watch([&] { return paintedPieces() >= 1; }, 60s)) << host->world() << report(gameLog());
    // Key 1 puts the tool away, and its marker with it: the cell shows its new colour, the
    // brown wood paler (the paint tints the wood's image), neither white marker nor smoke.
    xdotool("keydown 1");
    const bool putAway = watch([&] { return walker->getInput().item != paintToolUuid; }, 60s);
    xdotool("keyup 1");
    ASSERT_TRUE(putAway) << report(gameLog());
    const auto paler = [&](const Picture& picture) {
        int count = 0;
        for (int y = middle.top; y < middle.top + middle.height; ++y) {
            for (int x = middle.left; x < middle.left + middle.width; ++x) {
                const size_t p = (static_cast<size_t>(y) * static_cast<size_t>(picture.width) + x) * 3;
                int rise = 0;
                for (size_t c = 0; c < 3; ++c) {
                    rise += static_cast<unsigned char>(picture.rgb[p + c]) -
                            static_cast<unsigned char>(bare.rgb[p + c]);
                }
                count += rise > 40 && rise < 150 ? 1 : 0;
            }
        }
        return count;
    };
    // The paint's smoke, white where it is thick, rises from the cell for a while; until it has
    // gone it would pass for a paler cell, and it would stand in the pictures taken next. It is
    // looked for in front of the wall, above the arms (the horizon's haze is white too).
    const auto smoke = [](const Picture& picture) {
        return picture.countIn(picture.width / 4, 0, picture.width / 2, armsTop(picture),
                               [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; });
    };
    Picture painted;
    EXPECT_TRUE(watch(
        [&] {
            painted = Picture::capture(id);
            return painted.width == bare.width && painted.height == bare.height && paler(painted) > 400 &&
                   smoke(painted) < 20;
        },
        60s))
        << paler(painted) << " pixels turned paler, " << smoke(painted) << " white with smoke\n"
        << report(gameLog());
    keep("painted", painted);

    // Key 7 takes the tool again, and Q opens its colour window, drawn whole in the small window
    // (its panel centred in the view); Q again closes it.
    xdotool("keydown 7");
    const bool again = watch([&] { return walker->getInput().item == paintToolUuid; }, 60s);
    xdotool("keyup 7");
    ASSERT_TRUE(again) << report(gameLog());
    Picture held;
    ASSERT_TRUE(steadyPicture(id, held)) << report(gameLog());
    const std::optional<LayoutRect> window = centredPanel(
        runDir / "Data" / "Gui" / "Layouts" / "PaintToolGui.layout", "Background", held.width, held.height);
    ASSERT_TRUE(window.has_value());
    // Where it stands, above the arms (which idle).
    const LayoutRect where{window->left, window->top, window->width,
                           std::min(window->top + window->height, armsTop(held)) - window->top};
    const auto changedWhere = [&](const Picture& picture) {
        return std::max(0, held.changedPixels(picture, where.left, where.top, where.width, where.height));
    };
    xdotool("key q");
    Picture colours;
    std::string seen;
    EXPECT_TRUE(watch(
        [&] {
            colours = Picture::capture(id);
            return changedWhere(colours) > where.width * where.height / 3 &&
                   panelShownWhole(colours, held, *window, seen);
        },
        60s))
        << changedWhere(colours) << " of " << where.width * where.height << " pixels changed;" << seen << "\n"
        << report(gameLog());
    keep("colour-window", colours);
    xdotool("key q");
    Picture closedAgain;
    EXPECT_TRUE(watch(
        [&] { return changedWhere(closedAgain = Picture::capture(id)) < where.width * where.height / 20; },
        60s))
        << changedWhere(closedAgain) << " of " << where.width * where.height << " pixels changed";
    keep("colour-window-closed", closedAgain);
    EXPECT_EQ(standardError().find("terminate called"), std::string::npos) << standardError();
}

} // namespace
