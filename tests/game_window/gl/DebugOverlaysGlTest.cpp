// The console and the info panel on a real engine: an engine root on the run tree in a small
// window, the two overlays built by their create operations, log lines and values posted from
// worker threads, and the frames checked for the text.
#include "BrasswickPaths.h"

#include <gtest/gtest.h>

#include "app/tasks/MutexManager.h"
#include "game/window/Console.h"
#include "game/window/InfoPanel.h"
#include "support/OgreTestRoot.h"

#include <Ogre.h>
#include <OgreOverlay.h>
#include <OgreOverlayElement.h>
#include <OgreOverlayManager.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr unsigned windowWidth = 800;
constexpr unsigned windowHeight = 450;

struct Frame : OgreTestFrame {
    // Pixels in the rectangle (fractions of the frame) for which the test holds.
    int count(float x0, float y0, float x1, float y1, const std::function<bool(int, int, int)>& test) const {
        int n = 0;
        for (auto y = unsigned(y0 * height); y < unsigned(y1 * height); ++y) {
            for (auto x = unsigned(x0 * width); x < unsigned(x1 * width); ++x) {
                const Ogre::uint8* p = pixel(x, y);
                n += test(p[0], p[1], p[2]) ? 1 : 0;
            }
        }
        return n;
    }
};

bool nearWhite(int r, int g, int b) {
    return r > 170 && g > 170 && b > 170;
}

class DebugOverlaysGl : public ::testing::Test {
protected:
    void SetUp() override {
        outputDir = fs::current_path() / "gl_output";
        fs::create_directories(outputDir);
        oldCwd = fs::current_path();
        fs::current_path(fs::path(BRASSWICK_RUN_DIR) / "Bin");
    }

    void TearDown() override {
        // As at shutdown: the overlays go with the overlay system, before the root; the
        // console and the info panel outlive both and must not touch them.
        if (console) {
            if (gameLog != nullptr) {
                gameLog->removeListener(console.get());
            }
        }
        engine.shutdown();
        console.reset();
        infoPanel.reset();
        fs::current_path(oldCwd);
    }

    void startEngine() {
        ASSERT_NO_FATAL_FAILURE(engine.start(outputDir / "ogre.log", windowWidth, windowHeight));
        gameLog = Ogre::LogManager::getSingleton().createLog((outputDir / "game.log").string(), false, false);
        Ogre::ResourceGroupManager::getSingleton().initialiseAllResourceGroups();
    }

    // One frame as the render step draws it: the overlays' updates, then the engine.
    Frame renderFrame(const std::string& name, float dt) {
        console->update();
        infoPanel->update(dt);
        engine.root->renderOneFrame(dt);
        engine.window->update(false);
        return Frame{engine.capture(outputDir / (name + ".png"))};
    }

    MutexManager registry;
    fs::path outputDir;
    fs::path oldCwd;
    OgreTestRoot engine;
    Ogre::Log* gameLog = nullptr;
    std::unique_ptr<Console> console;
    std::unique_ptr<InfoPanel> infoPanel;
};

TEST_F(DebugOverlaysGl, ConsoleAndInfoPanelShowTheirTextOnlyWhileVisible) {
    ASSERT_NO_FATAL_FAILURE(startEngine());

    // As at start-up: the console, added to the game log, then the info panel.
    console = std::make_unique<Console>();
    console->create();
    console->setGameLog(gameLog);
    gameLog->addListener(console.get());
    infoPanel = std::make_unique<InfoPanel>();
    infoPanel->create();
    auto& overlays = Ogre::OverlayManager::getSingleton();
    for (const char* name : {"ConsoleOverlay", "InfoPanelOverlay"}) {
        EXPECT_NE(overlays.getByName(name), nullptr) << name;
    }
    for (const char* name : {"ConsolePanel", "ConsoleTextArea", "ConsoleShadowTextArea", "InfoPanel",
                             "InfoPanelTextArea", "InfoPanelShadowTextArea"}) {
        EXPECT_TRUE(overlays.hasOverlayElement(name)) << name;
    }
    EXPECT_EQ(console->getTextArea()->getMaterialName(), "Console");
    EXPECT_EQ(console->getShadowTextArea()->getMaterialName(), "ConsoleShadow");

    // Lines and values from worker threads.
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) {
        workers.emplace_back([this, t] {
            for (int i = 0; i < 20; ++i) {
                consolePrintf("WORKER %d LINE %d", t, i);
                infoPanel->setInt(("Worker " + std::to_string(t)).c_str(), i);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    infoPanel->setFloat("FPS", 60.0f);

    // Hidden: nothing is drawn, however much was posted.
    const Frame hidden = renderFrame("hidden", 0.3f);
    EXPECT_EQ(hidden.count(0, 0, 1, 1, nearWhite), 0);
    EXPECT_FALSE(overlays.getByName("ConsoleOverlay")->isVisible());

    // "/debug": both show in the same frame.
    infoPanel->setVisible(console->toggleVisible());
    const Frame shown = renderFrame("shown", 0.0f);
    EXPECT_TRUE(overlays.getByName("ConsoleOverlay")->isVisible());
    EXPECT_TRUE(overlays.getByName("InfoPanelOverlay")->isVisible());
    const std::string consoleCaption = console->getTextArea()->getCaption();
    EXPECT_EQ(consoleCaption, console->getText());
    EXPECT_EQ(std::count(consoleCaption.begin(), consoleCaption.end(), '\n'), 32);
    EXPECT_EQ(console->getShadowTextArea()->getCaption(), consoleCaption);
    const std::string infoCaption = infoPanel->getTextArea()->getCaption();
    EXPECT_NE(infoCaption.find("FPS: 60.00000\n"), std::string::npos) << infoCaption;
    EXPECT_NE(infoCaption.find("Worker 2: 19\n"), std::string::npos) << infoCaption;
    EXPECT_GT(shown.count(0.0f, 0.0f, 0.6f, 1.0f, nearWhite), 100) << "the console text";
    EXPECT_GT(shown.count(0.6f, 0.0f, 1.0f, 0.4f, nearWhite), 40) << "the info panel text";

    // Hidden again: captions cleared, nothing drawn.
    infoPanel->setVisible(console->toggleVisible());
    const Frame again = renderFrame("hidden-again", 0.0f);
    EXPECT_EQ(console->getTextArea()->getCaption(), "");
    EXPECT_EQ(infoPanel->getTextArea()->getCaption(), "");
    EXPECT_EQ(again.count(0, 0, 1, 1, nearWhite), 0);
}

} // namespace
