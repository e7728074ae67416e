/*
 * Turns the bytes of a RIFF WAVE file into interleaved 16-bit samples. read checks the size on
 * disk, loads the file whole and hands it to parse, which walks the chunks in file order, takes
 * the layout from the format chunk and stops at the first data chunk. On refusal both return false
 * with a message in error; wav may then be partly filled, so use it only after true.
 */
#include "audio/backend/WavFile.h"

#include <fstream>
#include <system_error>

namespace {

// Built byte by byte as little-endian, whatever the host's byte order. The caller makes sure that
// at + 3 lies inside b.
uint32_t read32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint16_t read16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}

} // namespace

// Counts frames, not samples: 88200 samples in two channels at 44100 Hz last 1 second. A
// default-made WavFile gives 0 instead of a division by zero.
float WavFile::seconds() const {
    if (sampleRate == 0 || channels <= 0)
        return 0.0f;
    return float(samples.size() / size_t(channels)) / float(sampleRate);
}

bool WavFile::parse(const std::vector<uint8_t>& bytes, WavFile& wav, std::string& error) {
    wav = WavFile();
    if (bytes.size() < 12 || bytes.size() > maxFileBytes) {
        error = "not a WAVE file of a readable size";
        return false;
    }
    if (read32(bytes, 0) != 0x46464952u || read32(bytes, 8) != 0x45564157u) { // "RIFF", "WAVE"
        error = "no RIFF WAVE header";
        return false;
    }
    bool haveFormat = false;
    int bits = 0;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint32_t id = read32(bytes, at);
        const uint32_t size = read32(bytes, at + 4);
        const size_t body = at + 8;
        // body is at most bytes.size() here, so the subtraction cannot wrap; body + size could
        // where size_t has 32 bits.
        if (size > bytes.size() - body) {
            error = "a chunk runs past the end of the file";
            return false;
        }
        if (id == 0x20746d66u) { // "fmt "
            if (size < 16) {
                error = "format chunk too short";
                return false;
            }
            const uint16_t format = read16(bytes, body);
            wav.channels = read16(bytes, body + 2);
            wav.sampleRate = read32(bytes, body + 4);
            bits = read16(bytes, body + 14);
            if (format != 1) {
                error = "not integer PCM";
                return false;
            }
            if (wav.channels < 1 || wav.channels > 2 || (bits != 8 && bits != 16) ||
                wav.sampleRate < minSampleRate || wav.sampleRate > maxSampleRate) {
                error = "unsupported channels, sample size or sample rate";
                return false;
            }
            haveFormat = true;
        } else if (id == 0x61746164u) { // "data"
            if (!haveFormat) {
                error = "data before format";
                return false;
            }
            // Whole frames only: 10 bytes of 16-bit stereo give 10 / 4 = 2 frames, and the last 2
            // bytes are dropped.
            const size_t frameBytes = size_t(wav.channels) * size_t(bits / 8);
            const size_t frames = size / frameBytes;
            if (frames == 0) {
                error = "no samples";
                return false;
            }
            wav.samples.resize(frames * size_t(wav.channels));
            // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0, 255 becomes
            // 32512.
            for (size_t i = 0; i < wav.samples.size(); ++i) {
                wav.samples[i] = bits == 16 ? int16_t(read16(bytes, body + i * 2))
                                            : int16_t((int(bytes[body + i]) - 128) * 256);
            }
            return true;
        }
        // Chunk bodies are padded to an even length: a size of 5 moves on by 6.
        at = body + size + (size & 1u);
    }
    error = haveFormat ? "no data chunk" : "no format chunk";
    return false;
}

bool WavFile::read(const std::filesystem::path& path, WavFile& wav, std::string& error) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        error = "cannot open";
        return false;
    }
    // Refused before the buffer is allocated, so a huge file costs no memory.
    if (size > maxFileBytes) {
        error = "larger than " + std::to_string(maxFileBytes) + " bytes";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()))) {
        error = "cannot read";
        return false;
    }
    return parse(bytes, wav, error);
}
