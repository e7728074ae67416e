#pragma once

// What the audio manager tests share: the program-wide registries the manager needs, the log
// lines it writes, the audio library's silent output, and audio folders written for a test.

#include "app/settings/GameSettings.h"
#include "app/console/GlobalHooks.h"
#include "app/tasks/MutexManager.h"
#include "app/settings/TextFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// A mono 16-bit WAV of a quiet sine tone, `seconds` long at 8000 Hz.
inline void writeTone(const std::filesystem::path& path, float seconds) {
    const uint32_t rate = 8000;
    const auto samples = static_cast<uint32_t>(seconds * static_cast<float>(rate));
    std::vector<int16_t> data(samples);
    for (uint32_t i = 0; i < samples; ++i) {
        data[i] = static_cast<int16_t>(3000.0 * std::sin(2.0 * 3.14159265 * 440.0 * i / rate));
    }
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + samples * 2);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(samples * 2);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size() * 2));
}

} // namespace audiotest
