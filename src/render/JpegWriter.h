#pragma once

// Writes pictures as baseline JPEG files (the engine's own image codec writes only PNG): the
// Workshop's preview picture of a shared blueprint. Any thread; no shared state.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class JpegWriter {
public:
    // Encodes width × height pixels of packed RGB bytes, rows top first, at the quality
    // (1-100); empty with the encoder's reason in `error` when it refuses.
    static std::vector<uint8_t> encode(const uint8_t* rgb, uint32_t width, uint32_t height, int quality,
                                       std::string* error = nullptr);
    // Encodes and writes the file through a temporary name beside it, so that a failed write
    // leaves no half picture; false (with the reason) when encoding or writing fails.
    static bool write(const std::filesystem::path& file, const uint8_t* rgb, uint32_t width, uint32_t height,
                      int quality, std::string* error = nullptr);

    // Pictures wider or taller than this are refused.
    static constexpr uint32_t MaxSide = 16384;
};
