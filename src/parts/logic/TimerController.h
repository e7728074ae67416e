#pragma once

#include "parts/ControllerBase.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class BitStream;
class Character;

// The timer: repeats the on/off state of its one input after a delay of seconds and ticks
// (1/40 s, one fixed step). It works as a delay line of 2408 bits, bit 0 at the output end:
// every step the host reads bit 0 as its next state, the line moves one place toward bit 0 and
// an active input sets the bit at the delay d = ticks + 40 x seconds. An input that is on at
// step k is the timer's state at step k + d + 1; a pulse of m steps leaves as a pulse of m
// steps. Every copy advances its own line; only the host decides the state. Ten lamps show
// the line's contents.
//
// The line is part of the creation data (compressed as one block), so a saved, loaded or
// newly sent timer keeps the pulses under way. A delay is only ever taken within the panel's
// ranges (seconds 0..59, ticks 0..40, so d <= 2400 stays inside the line); a compressed line
// that does not unpack into exactly the line's bytes is refused and the line stays empty.
//
// Threads: step and postStep run in the World task; creation, update and request data and the
// panel's calls on the main thread while no task runs. The state and the lamps are also read by
// the part's graphics while the World task runs, so they are atomics.
class TimerController : public ControllerBase {
public:
    static constexpr uint32_t LineBits = 2408;
    static constexpr uint32_t LineWords = (LineBits + 63) / 64;
    static constexpr uint32_t LineBytes = LineWords * 8;
    // Room for the compressed line: the one-block bound for LineBytes (n + n / 255 + 16).
    static constexpr uint32_t CompressedCapacity = LineBytes + LineBytes / 255 + 16;
    static constexpr uint8_t MaxSeconds = 59;
    static constexpr uint8_t MaxTicks = 40;
    static constexpr int32_t TicksPerSecond = 40;
    static constexpr int32_t MaxOutputs = 255;
    static constexpr int32_t LampCount = 10;
    static constexpr int32_t AllLamps = (1 << LampCount) - 1;

    using Line = std::array<uint64_t, LineWords>;

    // Delay 0, empty line, off.
    TimerController();

    // ---- panel and blueprints ----
    // Client side: the requested delay, sent as one change request. The first call after a
    // request went out starts from the timer's present delay, so setting only the seconds
    // keeps the ticks (and the other way round).
    void setSeconds(uint8_t value);
    void setTicks(uint8_t value);
    uint8_t getSeconds() const { return seconds; }
    uint8_t getTicks() const { return ticks; }
    // ticks + 40 x seconds.
    int32_t getDelay() const { return ticks + TicksPerSecond * seconds; }
    uint8_t getRequestedSeconds() const { return requestedSeconds; }
    uint8_t getRequestedTicks() const { return requestedTicks; }
    // The blueprint reader stores the saved on/off state as it is.
    void setState(bool on) { state.store(on, std::memory_order_relaxed); }
    bool getNextState() const { return nextState != 0; }

    // ---- the line ----
    const Line& getLine() const { return line; }
    bool isLineBitSet(uint32_t position) const;
    // Sets one bit inside the line (positions past its end are ignored).
    void setLineBit(uint32_t position);
    bool isLineEmpty() const;
    // The ten-lamp mask of the last step: lamp i is bit 9 - i.
    int32_t getLamps() const { return lamps.load(std::memory_order_relaxed); }

    // The line's bytes (each word least significant byte first) and back; a byte vector of
    // another size than LineBytes is refused. Bits past the line's end are never taken.
    std::vector<uint8_t> lineBytes() const;
    bool setLineBytes(const std::vector<uint8_t>& bytes);

    // ---- NetObj ----
    uint8_t getTypeId() const override { return ControllerNetTypeTimer; }
    // Id (32), compressed length L (16), then the L bytes of the line compressed as one block.
    void serializeCreate(uint64_t recipient, BitStream& stream) override;
    // A length beyond the compression bound or the stream, or bytes that do not unpack into
    // exactly the line, leave the line empty.
    void deserializeCreate(BitStream& stream, bool authoritative) override;
    // Base data, seconds (8), then one byte: state in bit 7, bit 6 set for a complete
    // description (joining player, save record), ticks in bits 0..5.
    void serializeUpdate(uint64_t recipient, BitStream& stream, bool full) override;
    // Takes the state. A delay outside the panel's ranges is not taken; a new delay in a live
    // update (bit 6 clear) clears the line.
    void deserializeUpdate(BitStream& stream) override;

    // ---- evaluation ----
    void step(float dt) override;
    // Host: publishes the next state; a change is marked to be sent.
    void postStep() override;
    // Opens the timer's panel.
    bool interact(const std::shared_ptr<Character>& character) override;
    bool isActive() const override { return state.load(std::memory_order_relaxed); }
    float getValue() const override { return isActive() ? 1.0f : 0.0f; }
    // A lift took the body (host): a timer that is on or holds pulses is cleared and turns off.
    void deactivate() override;

    // ---- capacities: as the logic gate's ----
    int32_t outputCapacity(int32_t controllerType) override;
    int32_t outputRoom(int32_t controllerType) const override;
    bool acceptsOutputType(int32_t controllerType) const override;
    bool connectJoint(const std::shared_ptr<Joint>& joint) override;

    // ---- graphics ----
    int32_t getPoseCount() const override { return 1; }
    float getPoseValue(int32_t index) const override;
    int32_t getDisplayStateCount() const override { return 1; }
    int32_t getDisplayState() const override { return getLamps(); }

    // ---- change requests: requested seconds (8), requested ticks (8) ----
    bool hasPendingRequest() const override { return requestPending != 0; }
    void clearPendingRequest() override { requestPending = 0; }
    void serializeRequest(BitStream& stream) override;
    // Takes a delay within the panel's ranges; a new delay clears the line and turns the timer
    // off. Refuses anything else (a short request or a value out of range changes nothing).
    void deserializeRequest(BitStream& stream) override;

private:
    static bool delayInRange(uint8_t seconds, uint8_t ticks) {
        return seconds <= MaxSeconds && ticks <= MaxTicks;
    }
    void startRequest();
    void clearLine() { line.fill(0); }
    void shiftLine();
    int32_t computeLamps(int32_t delay) const;
    // Any bit set in positions first..last (inclusive).
    bool anyLineBit(uint32_t first, uint32_t last) const;

    uint8_t seconds = 0;
    uint8_t ticks = 0;
    Line line{};
    std::atomic<int32_t> lamps{0};
    uint8_t nextState = 0;
    std::atomic<bool> state{false};
    uint8_t requestPending = 0;
    uint8_t requestedSeconds = 0;
    uint8_t requestedTicks = 0;
};
