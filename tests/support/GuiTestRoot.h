#pragma once

// The engine and the GUI toolkit brought up on the run tree as the game does it, in a small
// window, for tests that build real widgets and screens: the resource groups, the toolkit with
// the game's core list and language tags, and the program's own widget types. The test's
// working folder becomes run/Bin while it lives.

#include "BrasswickPaths.h"
#include "gui/widgets/GuiWidgets.h"
#include "support/OgreTestRoot.h"

#include <MyGUI.h>
#include <MyGUI_OgrePlatform.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

class GuiTestRoot {
public:
    GuiTestRoot() = default;
    ~GuiTestRoot() { shutdown(); }
    GuiTestRoot(const GuiTestRoot&) = delete;
    GuiTestRoot& operator=(const GuiTestRoot&) = delete;

    // Fails the test (fatally) when the engine or the toolkit cannot start. Logs go to
    // `outputDir` (made when missing).
    void start(const std::filesystem::path& outputDir, unsigned width, unsigned height) {
        oldCwd = std::filesystem::current_path();
        std::filesystem::create_directories(outputDir);
        std::filesystem::current_path(std::filesystem::path(BRASSWICK_RUN_DIR) / "Bin");
        ASSERT_NO_FATAL_FAILURE(engine.start(outputDir / "ogre.log", width, height));
        Ogre::TextureManager::getSingleton().setDefaultNumMipmaps(8);
        Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
        groups.initialiseResourceGroup(Ogre::RGN_INTERNAL);
        for (const char* group :
             {"Game", "Character", "Terrain", "Objects", "Particles", "GUI", "Fonts", "General"}) {
            if (groups.resourceGroupExists(group)) {
                groups.initialiseResourceGroup(group);
            }
        }
        platform = new MyGUI::OgrePlatform();
        MyGUI::LogManager::getInstance().setSTDOutputEnabled(false);
        platform->initialise(engine.window, engine.sceneManager, "GUI", (outputDir / "mygui.log").string());
        gui = new MyGUI::Gui();
        gui->initialise("GuiConfig.xml");
        registerGuiWidgets();
        widgetsRegistered = true;
        ASSERT_TRUE(MyGUI::LanguageManager::getInstance().loadUserTags("en-US.txt"));
    }

    // Draws a few frames (the toolkit lays text out when it renders).
    void renderFrames(int frames = 2) {
        for (int i = 0; i < frames; ++i) {
            engine.root->renderOneFrame(0.016f);
            engine.window->update(false);
        }
    }

    // The toolkit, its platform, the shader generator and the root, in the game's order.
    void shutdown() {
        if (gui != nullptr) {
            if (widgetsRegistered) {
                unregisterGuiWidgets();
                widgetsRegistered = false;
            }
            gui->shutdown();
            delete gui;
            gui = nullptr;
        }
        if (platform != nullptr) {
            platform->shutdown();
            delete platform;
            platform = nullptr;
        }
        engine.shutdown();
        if (!oldCwd.empty()) {
            std::filesystem::current_path(oldCwd);
            oldCwd.clear();
        }
    }

    OgreTestRoot engine;
    MyGUI::OgrePlatform* platform = nullptr;
    MyGUI::Gui* gui = nullptr;

private:
    bool widgetsRegistered = false;
    std::filesystem::path oldCwd;
};
