/*
 * Builds a complete WAV file in memory, a 44-byte header followed by little-endian samples, and
 * writeWav stores those bytes on disk.
 */
#include "WavWriter.h"

#include <fstream>
#include <system_error>

namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

} // namespace

std::vector<std::uint8_t> encodeWav(std::uint32_t sampleRate, std::span<const std::int16_t> samples) {
    const std::uint32_t dataBytes = std::uint32_t(samples.size() * 2);
    std::vector<std::uint8_t> out;
    out.reserve(44 + dataBytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte start, hence 36 and not 44: three samples give 6
    // data bytes, a size of 42 and a file of 50 bytes.
    put32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put16(out, 1); // integer PCM
    put16(out, 1); // mono
    put32(out, sampleRate);
    // Bytes per second, at two bytes a sample: 44100 gives 88200.
    put32(out, sampleRate * 2);
    put16(out, 2);
    put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, dataBytes);
    // The cast keeps the two's complement bits, so -2 is stored as FE FF.
    for (const std::int16_t s : samples)
        put16(out, std::uint16_t(s));
    return out;
}

bool writeWav(const std::filesystem::path& path, std::uint32_t sampleRate,
              std::span<const std::int16_t> samples) {
    std::error_code ec;
    // The error is not examined here; if the folder is missing, opening the file fails and the
    // result is false.
    std::filesystem::create_directories(path.parent_path(), ec);
    const std::vector<std::uint8_t> bytes = encodeWav(sampleRate, samples);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}
