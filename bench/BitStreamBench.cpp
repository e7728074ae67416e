#include "platform/peer/BitStream.h"

#include <benchmark/benchmark.h>

#include <cstdint>

// Bit stream throughput for the value mixes that object blocks and state blocks carry:
// whole 32-bit values on byte boundaries, values behind a single flag bit (straddling bytes),
// and 64-byte transforms. Each iteration writes (or reads) one message of `Records` records
// into a reused stream, as the host does once per client and frame.

namespace {
struct Transform {
    float m[16];
};
static_assert(sizeof(Transform) == 64);

constexpr int Records = 256;

enum class Mix {
    Aligned32,
    Unaligned32,
    Transforms,
    Realistic,
};

const Transform& sampleTransform() {
    static const Transform t = [] {
        Transform x{};
        for (int i = 0; i < 16; ++i) {
            x.m[i] = float(i) * 0.25f;
        }
        return x;
    }();
    return t;
}

void writeRecord(BitStream& s, Mix mix, uint32_t i) {
    switch (mix) {
    case Mix::Aligned32:
        s.write(i);
        s.write(i ^ 0x5A5A5A5Au);
        s.write(float(i));
        s.write(i + 7u);
        break;
    case Mix::Unaligned32:
        s.write((i & 1u) != 0);
        s.write(i);
        s.write(float(i));
        s.write(i + 7u);
        s.write(i ^ 0x5A5A5A5Au);
        break;
    case Mix::Transforms:
        s.write(sampleTransform());
        break;
    case Mix::Realistic:
        // A block header on a byte boundary, a flag, then pose data behind it.
        s.write(uint16_t(0));
        s.write(uint8_t(0));
        s.write(uint8_t(2));
        s.write(i);
        s.write((i & 1u) != 0);
        s.write(float(i));
        s.write(sampleTransform());
        s.write(i);
        s.alignWriteToByteBoundary();
        break;
    }
}

bool readRecord(BitStream& s, Mix mix) {
    uint32_t a = 0, b = 0, c = 0, d = 0;
    float f = 0.0f;
    bool flag = false;
    uint16_t len = 0;
    uint8_t kind = 0, op = 0;
    Transform t;
    bool ok = true;
    switch (mix) {
    case Mix::Aligned32:
        ok = s.read(a) && s.read(b) && s.read(f) && s.read(c);
        break;
    case Mix::Unaligned32:
        ok = s.read(flag) && s.read(a) && s.read(f) && s.read(b) && s.read(c);
        break;
    case Mix::Transforms:
        ok = s.read(t);
        benchmark::DoNotOptimize(t);
        break;
    case Mix::Realistic:
        ok = s.read(len) && s.read(kind) && s.read(op) && s.read(a) && s.read(flag) && s.read(f) &&
             s.read(t) && s.read(d);
        s.alignReadToByteBoundary();
        benchmark::DoNotOptimize(t);
        break;
    }
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(c);
    benchmark::DoNotOptimize(d);
    benchmark::DoNotOptimize(f);
    benchmark::DoNotOptimize(flag);
    return ok;
}

void fill(BitStream& s, Mix mix) {
    s.reset();
    for (int i = 0; i < Records; ++i) {
        writeRecord(s, mix, uint32_t(i));
    }
}

void BM_Write(benchmark::State& state, Mix mix) {
    BitStream s;
    fill(s, mix); // grow once, as a reused per-client stream would
    const int64_t bytes = s.getNumberOfBytesUsed();
    for (auto _ : state) {
        fill(s, mix);
        benchmark::DoNotOptimize(s.getData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_Read(benchmark::State& state, Mix mix) {
    BitStream written;
    fill(written, mix);
    const int64_t bytes = written.getNumberOfBytesUsed();
    for (auto _ : state) {
        BitStream in(written.getData(), written.getNumberOfBytesUsed(), false);
        for (int i = 0; i < Records; ++i) {
            if (!readRecord(in, mix)) {
                state.SkipWithError("short read");
                break;
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
} // namespace

BENCHMARK_CAPTURE(BM_Write, aligned32, Mix::Aligned32);
BENCHMARK_CAPTURE(BM_Write, unaligned32, Mix::Unaligned32);
BENCHMARK_CAPTURE(BM_Write, transform64, Mix::Transforms);
BENCHMARK_CAPTURE(BM_Write, realistic, Mix::Realistic);
BENCHMARK_CAPTURE(BM_Read, aligned32, Mix::Aligned32);
BENCHMARK_CAPTURE(BM_Read, unaligned32, Mix::Unaligned32);
BENCHMARK_CAPTURE(BM_Read, transform64, Mix::Transforms);
BENCHMARK_CAPTURE(BM_Read, realistic, Mix::Realistic);
