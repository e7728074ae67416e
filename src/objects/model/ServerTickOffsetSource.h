#pragma once

#include <cstdint>

// What the object model needs of the network client's tick statistics: the offset between the
// server's physics step count and this client's, used to place a received continuous state in
// time, and the average round trip, with which a character is drawn between its states. The networking
// layer's TickLag implements it and installs itself while it lives; the object model cannot link the
// networking layer, so it reaches the statistics through here.
//
// Main thread only: the state readers run during message handling and frame updates.
class ServerTickOffsetSource {
public:
    // The installed source, or null (no network client: the offset counts as 0).
    static ServerTickOffsetSource* getInstance();
    static void setInstance(ServerTickOffsetSource* source);
    // The offset of the installed source, 0 without one.
    static int32_t currentServerTickOffset();
    // The installed source's average round trip (1 without one) and its averaged offset (0
    // without one).
    static int32_t currentAverageLatency();
    static int32_t currentComputedServerTickOffset();

    // Server step count minus client step count (round trip removed) to add to a local step
    // count to get the server's; 0 when nothing has been measured (0 means "no offset").
    virtual int32_t getServerTickOffset() = 0;
    // Average round trip in steps, at least 1.
    virtual int32_t getAverageLatency() const { return 1; }
    // The offset averaged over the samples, without the history getServerTickOffset keeps; 0
    // when nothing has been measured.
    virtual int32_t computeServerTickOffset() const { return 0; }

protected:
    ServerTickOffsetSource() = default;
    ServerTickOffsetSource(const ServerTickOffsetSource&) = default;
    ServerTickOffsetSource& operator=(const ServerTickOffsetSource&) = default;
    ~ServerTickOffsetSource() = default;
};
