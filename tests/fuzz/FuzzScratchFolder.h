#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

// A folder of this process for the files a fuzz target writes, removed at exit. scripts/fuzz.sh
// names a scratch folder in BRASSWICK_FUZZ_SCRATCH (the fuzzer may end without running exit
// handlers); otherwise it is in memory where the system offers it, as the loaders' saves flush
// every file to its disk.
class FuzzScratchFolder {
public:
    explicit FuzzScratchFolder(const std::string& prefix) {
        const char* scratch = std::getenv("BRASSWICK_FUZZ_SCRATCH");
        const std::filesystem::path memory("/dev/shm");
        const std::filesystem::path base =
            scratch != nullptr && *scratch != '\0'     ? std::filesystem::path(scratch)
            : access(memory.c_str(), W_OK | X_OK) == 0 ? memory
                                                       : std::filesystem::temp_directory_path();
        path = base / (prefix + std::to_string(getpid()));
        std::filesystem::create_directories(path);
    }
    ~FuzzScratchFolder() {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    FuzzScratchFolder(const FuzzScratchFolder&) = delete;
    FuzzScratchFolder& operator=(const FuzzScratchFolder&) = delete;

    std::filesystem::path path;
};
