/*
 * Exchanges request lines and length-prefixed answers over two descriptors, which the object owns
 * and closes. Both readers first look for a complete message in the shared buffer and call fill
 * only when there is none, so surplus bytes wait for the next call. Answers carry no id and match
 * requests by order alone.
 */
#include "ControlPipe.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

ControlPipe::~ControlPipe() {
    if (readFd >= 0) {
        ::close(readFd);
    }
    if (writeFd >= 0) {
        ::close(writeFd);
    }
}

bool ControlPipe::writeAll(const char* data, size_t size) {
    while (size > 0) {
        // A write may take only part of the data: if 4 of 10 bytes go out, the loop continues with
        // the other 6. An interrupted call is simply repeated.
        const ssize_t written = ::write(writeFd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

// True means the link still stands, not that bytes arrived: a timeout or an interruption also
// returns true, with the buffer unchanged.
bool ControlPipe::fill(std::chrono::milliseconds limit) {
    pollfd waiting{readFd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, int(limit.count()));
    if (ready < 0) {
        return errno == EINTR;
    }
    if (ready == 0) {
        return true;
    }
    char chunk[65536];
    const ssize_t got = ::read(readFd, chunk, sizeof(chunk));
    if (got < 0) {
        return errno == EINTR || errno == EAGAIN;
    }
    if (got == 0) {
        return false;
    }
    buffer.append(chunk, size_t(got));
    return true;
}

bool ControlPipe::sendRequest(const std::string& line) {
    std::string out = line;
    // The newline ends the request, so a line containing one would arrive as two requests.
    out += '\n';
    return writeAll(out.data(), out.size());
}

std::optional<ControlPipe::Answer> ControlPipe::readAnswer(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const size_t lineEnd = buffer.find('\n');
        if (lineEnd != std::string::npos) {
            const std::string header = buffer.substr(0, lineEnd);
            const size_t space = header.find(' ');
            if (space == std::string::npos) {
                return std::nullopt;
            }
            const std::string status = header.substr(0, space);
            char* after = nullptr;
            const unsigned long long length = std::strtoull(header.c_str() + space + 1, &after, 10);
            if ((status != "ok" && status != "error") || length > MaxAnswer) {
                return std::nullopt;
            }
            // For "ok 5\nhello" the newline is at 4 and the length is 5, so the payload starts at
            // 5 and 10 bytes are erased. Until the whole payload is there, the header stays
            // buffered and is parsed again.
            if (buffer.size() - lineEnd - 1 >= length) {
                Answer answer{status == "ok", buffer.substr(lineEnd + 1, size_t(length))};
                buffer.erase(0, lineEnd + 1 + size_t(length));
                return answer;
            }
        } else if (buffer.size() > 64) {
            return std::nullopt;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) {
            return std::nullopt;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        // Under a millisecond left would round down to 0 and make poll return at once, spinning
        // until the deadline.
        if (!fill(std::max(left, std::chrono::milliseconds(1)))) {
            return std::nullopt;
        }
    }
}

std::optional<std::string> ControlPipe::pollRequest(bool& closed) {
    closed = false;
    for (;;) {
        const size_t lineEnd = buffer.find('\n');
        if (lineEnd != std::string::npos) {
            std::string line = buffer.substr(0, lineEnd);
            buffer.erase(0, lineEnd + 1);
            return line;
        }
        if (buffer.size() > MaxLine) {
            closed = true;
            return std::nullopt;
        }
        const size_t before = buffer.size();
        // Reached only when no full line is buffered, so requests received before the link closed
        // are still delivered first.
        if (!fill(std::chrono::milliseconds(0))) {
            closed = true;
            return std::nullopt;
        }
        // An unchanged size means that nothing was waiting.
        if (buffer.size() == before) {
            return std::nullopt;
        }
    }
}

bool ControlPipe::sendAnswer(bool ok, const std::string& payload) {
    const std::string header = std::string(ok ? "ok " : "error ") + std::to_string(payload.size()) + "\n";
    return writeAll(header.data(), header.size()) && writeAll(payload.data(), payload.size());
}
