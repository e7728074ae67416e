#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

// One direction pair of the harness's control link between a test and a remote client
// process: requests are single text lines, answers are "ok <length>\n" or "error <length>\n"
// followed by that many bytes. Reads are bounded in size and in time. Test-only.
class ControlPipe {
public:
    // Longest request line and longest answer taken.
    static constexpr size_t MaxLine = 4u << 20;
    static constexpr size_t MaxAnswer = 64u << 20;

    struct Answer {
        bool ok = false;
        std::string payload;
    };

    ControlPipe(int readFd, int writeFd) : readFd(readFd), writeFd(writeFd) {}
    ControlPipe(const ControlPipe&) = delete;
    ControlPipe& operator=(const ControlPipe&) = delete;
    ~ControlPipe();

    // ---- the test's side ----
    bool sendRequest(const std::string& line);
    // The next answer; empty when none came within `limit` or the link broke.
    std::optional<Answer> readAnswer(std::chrono::milliseconds limit);

    // ---- the remote client's side ----
    // A whole request line when one is waiting (never blocks); `closed` is set when the test's
    // end has gone.
    std::optional<std::string> pollRequest(bool& closed);
    bool sendAnswer(bool ok, const std::string& payload);

private:
    bool writeAll(const char* data, size_t size);
    // Reads what is available into `buffer` within `limit`; false when the link broke.
    bool fill(std::chrono::milliseconds limit);

    int readFd = -1;
    int writeFd = -1;
    std::string buffer;
};
