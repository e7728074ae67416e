#pragma once

#include "app/GlobalHooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

// Collects every line written through the console print hooks while it lives.
class LogCapture {
public:
    LogCapture() {
        consolePrintHook = [this](const char* text) { lines.emplace_back(text); };
        consolePrintfHook = [this](const char* format, const char* a) {
            std::string line(format);
            auto at = line.find("%s");
            if (at != std::string::npos) {
                line.replace(at, 2, a);
            }
            lines.push_back(line);
        };
    }
    ~LogCapture() { resetGlobalHooks(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string all() const {
        std::string text;
        for (const auto& line : lines) {
            text += line;
        }
        return text;
    }
    bool contains(const std::string& part) const { return all().find(part) != std::string::npos; }

    std::vector<std::string> lines;
};

// A fresh folder for one test, removed afterwards, with a helper to write files into it.
class TempFolder {
public:
    TempFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = std::filesystem::temp_directory_path() /
               ("brasswick-objects-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
                std::to_string(::getpid()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path write(const std::string& relative, const std::string& text) const {
        const std::filesystem::path file = path / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
        return file;
    }

    std::filesystem::path path;
};
