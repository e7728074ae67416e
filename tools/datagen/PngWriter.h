#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

// Minimal PNG encoder for the data generator: 8-bit RGBA (colour type 6), no interlace,
// filter 0 on every row, and the zlib stream made of stored (uncompressed) deflate blocks.
// The output depends only on the pixels, so the generated files are byte-for-byte
// reproducible on every machine.

// Encodes width x height RGBA pixels (row-major, 4 bytes a pixel) as a PNG file image.
std::vector<std::uint8_t> encodePng(std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> rgba);

// Encodes and writes the file (parent folders are created). Returns false on a write error.
bool writePng(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
              std::span<const std::uint8_t> rgba);

// CRC-32 (ISO 3309, as PNG chunks use it) and Adler-32 (as zlib streams use it).
std::uint32_t crc32Of(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);
std::uint32_t adler32Of(std::span<const std::uint8_t> bytes);
