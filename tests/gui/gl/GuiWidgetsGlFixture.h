/*
 * Starts the engine root at 640 x 480 before each test and shuts it down after it. Widgets made
 * through createRoot go on a list that teardown destroys, so a test must not destroy them itself.
 * coordText spells out a coordinate for messages and comparisons.
 */
#pragma once

#include "support/GuiTestRoot.h"

#include <MyGUI.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// The engine and the toolkit on the run tree, with the program's widget types registered.
class GuiWidgetsGl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(root.start(std::filesystem::current_path() / "gui_gl_output", 640, 480));
    }

    void TearDown() override {
        // Newest first, and before root.shutdown(), while the toolkit that owns the widgets still
        // exists.
        for (auto it = created.rbegin(); it != created.rend(); ++it) {
            MyGUI::Gui::getInstance().destroyWidget(*it);
        }
        created.clear();
        root.shutdown();
    }

    template <typename T>
    T* createRoot(const std::string& skin, const MyGUI::IntCoord& coord) {
        T* widget = root.gui->createWidget<T>(skin, coord, MyGUI::Align::Default, "Main");
        created.push_back(widget);
        return widget;
    }

    GuiTestRoot root;
    std::vector<MyGUI::Widget*> created;
};

inline std::string coordText(const MyGUI::IntCoord& c) {
    return "(" + std::to_string(c.left) + ", " + std::to_string(c.top) + ", " + std::to_string(c.width) +
           ", " + std::to_string(c.height) + ")";
}
