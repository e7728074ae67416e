#include "gui/GuiArea.h"
#include "gui/GuiManager.h"

#include <gtest/gtest.h>

namespace {

TEST(GuiArea, FitsTheLargestCentredSixteenByNineBox) {
    struct Case {
        int w, h;
        GuiArea area;
        float scaleX, scaleY;
    };
    const Case cases[] = {
        {1920, 1080, {0, 0, 1920, 1080}, 1.0f, 1.0f},        {2560, 1080, {320, 0, 1920, 1080}, 1.0f, 1.0f},
        {1280, 1024, {0, 152, 1280, 720}, 0.6667f, 0.6667f}, {1366, 768, {0, 0, 1365, 768}, 0.7109f, 0.7111f},
        {640, 360, {0, 0, 640, 360}, 0.3333f, 0.3333f},      {0, 0, {0, 0, 0, 0}, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const GuiArea area = fitGuiArea(c.w, c.h);
        EXPECT_EQ(area.left, c.area.left) << c.w << "x" << c.h;
        EXPECT_EQ(area.top, c.area.top) << c.w << "x" << c.h;
        EXPECT_EQ(area.width, c.area.width) << c.w << "x" << c.h;
        EXPECT_EQ(area.height, c.area.height) << c.w << "x" << c.h;
        EXPECT_NEAR(area.scaleX(), c.scaleX, 1e-4) << c.w << "x" << c.h;
        EXPECT_NEAR(area.scaleY(), c.scaleY, 1e-4) << c.w << "x" << c.h;
    }
}

TEST(GuiManager, ScreenSizeSetsTheAreaAndAsksForARelayout) {
    EXPECT_EQ(GuiManager::getInstance(), nullptr);
    {
        GuiManager manager;
        EXPECT_EQ(GuiManager::getInstance(), &manager);
        manager.setScreenSize(2560, 1080);
        EXPECT_EQ(manager.getGuiArea().left, 320);
        EXPECT_TRUE(manager.isRelayoutPending());
        manager.setScreenSize(0, 0);
        EXPECT_FALSE(manager.isRelayoutPending());
        EXPECT_FALSE(manager.anyGuiOpen());
    }
    EXPECT_EQ(GuiManager::getInstance(), nullptr);
}

} // namespace
