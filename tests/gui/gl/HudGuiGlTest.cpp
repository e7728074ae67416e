#include "GuiManagerGlFixture.h"
#include "gui/GuiManager.h"
#include "gui/state/HudState.h"
#include "gui/widgets/HyperTextBox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

namespace {

class HudGuiGl : public GuiManagerGlFixture {
protected:
    // One frame as the play state runs it: update, the frame's tasks (`task`), synchronise,
    // then the next pre-render step draws.
    void frame(float dt, const std::function<void()>& task = {}) {
        manager->update(dt);
        if (task) {
            task();
        }
        manager->relayout();
        manager->lateUpdate(dt);
    }
};

} // namespace

TEST_F(HudGuiGl, TheRemovalRingShowsTheFrameOfTheHeldTimeForOneFrame) {
    HudGui& hud = manager->getHudGui();
    ASSERT_NE(hud.getFeedback(), nullptr);
    // A removal held for 0.175 s, written from the world task; then values past the end.
    struct RingCase {
        float progress;
        int frame;
    };
    for (const RingCase& c : {RingCase{0.175f * 2.857143f, 180}, RingCase{1.0f, 360}, RingCase{7.5f, 360}}) {
        frame(0.016f, [&] { HudState::shared().setProgress(c.progress); });
        EXPECT_EQ(hud.getShownFrame(), c.frame) << c.progress;
        EXPECT_TRUE(hud.getFeedback()->getVisible()) << c.progress;
    }
    frame(0.016f);
    EXPECT_EQ(hud.getShownFrame(), 0);
    EXPECT_FALSE(hud.getFeedback()->getVisible()) << "no removal held";
}

TEST_F(HudGuiGl, AnAlertStaysOpaqueThenFadesDuringItsLastSecond) {
    HudGui& hud = manager->getHudGui();
    manager->showAlert("This Seat is occupied", 4.0f);
    frame(0.0f);
    EXPECT_EQ(hud.getAlert()->getCaption(), "This Seat is occupied");
    EXPECT_FLOAT_EQ(hud.getAlert()->getAlpha(), 1.0f);
    frame(3.0f);
    EXPECT_FLOAT_EQ(hud.getAlert()->getAlpha(), 1.0f);
    frame(0.5f);
    EXPECT_NEAR(hud.getAlert()->getAlpha(), 0.5f, 1e-4f);
    frame(0.5f);
    EXPECT_FLOAT_EQ(hud.getAlert()->getAlpha(), 0.0f);
    EXPECT_TRUE(hud.getAlertRoot()->getVisible()) << "the alert root stays; an expired alert is transparent";
}

TEST_F(HudGuiGl, ARebuildKeepsTheHintsVisibilityAndTheAlertRoot) {
    HudGui& hud = manager->getHudGui();
    EXPECT_FALSE(hud.getInteractionRoot()->getVisible()) << "no player: no hint";
    hud.getInteractionRoot()->setVisible(true);
    manager->setScreenSize(800, 600);
    frame(0.016f);
    ASSERT_NE(hud.getInteractionRoot(), nullptr);
    EXPECT_TRUE(hud.getAlertRoot()->getVisible());
    const MyGUI::IntSize view = MyGUI::RenderManager::getInstance().getViewSize();
    EXPECT_EQ(hud.getAlertRoot()->getTop(), 0);
    EXPECT_EQ(hud.getAlertRoot()->getLeft(), (view.width - hud.getAlertRoot()->getWidth()) / 2);
}

// The icon and the removal ring over it mark the aim point: their middle is the view's middle,
// which the camera looks at along the aim ray, at the first size and after each change, in
// views wider and narrower than 16:9 and of odd sizes.
TEST_F(HudGuiGl, TheIconAndTheRemovalRingStandOnTheViewsMiddleAtEverySize) {
    HudGui& hud = manager->getHudGui();
    MyGUI::RenderManager& render = MyGUI::RenderManager::getInstance();
    // The view of the fixture's window comes back for the tests after this one.
    struct ViewBack {
        MyGUI::RenderManager& render;
        MyGUI::IntSize size;
        ~ViewBack() { render.setViewSize(size.width, size.height); }
    } back{render, render.getViewSize()};
    const auto middleOf = [](const MyGUI::Widget* widget) {
        const MyGUI::IntCoord at = widget->getAbsoluteCoord();
        return MyGUI::IntPoint(at.left + at.width / 2, at.top + at.height / 2);
    };
    const std::pair<int, int> sizes[] = {{0, 0},      {1280, 720}, {800, 600},
                                         {1920, 800}, {640, 360},  {1023, 577}};
    for (const auto& [width, height] : sizes) {
        if (width > 0) {
            render.setViewSize(width, height);
            manager->setScreenSize(width, height);
        }
        frame(0.016f);
        const MyGUI::IntSize view = render.getViewSize();
        ASSERT_NE(hud.getInteractionIcon(), nullptr);
        const MyGUI::IntPoint middle(view.width / 2, view.height / 2);
        EXPECT_EQ(middleOf(hud.getInteractionIcon()), middle) << view.width << " x " << view.height;
        EXPECT_EQ(middleOf(hud.getFeedback()), middle) << view.width << " x " << view.height;
    }
}
