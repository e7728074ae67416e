// A remote player's game for the multiplayer harness: started by the test with its options on
// the command line and its control link on descriptors 3 (requests) and 4 (answers). It runs
// frames until told to quit, until the test's end of the link goes, or until no request has come
// for a long while.

#include "ControlPipe.h"
#include "RemoteClientSession.h"

#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A process that its test no longer talks to ends on its own after this long without a
// request. A long soak on a loaded machine runs its game time slower than the clock: the limit
// counts from the last request, not from the start.
constexpr auto IdleLifetime = std::chrono::minutes(10);
constexpr float FrameSeconds = 0.02f;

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
        auto end = std::chrono::steady_clock::now() + IdleLifetime;
        while (!session.quitRequested()) {
            if (std::chrono::steady_clock::now() > end) {
                code = 4;
                break;
            }
            session.frame(FrameSeconds);
            bool closed = false;
            while (std::optional<std::string> line = control.pollRequest(closed)) {
                end = std::chrono::steady_clock::now() + IdleLifetime;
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
