#pragma once

// A GUI manager with its windows built on a real engine root (640 x 480), shut down after each
// test.
#include "gui/GuiManager.h"
#include "support/GuiTestRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

class GuiManagerGlFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(gui.start(std::filesystem::current_path() / "gui_gl_output", 640, 480));
        manager.emplace();
        manager->init();
    }
    void TearDown() override {
        if (manager) {
            manager->shutdown();
            manager.reset();
        }
    }

    GuiTestRoot gui;
    std::optional<GuiManager> manager;
};
