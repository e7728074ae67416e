#pragma once

// An X server of the test's own: Xvfb picks a free display number and writes it to a pipe once
// it takes connections; DISPLAY names it for the code under test, the programs the test starts
// and the X tools it runs (xdotool, import, xrandr), so that the keyboard focus, the pointer and
// the screen modes belong to that test alone. The server ends with the object, and with the test
// process should that die first.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

class XvfbDisplay {
public:
    // Starts the server (a screen of `screen`: width x height x depth, 1280 x 1024 of 24-bit
    // colour unless asked otherwise); `error()` tells why when it did not come up within
    // `limit`.
    explicit XvfbDisplay(std::chrono::seconds limit = std::chrono::seconds(30),
                         const std::string& screen = "1280x1024x24") {
        if (const char* old = std::getenv("DISPLAY")) {
            before = old;
        }
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            failure = "no pipe for Xvfb";
            return;
        }
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid == 0) {
            // The server goes when the test process goes, whatever ends it.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) {
                ::_exit(126);
            }
            ::dup2(fds[1], 3); // dup2 clears close-on-exec on the copy
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                     "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid < 0) {
            ::close(fds[0]);
            failure = "Xvfb could not be started";
            return;
        }
        const std::optional<std::string> number = readNumber(fds[0], limit);
        ::close(fds[0]);
        if (!number) {
            failure = "Xvfb did not report a display within " + std::to_string(limit.count()) +
                      " s (is the package xvfb installed?)";
            stop();
            return;
        }
        displayName = ":" + *number;
        ::setenv("DISPLAY", displayName.c_str(), 1);
    }

    ~XvfbDisplay() {
        stop();
        if (before) {
            ::setenv("DISPLAY", before->c_str(), 1);
        } else {
            ::unsetenv("DISPLAY");
        }
    }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":N", empty when the server did not come up.
    const std::string& name() const { return displayName; }
    const std::string& error() const { return failure; }

private:
    // The display number the server writes (digits and a newline), once it takes connections.
    static std::optional<std::string> readNumber(int fd, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string text;
        while (text.size() < 16) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            pollfd waiting{fd, POLLIN, 0};
            const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0) {
                return std::nullopt;
            }
            char c = 0;
            const ssize_t got = ::read(fd, &c, 1);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return std::nullopt; // the server ended without a display
            }
            if (c == '\n') {
                return text.empty() ? std::nullopt : std::optional<std::string>(text);
            }
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            text += c;
        }
        return std::nullopt;
    }

    // Asks the server to end, then makes it.
    void stop() {
        if (pid <= 0) {
            return;
        }
        ::kill(pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid = -1;
    }

    pid_t pid = -1;
    std::string displayName;
    std::string failure;
    std::optional<std::string> before;
};
