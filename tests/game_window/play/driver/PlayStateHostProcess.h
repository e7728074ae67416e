#pragma once

#include "BrasswickPaths.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A UDP socket bound on that address to a port of the system's choice; returns the port, 0
// when there is none. While the socket stays open no other peer gets the port, and nothing
// answers on it.
inline uint16_t bindUdpPort(int& socket, in_addr_t host = INADDR_LOOPBACK) {
    socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (socket < 0) {
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(host);
    socklen_t length = sizeof address;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

// A UDP port on the loopback address that nobody uses at this moment (bound and let go again),
// for a server to listen on.
inline std::string freeLoopbackUdpPort() {
    int socket = -1;
    const uint16_t port = bindUdpPort(socket);
    if (socket >= 0) {
        ::close(socket);
    }
    return std::to_string(port);
}

// A host play state in a process of its own (play_state_host), talked to through its standard
// input and output: it prints "listening" once loaded and "created <body id>" after it made a
// creation for a joined player; closing its input makes it leave the game and end.
class HostProcess {
public:
    // `mode`: empty, or the host's mode ("full-disk").
    HostProcess(const std::filesystem::path& save, const std::string& port, const std::string& mode = "") {
        const std::string program = BRASSWICK_PLAY_STATE_HOST;
        int input[2];
        int output[2];
        if (::pipe(input) != 0 || ::pipe(output) != 0) {
            return;
        }
        pid = ::fork();
        if (pid == 0) {
            ::dup2(input[0], STDIN_FILENO);
            ::dup2(output[1], STDOUT_FILENO);
            ::close(input[1]);
            ::close(output[0]);
            ::execl(program.c_str(), program.c_str(), save.c_str(), port.c_str(),
                    mode.empty() ? static_cast<char*>(nullptr) : mode.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        toHost = input[1];
        fromHost = output[0];
    }
    ~HostProcess() {
        closeInput();
        if (pid > 0 && !exitCode) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (fromHost >= 0) {
            ::close(fromHost);
        }
    }

    // The next line the host printed, or nothing within the time.
    std::optional<std::string> line(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const size_t newline = buffered.find('\n');
            if (newline != std::string::npos) {
                std::string text = buffered.substr(0, newline);
                buffered.erase(0, newline + 1);
                return text;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd ready{fromHost, POLLIN, 0};
            if (::poll(&ready, 1, int(std::clamp<long>(left.count(), 0, 100))) > 0) {
                char chunk[256];
                const ssize_t got = ::read(fromHost, chunk, sizeof chunk);
                if (got <= 0) {
                    return std::nullopt;
                }
                buffered.append(chunk, size_t(got));
            } else if (left.count() <= 0) {
                return std::nullopt;
            }
        }
    }
    // The first line that starts with one of the words (the host's game messages come between),
    // or nothing within the time.
    std::optional<std::string> lineStartingWith(const std::vector<std::string>& words,
                                                std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            std::optional<std::string> text = line(std::max(left, std::chrono::milliseconds(0)));
            if (!text) {
                return std::nullopt;
            }
            for (const std::string& word : words) {
                if (text->rfind(word, 0) == 0) {
                    return text;
                }
            }
        }
    }

    void closeInput() {
        if (toHost >= 0) {
            ::close(toHost);
            toHost = -1;
        }
    }
    std::optional<int> waitForExit(std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return exitCode;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

private:
    pid_t pid = -1;
    int toHost = -1;
    int fromHost = -1;
    std::string buffered;
    std::optional<int> exitCode;
};
