#pragma once

#include "ControlPipe.h"
#include "HarnessCharacter.h"
#include "RemoteClientOptions.h"
#include "net/RecordingGui.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// The test's handle on one remote client process of the harness (the net_harness_client
// program running a RemoteClientSession): started with the options, driven and questioned
// over its control link. Every question is answered between two of the client's frames, so
// each answer is one consistent snapshot. Test-only.
class RemoteClientProcess {
public:
    static constexpr std::chrono::milliseconds AnswerLimit{10000};

    // Starts the process; isRunning() tells whether that worked.
    explicit RemoteClientProcess(const RemoteClientOptions& options);
    // Lets the process quit (orderly disconnect) when it still runs, else ends it.
    ~RemoteClientProcess();
    RemoteClientProcess(const RemoteClientProcess&) = delete;
    RemoteClientProcess& operator=(const RemoteClientProcess&) = delete;

    bool isRunning();
    const std::string& getName() const { return name; }

    // One command; the answer's payload, or empty when the command failed or no answer came.
    std::optional<std::string> request(const std::string& command);

    // -1 when unknown.
    int32_t state();
    uint64_t ownId();
    // Frames the client has run so far.
    uint64_t frameCount();
    // The client's world, as repltest::describe writes it.
    std::string world();
    // What the client's body of that id is about, as BodyReport::explain writes it.
    std::string explainBody(int32_t id);
    // What the client's character of that id is about, as BodyReport::explainCharacter writes it.
    std::string explainCharacter(int32_t id);
    // The digest (16 hex digits) of the terrain the client builds from the world description it
    // received, as the game builds it; empty before the description came.
    std::string terrainDigest();
    std::vector<RecordingGui::Line> chat();
    uint64_t receivedCount(uint8_t messageId);
    // Bytes of the packets of that id the client received, or of all packets.
    uint64_t receivedBytes(uint8_t messageId);
    uint64_t receivedBytes();
    // Bytes of the messages of that id the client sent.
    uint64_t sentBytes(uint8_t messageId);
    // Bytes of the object blocks and of the state blocks the client's replication read, by
    // object kind (NetObjKind...); empty when the client has no replication.
    struct KindBytes {
        std::vector<uint64_t> blocks;
        std::vector<uint64_t> states;
    };
    std::optional<KindBytes> kindBytes();
    // blocks applied, blocks skipped, messages cut short, states applied, states skipped.
    std::vector<uint64_t> receiverCounts();
    // A typed chat line, sent in the client's next synchronise phase.
    bool say(const std::string& text);
    // The player holds movement keys: its character's input takes this direction (zero: keys
    // released) and goes to the server as the game sends it.
    bool holdMove(const Vec3f& direction);
    // The player looks this way: its view angles go to the server as the game sends them.
    bool look(float yaw, float pitch);
    // The character of that owner as this client holds it; empty when it holds none.
    std::optional<HarnessCharacter> character(uint64_t owner);
    // Raw bytes to the server, past the session (a hostile or broken client).
    bool sendRaw(const std::vector<uint8_t>& bytes, bool reliable, int32_t channel);
    // The packets in turn, `times` rounds (at most 100000), sent between two of the client's
    // frames, as a client sending them in a loop would; answers how many the transport took.
    uint64_t sendRawLoop(const std::vector<std::vector<uint8_t>>& packets, int times, bool reliable,
                         int32_t channel);
    // Orderly disconnect, the process keeps running.
    bool disconnect();
    // Orderly end: disconnect, shutdown, exit. True when the process ended with status 0.
    bool quit();
    // The process dies at once without a word to the server (SIGKILL): a lost connection.
    void kill();

private:
    bool waitForExit(std::chrono::milliseconds limit, int& status);

    std::string name;
    pid_t pid = -1;
    std::unique_ptr<ControlPipe> control;
    bool exited = false;
    // Answers still owed to requests that timed out: they are read and dropped before the next
    // request, so that every request gets its own answer and never an earlier one's.
    int owedAnswers = 0;
};
