// The blueprint library's turning preview in the running game's GUI manager: the pointer hovers
// the preview and the hint shows, the player drags it round with a real press, move and release
// through the toolkit, each followed by the manager's frame, and the turn holds where the drag
// left it, so that a new thumbnail shows the creation as it was turned.
#include "BlueprintGlFixture.h"

#include "gui/ImportGui.h"
#include "gui/preview/ModelPreviewGenerator.h"
#include "persistence/SteamWorkshopItem.h"
#include "persistence/blueprint/BlueprintWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string fileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class BlueprintPreviewGl : public BlueprintGlFixture {
protected:
    static constexpr float Dt = 1.0f / 60.0f;

    void SetUp() override {
        BlueprintGlFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // One blueprint in the library: an L of wood, so that every turn draws another picture.
        const auto body = makeBlock({8, 2, 2});
        addBlock(body, {2, 4, 6}, {0, 2, 0});
        folder.write("Blueprints/Ell/blueprint.json", blueprintJsonText({body}));
        folder.write("Blueprints/Ell/icon.png", "");
        workshop->scanLocalBlueprints();
        startManager();
    }

    // One frame as the play state runs it.
    void frame() {
        manager->update(Dt);
        manager->lateUpdate(Dt);
        manager->relayout();
    }
};

} // namespace

TEST_F(BlueprintPreviewGl, ADragTurnsThePreviewWhereItHoldsAndTheThumbnailShowsIt) {
    ImportGui& library = manager->getImportGui();
    library.setVisible(true, false);
    ASSERT_TRUE(library.isVisible());
    ASSERT_EQ(library.getItemCount(), 1u);
    ModelPreviewGenerator& preview = *library.getPreview();
    MyGUI::Widget* canvas = library.getRoot()->findWidget("Preview");
    ASSERT_NE(canvas, nullptr);
    ASSERT_FALSE(preview.getBoxBatches().empty()) << "the blueprint is shown";

    // Hovering the preview shows the hint through the game's tooltip window.
    const MyGUI::IntCoord area = canvas->getAbsoluteCoord();
    const MyGUI::IntPoint centre(area.left + area.width / 2, area.top + area.height / 2);
    MyGUI::InputManager& input = MyGUI::InputManager::getInstance();
    input.injectMouseMove(centre.left, centre.top, 0);
    ToolTipGui& tip = manager->getToolTipGui();
    for (int i = 0; i < 300 && !tip.isVisible(); ++i) {
        frame();
        gui.renderFrames(1);
    }
    ASSERT_TRUE(tip.isVisible()) << "no hint over the preview";
    EXPECT_EQ(tip.getText()->getCaption(), ModelPreviewGenerator::HoverText);
    const float spun = preview.getDrawnTurn();
    EXPECT_GT(spun, 0.0f) << "the library's preview turns by itself until it is taken";

    // Pressed: the spin stops; moved a third of the canvas to the right: the preview follows.
    input.injectMousePress(centre.left, centre.top, MyGUI::MouseButton::Left);
    frame();
    const float held = preview.getDrawnTurn();
    const int dx = area.width / 3;
    const float dragged = float(dx) / float(area.width) * ModelPreviewGenerator::DragSensitivity;
    for (int step = 1; step <= 6; ++step) {
        input.injectMouseMove(centre.left + dx * step / 6, centre.top, 0);
        frame();
    }
    EXPECT_NEAR(preview.getDrawnTurn(), held + dragged, 1e-4f);
    // Held still for half a second, then let go: no glide, no spin, the turn stays.
    for (int i = 0; i < 30; ++i) {
        frame();
    }
    input.injectMouseRelease(centre.left + dx, centre.top, MyGUI::MouseButton::Left);
    for (int i = 0; i < 3; ++i) {
        frame();
    }
    EXPECT_TRUE(preview.viewState().controlTaken);
    EXPECT_NEAR(preview.getDrawnTurn(), held + dragged, 1e-4f);
    EXPECT_EQ(preview.getHoverText(), "") << "no hint after the first press";

    // The thumbnail is the turned creation, again after another second.
    const std::shared_ptr<SteamWorkshopItem> item = library.getSelectedItem();
    ASSERT_TRUE(item);
    library.makeThumbnail();
    const std::string first = fileBytes(item->iconFile);
    ASSERT_GT(first.size(), 8u) << "no thumbnail written";
    for (int i = 0; i < 60; ++i) {
        frame();
    }
    EXPECT_NEAR(preview.getDrawnTurn(), held + dragged, 1e-4f);
    library.makeThumbnail();
    EXPECT_EQ(fileBytes(item->iconFile), first) << "the creation turned on after the drag";
}

// A flick faster than two turns a second hands the preview back to its own spin; the glide and
// the spin come from the manager's frame alone.
TEST_F(BlueprintPreviewGl, AFlickHandsThePreviewBackToItsSpin) {
    ImportGui& library = manager->getImportGui();
    library.setVisible(true, false);
    ModelPreviewGenerator& preview = *library.getPreview();
    MyGUI::Widget* canvas = library.getRoot()->findWidget("Preview");
    ASSERT_NE(canvas, nullptr);
    const MyGUI::IntCoord area = canvas->getAbsoluteCoord();
    MyGUI::InputManager& input = MyGUI::InputManager::getInstance();
    input.injectMouseMove(area.left + 2, area.top + area.height / 2, 0);
    for (int i = 0; i < 12; ++i) {
        frame();
    }
    input.injectMousePress(area.left + 2, area.top + area.height / 2, MyGUI::MouseButton::Left);
    frame();
    input.injectMouseMove(area.right() - 2, area.top + area.height / 2, 0);
    frame();
    input.injectMouseRelease(area.right() - 2, area.top + area.height / 2, MyGUI::MouseButton::Left);
    frame();
    EXPECT_FALSE(preview.viewState().controlTaken);
    const float speed = preview.getAngularSpeed()[0];
    EXPECT_GT(speed, 0.0f);
    const float before = preview.getDrawnTurn();
    frame();
    EXPECT_GT(preview.getDrawnTurn(), before) << "spinning and gliding on";
    EXPECT_LT(preview.getAngularSpeed()[0], speed) << "the glide slows";
}
