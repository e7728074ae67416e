/*
 * Builds the folder's path from the running test's suite, name and process id, so cases running
 * side by side in separate processes stay apart.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

// A fresh folder for one test, removed afterwards, with a helper to write files into it.
class TempFolder {
public:
    TempFolder() {
        // Null outside a running test, so create the object only while one runs.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path =
            std::filesystem::temp_directory_path() / ("brasswick-" + std::string(info->test_suite_name()) +
                                                      "-" + info->name() + "-" + std::to_string(::getpid()));
        // Clears leftovers at the same path; a second object in the same test would empty the
        // first one's folder.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path write(const std::string& relative, const std::string& text) const {
        const std::filesystem::path file = path / relative;
        // Lets the relative path name nested folders, as in "a/b.txt".
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
        return file;
    }

    std::filesystem::path path;
};
