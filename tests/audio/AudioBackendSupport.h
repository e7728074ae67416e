#pragma once

// Helpers of the sound-system tests: temporary banks of synthesised WAV files, the output
// choice of OpenAL Soft, and measurements of what its wave output wrote.

#include "WavWriter.h"
#include "app/console/GlobalHooks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace audiotest {

namespace fs = std::filesystem;

// A folder below the system's temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder() {
        static int counter = 0;
        path = fs::temp_directory_path() /
               ("brasswick_audio_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

inline void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A sine of the frequency at the amplitude (0..1), 22050 Hz mono.
inline void writeSine(const fs::path& path, float frequency, float seconds, float amplitude) {
    const size_t n = size_t(seconds * 22050.0f);
    std::vector<int16_t> samples(n);
    for (size_t i = 0; i < n; ++i)
        samples[i] = int16_t(
            std::lround(amplitude * 32767.0f * std::sin(2.0 * M_PI * frequency * double(i) / 22050.0)));
    writeWav(path, 22050, samples);
}

// Collects the lines the code writes to the game log while it lives.
class LogCapture {
public:
    LogCapture() {
        consolePrintHook = [this](const char* text) { lines.emplace_back(text); };
    }
    ~LogCapture() {
        consolePrintHook = [](const char*) {};
    }
    std::vector<std::string> lines;
};

// OpenAL Soft reads its configuration once per process, at the first call. Every test of the
// suite runs in its own process under CTest; these choose the output before that first call.
inline void useNullOutput() {
    ::setenv("ALSOFT_DRIVERS", "null", 1);
}

// The wave output: OpenAL Soft writes its mix (mono, 32-bit float, 44100 Hz) to `file`.
inline void useWaveOutput(const fs::path& folder, const fs::path& file) {
    const fs::path conf = folder / "alsoft.conf";
    writeText(conf, "[general]\ndrivers = wave\nchannels = mono\nsample-type = float32\nfrequency = 44100\n"
                    "hrtf = false\noutput-limiter = false\ndither = false\n[wave]\nfile = " +
                        file.string() + "\n");
    ::unsetenv("ALSOFT_DRIVERS");
    ::setenv("ALSOFT_CONF", conf.c_str(), 1);
}

// The first channel of a WAVE file that OpenAL Soft's wave output wrote (integer or float).
struct Rendered {
    uint32_t rate = 0;
    std::vector<float> samples;

    // Root mean square between two times in seconds.
    double rms(double from, double to) const {
        const size_t a = std::min(samples.size(), size_t(from * rate));
        const size_t b = std::min(samples.size(), size_t(to * rate));
        double sum = 0.0;
        for (size_t i = a; i < b; ++i)
            sum += double(samples[i]) * samples[i];
        return b > a ? std::sqrt(sum / double(b - a)) : 0.0;
    }
    // Sign changes per second between two times.
    double zeroCrossings(double from, double to) const {
        const size_t a = std::min(samples.size(), size_t(from * rate));
        const size_t b = std::min(samples.size(), size_t(to * rate));
        size_t count = 0;
        for (size_t i = a + 1; i < b; ++i)
            count += (samples[i - 1] < 0.0f) != (samples[i] < 0.0f) ? 1 : 0;
        return b > a ? double(count) * rate / double(b - a) : 0.0;
    }
    double seconds() const { return rate ? double(samples.size()) / rate : 0.0; }
    // The time of the first sample louder than the threshold; the length when there is none.
    double onset(float threshold) const {
        for (size_t i = 0; i < samples.size(); ++i) {
            if (std::fabs(samples[i]) > threshold) {
                return rate ? double(i) / rate : 0.0;
            }
        }
        return seconds();
    }
};

inline Rendered readRendered(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](size_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
               uint32_t(b[at + 3]) << 24;
    };
    auto u16 = [&](size_t at) { return uint16_t(b[at] | b[at + 1] << 8); };
    Rendered out;
    int channels = 0, bits = 0, tag = 0;
    size_t at = 12;
    while (b.size() >= 12 && at + 8 <= b.size()) {
        const uint32_t id = u32(at);
        size_t size = u32(at + 4);
        const size_t body = at + 8;
        if (id == 0x20746d66u && body + 16 <= b.size()) {
            tag = u16(body);
            channels = u16(body + 2);
            out.rate = u32(body + 4);
            bits = u16(body + 14);
            if (tag == 0xFFFE && body + 26 <= b.size())
                tag = u16(body + 24); // the sub-format's first two bytes
        } else if (id == 0x61746164u && channels > 0) {
            size = std::min(size, b.size() - body);
            const size_t frame = size_t(channels) * size_t(bits / 8);
            for (size_t f = 0; f + 1 <= size / frame; ++f) {
                const size_t p = body + f * frame;
                if (bits == 32 && tag == 3) {
                    float v;
                    uint32_t raw = u32(p);
                    std::memcpy(&v, &raw, 4);
                    out.samples.push_back(v);
                } else if (bits == 16) {
                    out.samples.push_back(float(int16_t(u16(p))) / 32768.0f);
                }
            }
            break;
        }
        at = body + size + (size & 1u);
    }
    return out;
}

} // namespace audiotest
