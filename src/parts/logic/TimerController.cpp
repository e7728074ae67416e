/*
 * Delays an on/off input by shifting a line of bits one place per step. step() reads the output
 * end, shifts, then feeds the input in at the delay's position; postStep() publishes the state
 * that step() found, on the authoritative copy only. Other copies shift a line of their own and
 * take their state from updates. The line itself travels compressed in the creation data, while
 * updates carry state and delay; a new delay arriving in a request or a live update empties the
 * line.
 */
#include "parts/logic/TimerController.h"

#include "app/console/AllocationTrace.h"
#include "parts/ControllerHooks.h"
#include "parts/logic/LogicController.h"
#include "platform/peer/BitStream.h"
#include "platform/Debugger.h"

#include <lz4.h>

#include <cstdio>
#include <memory>

namespace {

constexpr const char* OutputRefusal = "This Timer already has the max number of connections";

// The three masks split one byte without overlap. Six bits hold ticks up to 63, more than the
// panel's maximum of 40, so a received value still needs a range check.
constexpr uint8_t StateBit = 0x80;
constexpr uint8_t CompleteBit = 0x40;
constexpr uint8_t TickBits = 0x3F;

// Bits of the last word that belong to the line.
constexpr uint64_t LastWordMask = (TimerController::LineBits % 64) == 0
                                      ? ~uint64_t(0)
                                      : (uint64_t(1) << (TimerController::LineBits % 64)) - 1;

// One line of the allocation trace on the debugger output (only while tracing is on: every
// received timer passes here, and a player's standard error is no place for it).
void traceLinear(const char* what, int line) {
    char text[160];
    const int length = std::snprintf(text, sizeof text, "%s at Line %d function %s : %s\n", what, line,
                                     "TimerController::deserializeCreate", "TimerController.cpp");
    if (length > 0) {
        outputDebugTrace(text);
    }
}

} // namespace

TimerController::TimerController() {
    type = ControllerTypeTimer;
}

// ---- panel -------------------------------------------------------------------------------------

void TimerController::startRequest() {
    // Only the first change since the last request copies the present delay. For a timer at 5 s
    // and 10 ticks, setSeconds(7) requests 7 and 10; a following setTicks(0) must keep the 7
    // rather than fetch the 5 again.
    if (requestPending == 0) {
        requestedSeconds = seconds;
        requestedTicks = ticks;
    }
    requestPending = 1;
}

void TimerController::setSeconds(uint8_t value) {
    startRequest();
    requestedSeconds = value;
}

void TimerController::setTicks(uint8_t value) {
    startRequest();
    requestedTicks = value;
}

// ---- the line ----------------------------------------------------------------------------------

bool TimerController::isLineBitSet(uint32_t position) const {
    if (position >= LineBits) {
        return false;
    }
    return ((line[position / 64] >> (position % 64)) & 1u) != 0;
}

void TimerController::setLineBit(uint32_t position) {
    if (position < LineBits) {
        line[position / 64] |= uint64_t(1) << (position % 64);
    }
}

bool TimerController::isLineEmpty() const {
    for (uint64_t word : line) {
        if (word != 0) {
            return false;
        }
    }
    return true;
}

bool TimerController::anyLineBit(uint32_t first, uint32_t last) const {
    for (uint32_t position = first; position <= last && position < LineBits; ++position) {
        if (isLineBitSet(position)) {
            return true;
        }
    }
    return false;
}

std::vector<uint8_t> TimerController::lineBytes() const {
    std::vector<uint8_t> bytes(LineBytes);
    for (uint32_t word = 0; word < LineWords; ++word) {
        for (uint32_t byte = 0; byte < 8; ++byte) {
            // Shifting fixes the byte order independently of the machine, so the bytes mean the
            // same on every host.
            bytes[word * 8 + byte] = static_cast<uint8_t>(line[word] >> (8 * byte));
        }
    }
    return bytes;
}

bool TimerController::setLineBytes(const std::vector<uint8_t>& bytes) {
    if (bytes.size() != LineBytes) {
        return false;
    }
    for (uint32_t word = 0; word < LineWords; ++word) {
        uint64_t value = 0;
        for (uint32_t byte = 0; byte < 8; ++byte) {
            value |= uint64_t(bytes[word * 8 + byte]) << (8 * byte);
        }
        line[word] = value;
    }
    // 2408 bits fill 37 words and 40 bits of the last. The upper 24 must stay zero: isLineEmpty()
    // tests whole words, and shiftLine() would move a stray bit into the line.
    line[LineWords - 1] &= LastWordMask;
    return true;
}

void TimerController::shiftLine() {
    for (uint32_t word = 0; word + 1 < LineWords; ++word) {
        // The lowest bit of the next word becomes bit 63 here, so position 64 moves to 63. Words
        // go upward because each needs its neighbour before that one is shifted.
        line[word] = (line[word] >> 1) | (line[word + 1] << 63);
    }
    line[LineWords - 1] = (line[LineWords - 1] >> 1) & LastWordMask;
}

int32_t TimerController::computeLamps(int32_t delay) const {
    // Without a delay there is no stretch of line to show, so all lamps follow the state. step()
    // calls this before postStep(), so it is the state published earlier.
    if (delay <= 0) {
        return isActive() ? AllLamps : 0;
    }
    int32_t mask = 0;
    for (int32_t lamp = 0; lamp < LampCount; ++lamp) {
        // Positions 0 to delay - 1 are spread over the ten lamps. With a delay of 5, lamps 0 and 1
        // both show bit 0; with 400, lamp 3 starts at 120 and lights for any bit in 120..159.
        const auto first = static_cast<uint32_t>(lamp * delay / LampCount);
        bool lit = false;
        if (delay < LampCount) {
            lit = isLineBitSet(first);
        } else {
            lit = anyLineBit(first, first + static_cast<uint32_t>(delay / LampCount) - 1);
        }
        if (lit) {
            mask |= 1 << (LampCount - 1 - lamp);
        }
    }
    return mask;
}

// ---- replication -------------------------------------------------------------------------------

void TimerController::serializeCreate(uint64_t recipient, BitStream& stream) {
    ControllerBase::serializeCreate(recipient, stream);
    const std::vector<uint8_t> raw = lineBytes();
    std::array<char, CompressedCapacity> packed{};
    const int length = LZ4_compress_default(reinterpret_cast<const char*>(raw.data()), packed.data(),
                                            static_cast<int>(raw.size()), static_cast<int>(packed.size()));
    // LZ4 returns 0 on failure; the reader then finds length 0 and leaves its line as it was.
    const uint16_t written = length > 0 ? static_cast<uint16_t>(length) : 0;
    stream.write(written);
    if (written > 0) {
        stream.writeBits(reinterpret_cast<const uint8_t*>(packed.data()), uint32_t(written) * 8u);
    }
}

void TimerController::deserializeCreate(BitStream& stream, bool authoritative_) {
    ControllerBase::deserializeCreate(stream, authoritative_);
    uint16_t length = 0;
    if (!stream.read(length)) {
        return;
    }
    // The length comes from a peer or a file: it must fit the compression bound and the stream.
    if (length == 0 || length > CompressedCapacity ||
        uint64_t(length) * 8u > stream.getNumberOfUnreadBits()) {
        return;
    }
    std::unique_ptr<uint8_t[]> packed(new uint8_t[length]);
    AllocationTrace::noteAllocation();
    traceLinear("linear allocation made", __LINE__);
    const bool read = stream.readBits(packed.get(), uint32_t(length) * 8u);
    // Unpacks into a scratch buffer, so a failed or short block never reaches the line.
    // LZ4_decompress_safe returns the byte count or a negative value, and only exactly 304 is
    // accepted.
    std::vector<uint8_t> raw(LineBytes);
    const int unpacked =
        read ? LZ4_decompress_safe(reinterpret_cast<const char*>(packed.get()),
                                   reinterpret_cast<char*>(raw.data()), length, static_cast<int>(raw.size()))
             : -1;
    packed.reset();
    AllocationTrace::noteRelease();
    traceLinear("deallocated linear", __LINE__);
    if (unpacked != static_cast<int>(LineBytes)) {
        return;
    }
    setLineBytes(raw);
}

void TimerController::serializeUpdate(uint64_t recipient, BitStream& stream, bool full) {
    ControllerBase::serializeUpdate(recipient, stream, full);
    stream.write(seconds);
    const uint8_t packed =
        static_cast<uint8_t>((isActive() ? StateBit : 0) | (full ? CompleteBit : 0) | (ticks & TickBits));
    stream.write(packed);
}

void TimerController::deserializeUpdate(BitStream& stream) {
    ControllerBase::deserializeUpdate(stream);
    uint8_t receivedSeconds = 0;
    uint8_t packed = 0;
    if (!stream.read(receivedSeconds) || !stream.read(packed)) {
        return;
    }
    // Stored before the range check, so the state is applied even when the delay is refused.
    state.store((packed & StateBit) != 0, std::memory_order_relaxed);
    const uint8_t receivedTicks = packed & TickBits;
    if (!delayInRange(receivedSeconds, receivedTicks)) {
        return;
    }
    const bool complete = (packed & CompleteBit) != 0;
    // A complete description goes with creation data that carries the line, so clearing there
    // would drop the pulses under way.
    if (!complete && (receivedSeconds != seconds || receivedTicks != ticks)) {
        clearLine();
    }
    seconds = receivedSeconds;
    ticks = receivedTicks;
}

void TimerController::serializeRequest(BitStream& stream) {
    stream.write(requestedSeconds);
    stream.write(requestedTicks);
}

void TimerController::deserializeRequest(BitStream& stream) {
    uint8_t receivedSeconds = 0;
    uint8_t receivedTicks = 0;
    if (!stream.read(receivedSeconds) || !stream.read(receivedTicks) ||
        !delayInRange(receivedSeconds, receivedTicks)) {
        return;
    }
    // Requesting the present delay again keeps the pulses and the state, but still marks the timer
    // as changed.
    if (receivedSeconds != seconds || receivedTicks != ticks) {
        seconds = receivedSeconds;
        ticks = receivedTicks;
        clearLine();
        state.store(false, std::memory_order_relaxed);
    }
    markChanged();
}

// ---- evaluation --------------------------------------------------------------------------------

void TimerController::step(float) {
    const int32_t delay = getDelay();
    if (isAuthoritative()) {
        // Has to come before the shift, which discards bit 0. With delay 3 and an input on at step
        // 10, bit 3 is set there, reaches bit 0 in step 13 and is read in step 14.
        nextState = isLineBitSet(0) ? 1 : 0;
    }
    shiftLine();
    lamps.store(computeLamps(delay), std::memory_order_relaxed);
    // The input goes in after the shift; set earlier, its bit would lose one place and, at delay
    // 0, vanish unread.
    const std::shared_ptr<ControllerBase> input = getFirstInput();
    if (input && input->isActive()) {
        // The delay is always within the line (only in-range values are taken); setLineBit
        // ignores any position past its end.
        setLineBit(static_cast<uint32_t>(delay));
    }
}

void TimerController::postStep() {
    if (isAuthoritative()) {
        // isActive() changes here rather than in step(), so during step() this timer still reports
        // its earlier state.
        publishState(state, nextState != 0);
    }
}

bool TimerController::interact(const std::shared_ptr<Character>&) {
    return openControllerPanel(getSelf());
}

void TimerController::deactivate() {
    if (!isAuthoritative()) {
        return;
    }
    // An idle timer with an empty line returns early, so it is not marked as changed for nothing.
    if (!isActive() && isLineEmpty()) {
        return;
    }
    clearLine();
    state.store(false, std::memory_order_relaxed);
    markChanged();
}

// ---- capacities and graphics -------------------------------------------------------------------

bool TimerController::acceptsOutputType(int32_t controllerType) const {
    return ControllerBase::isSignalTarget(controllerType);
}

int32_t TimerController::outputRoom(int32_t controllerType) const {
    // The whole output list counts against the 255, whatever controller type is asked about.
    return roomLeft(acceptsOutputType(controllerType), MaxOutputs, static_cast<int32_t>(outputs.size()));
}

int32_t TimerController::outputCapacity(int32_t controllerType) {
    return capacityLeft(acceptsOutputType(controllerType), outputRoom(controllerType), OutputRefusal);
}

bool TimerController::connectJoint(const std::shared_ptr<Joint>&) {
    return false;
}

float TimerController::getPoseValue(int32_t) const {
    return isActive() ? 1.0f : 0.0f;
}
