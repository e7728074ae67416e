/*
 * Builds a whole PNG in memory, then writes it in one go. encodePng checks the size, lays the
 * pixels out as scan lines, wraps these in a zlib stream and hands header and stream to putChunk,
 * which adds length and checksum. Two sums are involved, CRC-32 per chunk and Adler-32 over the
 * raw scan lines, so bytes must be final before their sum is taken.
 */
#include "PngWriter.h"

#include <array>
#include <fstream>
#include <stdexcept>

namespace {

// Entry n is what eight shift steps make of the byte n: 128 becomes 1 after seven of them, so the
// eighth leaves 0xEDB88320. Built once, on first use.
const std::array<std::uint32_t, 256>& crcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    return table;
}

void putBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void putChunk(std::vector<std::uint8_t>& out, const char type[4], std::span<const std::uint8_t> data) {
    putBigEndian32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeStart = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // Type and data are summed, the length is not. The span is taken after both inserts, which may
    // move the buffer, and is read before the sum's own bytes are appended.
    const std::span<const std::uint8_t> covered(out.data() + typeStart, 4 + data.size());
    putBigEndian32(out, crc32Of(covered));
}

} // namespace

// The inversions at start and end cancel between calls: passing the result for A as crc with the
// bytes of B gives the result for A followed by B.
std::uint32_t crc32Of(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    const auto& table = crcTable();
    std::uint32_t c = crc ^ 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) {
        c = table[(c ^ b) & 0xFFu] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t adler32Of(std::span<const std::uint8_t> bytes) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t byte : bytes) {
        // Reducing at each byte keeps both sums below 65521, so they fit 16 bits each; the single
        // byte 97 gives 98 twice, 0x00620062.
        a = (a + byte) % 65521u;
        b = (b + a) % 65521u;
    }
    return (b << 16) | a;
}

std::vector<std::uint8_t> encodePng(std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> rgba) {
    // A wrong pixel count throws, also out of writePng, and is not reported as false.
    if (width == 0 || height == 0 || rgba.size() != std::size_t(width) * height * 4) {
        throw std::invalid_argument("encodePng: pixel count does not match the size");
    }
    // Raw scan lines: one filter byte (0, none) before every row.
    const std::size_t rowBytes = std::size_t(width) * 4;
    std::vector<std::uint8_t> raw;
    raw.reserve((rowBytes + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        const auto row = rgba.subspan(y * rowBytes, rowBytes);
        raw.insert(raw.end(), row.begin(), row.end());
    }

    // zlib stream: header (deflate, 32 KiB window, no dictionary, check bits), stored blocks
    // of at most 65535 bytes, Adler-32 of the raw data.
    std::vector<std::uint8_t> zlib{0x78, 0x01};
    std::size_t offset = 0;
    // A 256 x 256 image has 1025 * 256 = 262400 raw bytes: four full blocks and one of 260. Each
    // block starts with its last-block flag, then the length and its complement, low byte first.
    do {
        const std::size_t length = std::min<std::size_t>(65535, raw.size() - offset);
        const bool last = offset + length == raw.size();
        zlib.push_back(last ? 1 : 0);
        zlib.push_back(static_cast<std::uint8_t>(length));
        zlib.push_back(static_cast<std::uint8_t>(length >> 8));
        zlib.push_back(static_cast<std::uint8_t>(~length));
        zlib.push_back(static_cast<std::uint8_t>(~length >> 8));
        zlib.insert(zlib.end(), raw.begin() + std::ptrdiff_t(offset),
                    raw.begin() + std::ptrdiff_t(offset + length));
        offset += length;
    } while (offset < raw.size());
    putBigEndian32(zlib, adler32Of(raw));

    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<std::uint8_t> header;
    putBigEndian32(header, width);
    putBigEndian32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0}); // depth 8, RGBA, deflate, filter 0, no interlace
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", zlib);
    putChunk(png, "IEND", {});
    return png;
}

bool writePng(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
              std::span<const std::uint8_t> rgba) {
    const std::vector<std::uint8_t> bytes = encodePng(width, height, rgba);
    std::error_code ec;
    // An error here is left in ec; without the folder the open below fails and the result is
    // false.
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}
