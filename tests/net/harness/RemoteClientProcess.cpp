/*
 * Starts a client program as a child process and drives it over two pipes, one command and one
 * answer at a time. The query and action methods each put a command text through request() and
 * parse the answer, turning a failure into a default such as 0, -1 or an empty value. request()
 * counts answers that are still owed so that replies stay matched to their commands. Once the
 * child has been reaped, exited keeps its pid from being used again.
 */
#include "RemoteClientProcess.h"

#include "BrasswickPaths.h"
#include "HarnessText.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// A descriptor moved above the ones the child's link uses, closed on exec.
int moveHigh(int fd) {
    // Takes the lowest free descriptor from 10 up. Had a pipe end already been 3 or 4, setting up
    // the child's link could overwrite it: with fromChild[1] at 3, the first dup2 would replace it
    // before the second copied it.
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return high;
}

} // namespace

// A failure here is not thrown: control stays null, and request() then returns nothing for every
// command.
RemoteClientProcess::RemoteClientProcess(const RemoteClientOptions& options) : name(options.name) {
    // A player that has gone (it quit, or its host dropped it) must fail the request written to
    // it, not end the test's process with SIGPIPE before anything says which player it was.
    static const bool pipeSignalIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)pipeSignalIgnored;
    int toChild[2] = {-1, -1};
    int fromChild[2] = {-1, -1};
    // Close-on-exec keeps other children of the test from inheriting these ends; a stray copy
    // would hold the link open after this client or the test had let go.
    if (::pipe2(toChild, O_CLOEXEC) != 0) {
        return;
    }
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return;
    }
    for (int* fd : {&toChild[0], &toChild[1], &fromChild[0], &fromChild[1]}) {
        *fd = moveHigh(*fd);
    }

    std::vector<std::string> arguments = {BRASSWICK_HARNESS_CLIENT};
    for (const std::string& argument : options.toArguments()) {
        arguments.push_back(argument);
    }
    std::vector<char*> argv;
    // The pointers lead into the strings of arguments, so that vector must be complete first;
    // growing it afterwards would leave them dangling. The same holds for environment and envp
    // below.
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    // The process's environment (the test's folders), with the client's own Steam user.
    std::vector<std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        // The 19 characters include the equals sign, so only this exact name is left out. Were the
        // host's entry kept, the child would hold two and could read the host's id as its own.
        if (std::strncmp(*entry, "BRASSWICK_STEAM_ID=", 19) != 0) {
            environment.emplace_back(*entry);
        }
    }
    if (options.transport == HarnessTransport::Steam) {
        environment.push_back("BRASSWICK_STEAM_ID=" + std::to_string(options.steamId));
    }
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 lose the close-on-exec flag, so the child keeps 3 and 4 while the
    // high originals close when the program starts.
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 3);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 4);
    const int result = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The parent then closes its copies of the child's ends. With the writing end still open here,
    // reading answers would not see the end of the pipe when the child dies.
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (result != 0) {
        // After a failed spawn the value of pid is unspecified; -1 makes the pid <= 0 checks hold.
        pid = -1;
        ::close(toChild[1]);
        ::close(fromChild[0]);
        return;
    }
    control = std::make_unique<ControlPipe>(fromChild[0], toChild[1]);
}

RemoteClientProcess::~RemoteClientProcess() {
    // Asks the client to quit first and kills it only if that fails. If it did exit but with an
    // error code, exited is already set and kill() does nothing.
    if (pid > 0 && !exited && !quit()) {
        kill();
    }
}

bool RemoteClientProcess::isRunning() {
    if (pid <= 0 || exited) {
        return false;
    }
    int status = 0;
    // This also reaps the child and drops its exit status, so a later quit() returns false even
    // after a clean exit.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
        exited = true;
        return false;
    }
    return true;
}

std::optional<std::string> RemoteClientProcess::request(const std::string& command) {
    if (!control || exited) {
        return std::nullopt;
    }
    // A slow client (a large world, a sanitizer build) may answer after the limit: the late
    // answers go first.
    for (; owedAnswers > 0; --owedAnswers) {
        // The count goes down only after a late answer has been read and dropped, so another
        // timeout leaves it unchanged and sends nothing new. Without this, a "frames" sent after a
        // timed-out "state" would get the state as its answer.
        if (!control->readAnswer(AnswerLimit)) {
            return std::nullopt;
        }
    }
    if (!control->sendRequest(command)) {
        return std::nullopt;
    }
    std::optional<ControlPipe::Answer> answer = control->readAnswer(AnswerLimit);
    if (!answer) {
        ++owedAnswers;
        return std::nullopt;
    }
    // A refusal looks the same to the caller as a lost link or a timeout, and its text is dropped.
    if (!answer->ok) {
        return std::nullopt;
    }
    return std::move(answer->payload);
}

// -1 stands for no answer.
int32_t RemoteClientProcess::state() {
    const std::optional<std::string> answer = request("state");
    return answer ? std::atoi(answer->c_str()) : -1;
}

uint64_t RemoteClientProcess::ownId() {
    const std::optional<std::string> answer = request("id");
    return answer ? std::strtoull(answer->c_str(), nullptr, 10) : 0;
}

uint64_t RemoteClientProcess::frameCount() {
    const std::optional<std::string> answer = request("frames");
    return answer ? std::strtoull(answer->c_str(), nullptr, 10) : 0;
}

std::string RemoteClientProcess::terrainDigest() {
    return request("terrain").value_or(std::string());
}

std::string RemoteClientProcess::world() {
    return request("world").value_or("<no answer>");
}

std::string RemoteClientProcess::explainCharacter(int32_t id) {
    return request("character-report " + std::to_string(id)).value_or("<no answer>\n");
}

std::string RemoteClientProcess::explainBody(int32_t id) {
    return request("body " + std::to_string(id)).value_or("<no answer>\n");
}

std::vector<RecordingGui::Line> RemoteClientProcess::chat() {
    std::vector<RecordingGui::Line> lines;
    const std::optional<std::string> answer = request("chat");
    if (!answer) {
        return lines;
    }
    std::istringstream in(*answer);
    std::string line;
    while (std::getline(in, line)) {
        const size_t first = line.find('\t');
        // Fields are split before they are unescaped, because an unescaped text may itself contain
        // tabs. A line with fewer than two tabs is skipped.
        const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        lines.push_back({harnesstext::unescape(line.substr(0, first)),
                         harnesstext::unescape(line.substr(first + 1, second - first - 1)),
                         harnesstext::unescape(line.substr(second + 1))});
    }
    return lines;
}

uint64_t RemoteClientProcess::receivedCount(uint8_t messageId) {
    const std::optional<std::string> answer = request("received " + std::to_string(messageId));
    return answer ? std::strtoull(answer->c_str(), nullptr, 10) : 0;
}

uint64_t RemoteClientProcess::receivedBytes(uint8_t messageId) {
    const std::optional<std::string> answer = request("bytes " + std::to_string(messageId));
    return answer ? std::strtoull(answer->c_str(), nullptr, 10) : 0;
}

uint64_t RemoteClientProcess::receivedBytes() {
    const std::optional<std::string> answer = request("bytes");
    return answer ? std::strtoull(answer->c_str(), nullptr, 10) : 0;
}

uint64_t RemoteClientProcess::sentBytes(uint8_t messageId) {
    const std::optional<std::string> answer = request("sent " + std::to_string(messageId));
    return answer ? std::strtoull(answer->c_str(), nullptr, 10) : 0;
}

// The answer is one flat list whose halves are the two vectors: "1 2 3 4" gives {1, 2} and {3, 4}.
// An odd count cannot be halved and gives nothing.
std::optional<RemoteClientProcess::KindBytes> RemoteClientProcess::kindBytes() {
    const std::optional<std::string> answer = request("kindbytes");
    if (!answer) {
        return std::nullopt;
    }
    std::istringstream in(*answer);
    std::vector<uint64_t> values;
    uint64_t value = 0;
    while (in >> value) {
        values.push_back(value);
    }
    if (values.size() % 2 != 0) {
        return std::nullopt;
    }
    const auto half = std::ptrdiff_t(values.size() / 2);
    return KindBytes{std::vector<uint64_t>(values.begin(), values.begin() + half),
                     std::vector<uint64_t>(values.begin() + half, values.end())};
}

std::vector<uint64_t> RemoteClientProcess::receiverCounts() {
    std::vector<uint64_t> counts;
    const std::optional<std::string> answer = request("receiver");
    if (answer) {
        std::istringstream in(*answer);
        uint64_t value = 0;
        while (in >> value) {
            counts.push_back(value);
        }
    }
    return counts;
}

// Escaping keeps a line end in the text from ending the request early.
bool RemoteClientProcess::say(const std::string& text) {
    return request("say " + harnesstext::escape(text)).has_value();
}

bool RemoteClientProcess::sendRaw(const std::vector<uint8_t>& bytes, bool reliable, int32_t channel) {
    const std::optional<std::string> answer =
        request("raw " + std::to_string(reliable ? 1 : 0) + " " + std::to_string(channel) + " " +
                harnesstext::toHex(bytes));
    // Needs both an accepted request and the answer "1"; any other answer counts as not sent.
    return answer && *answer == "1";
}

// The packets are written once into a single request, whatever the value of times, so the whole
// loop costs one round trip. No answer gives 0.
uint64_t RemoteClientProcess::sendRawLoop(const std::vector<std::vector<uint8_t>>& packets, int times,
                                          bool reliable, int32_t channel) {
    std::string command = "rawloop " + std::to_string(times) + " " + std::to_string(reliable ? 1 : 0) + " " +
                          std::to_string(channel);
    for (const std::vector<uint8_t>& bytes : packets) {
        command += " " + harnesstext::toHex(bytes);
    }
    const std::optional<std::string> answer = request(command);
    return answer && !answer->empty() ? std::stoull(*answer) : 0;
}

namespace {

// Nine significant digits bring a float back to exactly the same value; 0.1f is written as
// 0.100000001.
std::string exact(float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", double(value));
    return text;
}

} // namespace

bool RemoteClientProcess::holdMove(const Vec3f& direction) {
    return request("walk " + exact(direction.x) + " " + exact(direction.y) + " " + exact(direction.z))
        .has_value();
}

bool RemoteClientProcess::look(float yaw, float pitch) {
    return request("look " + exact(yaw) + " " + exact(pitch)).has_value();
}

std::optional<HarnessCharacter> RemoteClientProcess::character(uint64_t owner) {
    const std::optional<std::string> answer = request("character " + std::to_string(owner));
    return answer ? HarnessCharacter::fromText(*answer) : std::nullopt;
}

bool RemoteClientProcess::disconnect() {
    return request("disconnect").has_value();
}

bool RemoteClientProcess::waitForExit(std::chrono::milliseconds limit, int& status) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, for instance because it was reaped
        // before. That counts as exited but returns false, since status was not filled in.
        if (done == pid || (done < 0 && errno == ECHILD)) {
            exited = true;
            return done == pid;
        }
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool RemoteClientProcess::quit() {
    if (pid <= 0 || exited) {
        return false;
    }
    // The answer is ignored, as the exit code decides: only a normal exit with 0 is a success, so
    // a client that ended with 3 after a failed start gives false.
    request("quit");
    int status = 0;
    return waitForExit(std::chrono::milliseconds(10000), status) && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

void RemoteClientProcess::kill() {
    if (pid <= 0 || exited) {
        return;
    }
    ::kill(pid, SIGKILL);
    // Waiting after the signal reaps the child, which would otherwise stay behind as a zombie.
    int status = 0;
    waitForExit(std::chrono::milliseconds(10000), status);
}
