/*
 * Keeps the newest samples in a ring and derives the latency and step offset from them. addReply
 * turns the wire's step counts into a sample and publishes the info values, while
 * getServerTickOffset adds a second smoothing stage by taking the largest of the stored averages.
 */
#include "net/TickLag.h"

#include "app/console/GlobalHooks.h"

#include <algorithm>
#include <limits>

namespace {

TickLag* tickLagInstance = nullptr;

// Step counts come from the network: sums are taken in 64 bits and the result is kept within
// the 32-bit range instead of overflowing.
int32_t toInt32(int64_t value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

TickLag::TickLag() {
    tickLagInstance = this;
    ServerTickOffsetSource::setInstance(this);
}

TickLag::~TickLag() {
    // A newer TickLag may have taken over the instance, and destroying the older one must not
    // clear it.
    if (tickLagInstance == this) {
        tickLagInstance = nullptr;
    }
    if (ServerTickOffsetSource::getInstance() == this) {
        ServerTickOffsetSource::setInstance(nullptr);
    }
}

TickLag* TickLag::getInstance() {
    return tickLagInstance;
}

void TickLag::addSample(int32_t sent, int32_t server, int32_t now) {
    // newest starts at -1, so the first sample lands in slot 0, and after slot 15 it wraps to 0.
    // Slots fill from 0 without gaps, which lets the loops below run over 0 to count - 1.
    newest = (newest + 1) % Capacity;
    count = std::min(count + 1, Capacity);
    Sample& sample = samples[static_cast<size_t>(newest)];
    sample.sent = sent;
    sample.server = server;
    sample.roundTrip = toInt32(int64_t(now) - int64_t(sent));
}

int32_t TickLag::getAverageLatency() const {
    if (count == 0) {
        return 1;
    }
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        sum += samples[static_cast<size_t>(i)].roundTrip;
    }
    const int32_t average = toInt32((sum + 1) / count);
    return average == 0 ? 1 : average;
}

int32_t TickLag::computeServerTickOffset() const {
    if (count == 0) {
        return 0;
    }
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Sample& sample = samples[static_cast<size_t>(i)];
        // With sent 100, server 250 and a reply at step 110, the round trip is 10 and the sample
        // gives 250 - 10 - 100 = 140.
        sum += int64_t(sample.server) - int64_t(sample.roundTrip) - int64_t(sample.sent);
    }
    return toInt32((sum + 1) / count);
}

int32_t TickLag::getServerTickOffset() {
    if (count == 0) {
        return 0;
    }
    if (newest != lastComputed) {
        offsetHistory[static_cast<size_t>(newest)] = computeServerTickOffset();
        lastComputed = newest;
    }
    // Starting from 0 keeps a negative offset from being returned. Taking the largest makes the
    // result rise at once but fall slowly: after averages of 140 and 138 it stays 140 until the
    // slot holding 140 is overwritten.
    int32_t largest = 0;
    for (int32_t i = 0; i < count; ++i) {
        largest = std::max(largest, offsetHistory[static_cast<size_t>(i)]);
    }
    return largest;
}

void TickLag::addReply(uint32_t echoedClientStep, uint32_t serverStep, uint32_t clientStepNow) {
    // Step counts travel as u32 and are kept as the signed 32-bit values of the same bits.
    addSample(static_cast<int32_t>(echoedClientStep), static_cast<int32_t>(serverStep),
              static_cast<int32_t>(clientStepNow));
    publishInfoValues();
}

int32_t TickLag::getNewestRoundTrip() const {
    return count == 0 ? 0 : samples[static_cast<size_t>(newest)].roundTrip;
}

void TickLag::publishInfoValues() const {
    infoPanelIntHook("Tick Latency", getNewestRoundTrip());
    infoPanelIntHook("Tick Latency (avg)", getAverageLatency());
}
