#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

// RIFF WAVE encoder for the data generator: 16-bit integer samples, one channel.

std::vector<std::uint8_t> encodeWav(std::uint32_t sampleRate, std::span<const std::int16_t> samples);

// Encodes and writes the file (parent folders are created). Returns false on a write error.
bool writeWav(const std::filesystem::path& path, std::uint32_t sampleRate,
              std::span<const std::int16_t> samples);
