#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A RIFF WAVE file of 8- or 16-bit integer samples, one or two channels, read whole with every
// size checked against the file's own length and the limits below. The samples are kept as
// 16-bit values, channels interleaved.
struct WavFile {
    static constexpr uintmax_t maxFileBytes = 32u << 20;
    static constexpr uint32_t minSampleRate = 4000;
    static constexpr uint32_t maxSampleRate = 192000;

    uint32_t sampleRate = 0;
    int channels = 0;
    std::vector<int16_t> samples;

    float seconds() const;

    // Reads the bytes of a file; false with `error` set when they are refused.
    static bool parse(const std::vector<uint8_t>& bytes, WavFile& wav, std::string& error);
    static bool read(const std::filesystem::path& path, WavFile& wav, std::string& error);
};
