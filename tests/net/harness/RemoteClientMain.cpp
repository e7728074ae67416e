// A remote player's game for the multiplayer harness: started by the test with its options on
// the command line and its control link on descriptors 3 (requests) and 4 (answers). It runs
// frames until told to quit, until the test's end of the link goes, or until its time is up.

#include "ControlPipe.h"
#include "RemoteClientSession.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A process that nobody stops ends on its own after this long (a long soak run by hand,
// BRASSWICK_SOAK_MINUTES, adds its own length).
constexpr auto Lifetime = std::chrono::minutes(10);
constexpr float FrameSeconds = 0.02f;

std::chrono::minutes lifetime() {
    const char* soak = std::getenv("BRASSWICK_SOAK_MINUTES");
    const long minutes = soak != nullptr ? std::strtol(soak, nullptr, 10) : 0;
    return Lifetime + std::chrono::minutes(std::clamp(minutes, 0L, 24L * 60L));
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::optional<RemoteClientOptions> options = RemoteClientOptions::fromArguments(arguments);
    if (!options) {
        return 2;
    }
    ControlPipe control(3, 4);
    int code = 0;
    {
        RemoteClientSession session(*options);
        if (!session.start()) {
            control.sendAnswer(false, "start failed");
            return 3;
        }
        const auto end = std::chrono::steady_clock::now() + lifetime();
        while (!session.quitRequested()) {
            if (std::chrono::steady_clock::now() > end) {
                code = 4;
                break;
            }
            session.frame(FrameSeconds);
            bool closed = false;
            while (std::optional<std::string> line = control.pollRequest(closed)) {
                std::string answer;
                const bool ok = session.handle(*line, answer);
                control.sendAnswer(ok, answer);
                if (session.quitRequested()) {
                    break;
                }
            }
            if (closed) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return code;
}
