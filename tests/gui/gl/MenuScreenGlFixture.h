/*
 * Gives one test a private save folder and output folder, both named after the test, and puts the
 * toolkit and a menu state on top of them. SetUp points the shared userPaths() at the empty folder
 * before it creates the menu state, and TearDown undoes this in reverse and puts the old path
 * back. Tests build screens under the root panel, add saves with writeSave, then look up and press
 * widgets with the helpers.
 */
#pragma once

// A menu screen's world for one test: the engine and the GUI toolkit on the run tree, a
// 16:9 root panel like the main menu's, a menu state with its connection record, and an empty
// save folder of the test's own that the menu state lists.

#include "app/settings/ConnectInfo.h"
#include "app/settings/UserFolders.h"
#include "game/window/MenuState.h"
#include "support/GuiTestRoot.h"

#include <MyGUI.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

class MenuScreenGlFixture : public ::testing::Test {
protected:
    static constexpr int viewWidth = 640;
    static constexpr int viewHeight = 360;

    void SetUp() override {
        const std::string testName = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::string folderName = testName;
        // Names of parameterized tests hold a slash, so "Lists/0" becomes "Lists_0" and stays one
        // folder.
        for (char& c : folderName) {
            if (c == '/') {
                c = '_';
            }
        }
        outputDir = std::filesystem::current_path() / "gl_output" / folderName;
        // The process id keeps test processes running side by side out of each other's saves.
        saveFolder = std::filesystem::temp_directory_path() /
                     ("brasswick-menu-" + std::to_string(::getpid()) + "-" + folderName) / "Save";
        std::filesystem::remove_all(saveFolder.parent_path());
        std::filesystem::create_directories(saveFolder);
        oldSaveFolder = userPaths().saveFolder;
        userPaths().saveFolder = saveFolder;

        ASSERT_NO_FATAL_FAILURE(root.start(outputDir, viewWidth, viewHeight));
        parent = MyGUI::Gui::getInstance().createWidget<MyGUI::Widget>(
            "PanelEmpty", MyGUI::IntCoord(0, 0, viewWidth, viewHeight), MyGUI::Align::Default, "Back");
        state = std::make_unique<MenuState>(&connectInfo, nullptr);
    }

    void TearDown() override {
        // TearDown also runs after a failed SetUp, so state and parent may still be null here.
        state.reset();
        if (parent != nullptr) {
            MyGUI::Gui::getInstance().destroyWidget(parent);
            parent = nullptr;
        }
        root.shutdown();
        userPaths().saveFolder = oldSaveFolder;
        // With an error code, a failed cleanup does not throw out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(saveFolder.parent_path(), ignored);
    }

    // A save file of that name changed at that local time.
    void writeSave(const std::string& name, int year, int month, int day, int hour, int minute) {
        const std::filesystem::path path = saveFolder / (name + ".db");
        std::ofstream(path) << "world";
        std::tm local{};
        // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = 30; // well inside the minute
        // -1 lets mktime work out whether daylight saving time applied on that date.
        local.tm_isdst = -1;
        const std::time_t when = std::mktime(&local);
        const auto fileNow = std::filesystem::file_time_type::clock::now();
        const auto systemNow = std::chrono::system_clock::now();
        const auto systemWhen = std::chrono::system_clock::from_time_t(when);
        // The two clocks may count from different epochs, so the distance from now is carried
        // over: a save dated an hour ago gets fileNow minus one hour.
        std::filesystem::last_write_time(
            path, fileNow + std::chrono::duration_cast<std::filesystem::file_time_type::duration>(systemWhen -
                                                                                                  systemNow));
    }

    template <typename T>
    T* find(MyGUI::Widget* in, const std::string& name) {
        // A missing name fails the test without stopping it and returns null; a wrong type makes
        // castType throw.
        MyGUI::Widget* widget = in->findWidget(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget != nullptr ? widget->castType<T>() : nullptr;
    }

    // A click as the toolkit delivers it to the widget.
    static void click(MyGUI::Widget* widget) { widget->eventMouseButtonClick(widget); }

    static std::string caption(MyGUI::Widget* widget) {
        return widget->castType<MyGUI::TextBox>()->getCaption().asUTF8();
    }

    GuiTestRoot root;
    std::filesystem::path outputDir;
    std::filesystem::path saveFolder;
    std::filesystem::path oldSaveFolder;
    MyGUI::Widget* parent = nullptr;
    ConnectInfo connectInfo;
    std::unique_ptr<MenuState> state;
};
