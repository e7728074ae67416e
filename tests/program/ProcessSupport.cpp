/*
 * Runs a program as a child process with its output sent to two files, then collects its exit
 * status by polling. ProgramProcess carries the state between the calls: its pid is positive while
 * the child is still to be reaped and -1 before the start and after the reaping. Both waiting
 * functions test it first, so no child is waited for twice.
 */
#include "ProcessSupport.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

ProgramProcess startProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                            const std::filesystem::path& workingFolder,
                            const std::map<std::string, std::string>& env,
                            const std::filesystem::path& outputFolder) {
    ProgramProcess process;
    process.stdoutFile = outputFolder / "stdout.txt";
    process.stderrFile = outputFolder / "stderr.txt";
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    process.pid = fork();
    if (process.pid == 0) {
        if (chdir(workingFolder.c_str()) != 0) {
            // _exit leaves without flushing the stdio buffers or running the exit handlers copied
            // from the parent by fork.
            _exit(126);
        }
        for (const auto& [name, value] : env) {
            if (value.empty()) {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        const int out = open(process.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(process.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        std::vector<char*> args;
        for (std::string& arg : argv) {
            args.push_back(arg.data());
        }
        // execv finds the end of the argument list by this null pointer.
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv failed, as a successful call never returns.
        _exit(127);
    }
    return process;
}

std::optional<int> waitForExit(ProgramProcess& process, std::chrono::seconds timeout) {
    if (process.pid <= 0) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t done = waitpid(process.pid, &status, WNOHANG);
        if (done == process.pid) {
            // The system may give a reaped pid to another process, so it must not be waited for or
            // killed again.
            process.pid = -1;
            if (WIFEXITED(status)) {
                return WEXITSTATUS(status);
            }
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(process.pid, SIGKILL);
    // SIGKILL cannot be caught, so this blocking wait ends soon and leaves no zombie.
    waitpid(process.pid, &status, 0);
    process.pid = -1;
    return std::nullopt;
}

bool hasEnded(ProgramProcess& process, std::optional<int>& status) {
    if (process.pid <= 0) {
        return false;
    }
    int raw = 0;
    // waitpid gives 0 while the child runs. The call that reaps it returns true; later calls
    // return false, because the pid is then -1.
    if (waitpid(process.pid, &raw, WNOHANG) != process.pid) {
        return false;
    }
    process.pid = -1;
    status = WIFEXITED(raw) ? std::optional<int>(WEXITSTATUS(raw)) : std::nullopt;
    return true;
}

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string commandOutput(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    std::array<char, 4096> buffer{};
    size_t read = 0;
    while ((read = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        // Appending by count keeps null bytes in the output.
        output.append(buffer.data(), read);
    }
    pclose(pipe);
    return output;
}
