#pragma once

// What the audio manager tests share: the program-wide registries the manager needs, the log
// lines it writes, the audio library's silent output, and audio folders written for a test.

#include "app/GameSettings.h"
#include "app/GlobalHooks.h"
#include "app/MutexManager.h"
#include "app/TextFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace audiotest {

// An audio folder (Database/ and Banks/) in a fresh temporary folder, removed at the end.
class AudioFolder {
public:
    AudioFolder() {
        static int serial = 0;
        path = std::filesystem::temp_directory_path() /
               ("brasswick_audio_test_" + std::to_string(getpid()) + "_" + std::to_string(serial++));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path / "Database");
        std::filesystem::create_directories(path / "Banks");
    }
    ~AudioFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    AudioFolder(const AudioFolder&) = delete;
    AudioFolder& operator=(const AudioFolder&) = delete;

    void database(const std::string& text) const {
        writeTextFile(path / "Database" / "audio_database.json", text);
    }
    void objects(const std::string& text) const {
        writeTextFile(path / "Database" / "audio_objects.json", text);
    }

    std::filesystem::path path;
};

// The registries, a settings object of its own and the log lines; the silent output of the
// audio library.
class AudioFixture : public ::testing::Test {
protected:
    AudioFixture() : settings(folder.path / "settings.json") {
        setenv("ALSOFT_DRIVERS", "null", 1);
        consolePrintHook = [this](const char* text) { log.emplace_back(text); };
    }
    ~AudioFixture() override { resetGlobalHooks(); }

    // Log lines that contain the text.
    size_t countLog(const std::string& text) const {
        size_t n = 0;
        for (const std::string& line : log) {
            n += line.find(text) != std::string::npos ? 1 : 0;
        }
        return n;
    }

    MutexManager locks;
    AudioFolder folder;
    GameSettings settings;
    std::vector<std::string> log;
};

} // namespace audiotest
