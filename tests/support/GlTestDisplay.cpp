#include "support/GlTestDisplay.h"

#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr size_t reportedLogLines = 40;

std::unique_ptr<XvfbDisplay>& display() {
    static std::unique_ptr<XvfbDisplay> server;
    return server;
}

fs::path& logsFolder() {
    static fs::path folder;
    return folder;
}

// The newest file of the folder whose name starts with prefix and ends with extension, if there
// is one.
fs::path newestFile(const fs::path& folder, const std::string& prefix, const std::string& extension) {
    fs::path newest;
    fs::file_time_type newestTime{};
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) != 0 || it->path().extension() != extension) {
            continue;
        }
        std::error_code timeError;
        const fs::file_time_type time = fs::last_write_time(it->path(), timeError);
        if (!timeError && (newest.empty() || time > newestTime)) {
            newest = it->path();
            newestTime = time;
        }
    }
    return newest;
}

// What a crash report says of the crash: its lines up to the memory map.
std::string crashReport(const fs::path& file) {
    std::ifstream in(file);
    std::string text;
    size_t lines = 0;
    for (std::string line; std::getline(in, line) && line != "Memory map:" && lines < 200; ++lines) {
        text += line + "\n";
    }
    return text;
}

std::string lastLines(const fs::path& file, size_t count) {
    std::ifstream in(file);
    std::deque<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
        if (lines.size() > count) {
            lines.pop_front();
        }
    }
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

class PrivateDisplay : public ::testing::Environment {
public:
    void SetUp() override {
        // Mesa's software renderer draws in the drawing thread itself (0), not in threads of its
        // own. With threads, the drawing thread frees a frame's fence once it reads the fence's
        // count complete, without the fence's lock, while the renderer's thread that completed it
        // may still hold the lock and signal: a loaded machine's program corrupts its heap now and
        // then (one start to the menu in about a thousand, at its first frames: a crash in the
        // driver's calloc or a SIGSEGV; none in 1,411 starts with 2 or the default threads, six at
        // a time at a load of 30 to 100, nor in 752 with 0). ThreadSanitizer sees 0.3 to 0.6 fences
        // freed so a frame with 1, 2 or the default threads alike, as many with a glFinish before
        // each swap, and none with 0: no count of threads and no wait of the program's closes it,
        // and a test run starts the program hundreds of times. Drawing in the drawing thread also
        // costs the least processor time (a quarter less than two threads, which cost a fifth less
        // than one per processor), but fewer frames: at 640 x 360 on 15 cores at a load of 30, the
        // menu drew 8 to 10 frames a second with 0 threads, 13 to 17 with 2, 14 to 39 with the
        // default (one a processor), a hosted world 6 to 7, 10 to 11 and 9 to 13. The window tests
        // wait on what the game did, so they only take longer for it. A value set by the caller is
        // kept.
        ::setenv("LP_NUM_THREADS", "0", 0);
        display() = std::make_unique<XvfbDisplay>();
        ASSERT_TRUE(display()->error().empty()) << display()->error();
    }
    void TearDown() override { display().reset(); }
};

// The programs of a case find each other's Steam stand-in through "<steam id>.peer" files in
// $XDG_RUNTIME_DIR. Cases running side by side host under the same ids, so each test process
// gets a runtime folder of its own: a guest can only reach the host of its own case.
class PrivateRuntimeFolder : public ::testing::Environment {
public:
    void SetUp() override {
        const char* before = std::getenv("XDG_RUNTIME_DIR");
        saved = before ? std::optional<std::string>(before) : std::nullopt;
        folder = fs::temp_directory_path() / ("brasswick-gl-runtime-" + std::to_string(::getpid()));
        std::error_code error;
        fs::remove_all(folder, error);
        ASSERT_TRUE(fs::create_directory(folder, error)) << folder << ": " << error.message();
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
    void TearDown() override {
        if (saved) {
            ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        std::error_code error;
        fs::remove_all(folder, error);
    }

private:
    fs::path folder;
    std::optional<std::string> saved;
};

class FailureReport : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo& info) override {
        if (info.result() != nullptr && info.result()->Failed()) {
            std::printf("%s", glFailureReport().c_str());
            std::fflush(stdout);
        }
        logsFolder().clear();
    }
};

[[maybe_unused]] const bool registered = [] {
    ::testing::AddGlobalTestEnvironment(new PrivateDisplay);
    ::testing::AddGlobalTestEnvironment(new PrivateRuntimeFolder);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FailureReport);
    return true;
}();

} // namespace

std::string glTestDisplay() {
    return display() ? display()->name() : std::string();
}

void reportGameLogsOnFailure(const fs::path& folder) {
    logsFolder() = folder;
}

std::string glFailureReport() {
    std::string text = "X display: " + (display() ? display()->name() : std::string("none")) + "\n";
    if (logsFolder().empty()) {
        return text;
    }
    text += "Game logs: " + logsFolder().string() + "\n";
    // A crash's report is written beside the game log; its backtrace says where the program died.
    const fs::path crash = newestFile(logsFolder(), "Brasswick-crash-", ".txt");
    if (!crash.empty()) {
        text += "Crash report " + crash.filename().string() + ":\n" + crashReport(crash);
    }
    const fs::path log = newestFile(logsFolder(), "game-", ".log");
    if (log.empty()) {
        return text + "(no game log there)\n";
    }
    return text + "Last lines of " + log.filename().string() + ":\n" + lastLines(log, reportedLogLines);
}
