#pragma once

// Starting the built program as a child process and reading what it wrote.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

struct ProgramProcess {
    pid_t pid = -1;
    std::filesystem::path stdoutFile;
    std::filesystem::path stderrFile;
};

// Starts program with the arguments in the working folder, with the environment changed by
// env (an empty value removes the variable); its standard output and error go to files in
// outputFolder.
ProgramProcess startProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                            const std::filesystem::path& workingFolder,
                            const std::map<std::string, std::string>& env,
                            const std::filesystem::path& outputFolder);

// Waits for the process to end; its exit status, or none when it did not end in time (it is
// killed then) or died of a signal.
std::optional<int> waitForExit(ProgramProcess& process, std::chrono::seconds timeout);

// Whether the process has ended, without waiting; `status` then holds its exit status (none
// when a signal ended it).
bool hasEnded(ProgramProcess& process, std::optional<int>& status);

// The whole text of a file (empty when missing).
std::string fileText(const std::filesystem::path& file);

// Runs a shell command and returns its standard output.
std::string commandOutput(const std::string& command);
