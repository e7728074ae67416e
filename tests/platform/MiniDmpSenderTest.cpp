/*
 * Checks the crash reporter by crashing for real. Each crash happens in a forked child that
 * creates its own MiniDmpSender, so the test process survives and its signal handlers stay
 * untouched. The parent then reads two things: the child's wait status, which tells how it ended,
 * and the report file left in a folder that belongs to that test. The last test runs in the
 * parent, because it checks construction rules and the default folder without a crash.
 */
#include "platform/MiniDmpSender.h"
#include "support/FileText.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The process id keeps parallel runs apart, and leftovers are deleted so that reports can be
// counted. The folder itself is not created.
fs::path freshFolder(const std::string& name) {
    const fs::path folder =
        fs::temp_directory_path() / ("brasswick-crash-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(folder);
    return folder;
}

std::vector<fs::path> reports(const fs::path& folder) {
    std::vector<fs::path> found;
    // A folder that does not exist gives an empty list, so "no report" needs no special case.
    if (fs::is_directory(folder)) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename().string().starts_with("Brasswick-crash-")) {
                found.push_back(entry.path());
            }
        }
    }
    return found;
}

// Runs body in a child process and returns its wait status.
template <typename Body>
int inChild(Body body) {
    // The child ends with _exit, so it does not run the parent's exit handlers or go on with the
    // remaining tests. Status 0 means that the body returned, which diedOf treats as no crash.
    const pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// The child died of the signal, or (under a sanitizer, whose handler runs after ours) at least
// did not end normally.
bool diedOf(int status, int signal) {
    if (WIFSIGNALED(status)) {
        return WTERMSIG(status) == signal;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) != 0;
}

struct Crash {
    int signal;
    const char* name;
    void (*run)();
};

// The faults are raised, not made by undefined behaviour (a null write, a division by zero):
// the sanitizer build stops on undefined behaviour before any signal arrives.
const Crash crashes[] = {
    {SIGSEGV, "SIGSEGV", [] { ::raise(SIGSEGV); }}, {SIGABRT, "SIGABRT", [] { std::abort(); }},
    {SIGFPE, "SIGFPE", [] { ::raise(SIGFPE); }},    {SIGILL, "SIGILL", [] { __builtin_trap(); }},
    {SIGBUS, "SIGBUS", [] { ::raise(SIGBUS); }},
};

} // namespace

TEST(MiniDmpSender, FatalSignalsWriteAReportAndStillEndTheProcess) {
    for (const Crash& crash : crashes) {
        SCOPED_TRACE(crash.name);
        const fs::path folder = freshFolder(crash.name);
        const int status = inChild([&] {
            // Built inside the child, so that the handlers are installed in the process that
            // crashes.
            MiniDmpSender reporter("Brasswick", "Brasswick", "0.1.31", "", 4, folder);
            crash.run();
        });
        EXPECT_TRUE(diedOf(status, crash.signal)) << "status " << status;
        const std::vector<fs::path> found = reports(folder);
        // Has to be an ASSERT, since found[0] is read next.
        ASSERT_EQ(found.size(), 1u);
        const std::string report = fileText(found[0]);
        EXPECT_NE(
            report.find(std::string("Signal: ") + crash.name + " (" + std::to_string(crash.signal) + ")"),
            std::string::npos)
            << report;
        EXPECT_NE(report.find("Database: Brasswick\nApplication: Brasswick\nVersion: 0.1.31\nFlags: 4\n"),
                  std::string::npos)
            << report;
        EXPECT_EQ(report.find("Application identifier"), std::string::npos) << "none was given";
        const std::size_t trace = report.find("Backtrace:\n");
        ASSERT_NE(trace, std::string::npos) << report;
        // The search starts at the backtrace heading, so the program's name earlier in the report
        // does not count.
        EXPECT_NE(report.find("test_platform", trace), std::string::npos)
            << "frames of the crashing program\n"
            << report;
        fs::remove_all(folder);
    }
}

TEST(MiniDmpSender, StackOverflowIsReported) {
    const fs::path folder = freshFolder("overflow");
    const int status = inChild([&] {
        MiniDmpSender reporter("Brasswick", "Brasswick", "0.1.31", "", 4, folder);
        struct Deep {
            static int down(int n) {
                // The volatile array makes each call use over 4 KiB of stack, so 8 MiB last for
                // about 2000 calls. The addition after the recursive call keeps it from becoming a
                // plain loop.
                volatile char pad[4096];
                pad[0] = char(n);
                if (n > (1 << 30)) { // never: the stack ends long before
                    return pad[0];
                }
                return down(n + 1) + pad[0];
            }
        };
        Deep::down(0);
    });
    EXPECT_TRUE(diedOf(status, SIGSEGV)) << "status " << status;
    const std::vector<fs::path> found = reports(folder);
    ASSERT_EQ(found.size(), 1u);
    // With the normal stack used up, a handler can run only on an alternate one, so the report's
    // existence shows that one was set up.
    EXPECT_NE(fileText(found[0]).find("Signal: SIGSEGV"), std::string::npos);
    fs::remove_all(folder);
}

TEST(MiniDmpSender, EarlierHandlerRunsAfterTheReport) {
    const fs::path folder = freshFolder("chain");
    const int status = inChild([&] {
        struct sigaction own {};
        // Installed before the reporter, which therefore finds it as the earlier handler. Exit
        // code 42 can come only from here, and the report found below shows that the reporter ran
        // too.
        own.sa_handler = [](int) { ::_exit(42); };
        sigemptyset(&own.sa_mask);
        ::sigaction(SIGABRT, &own, nullptr);
        MiniDmpSender reporter("Brasswick", "Brasswick", "0.1.31", "APP-ID", 4, folder);
        std::abort();
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);
    const std::vector<fs::path> found = reports(folder);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(fileText(found[0]).find("Application identifier: APP-ID\n"), std::string::npos);
    fs::remove_all(folder);
}

TEST(MiniDmpSender, DestructorPutsTheHandlersBack) {
    const fs::path folder = freshFolder("uninstalled");
    const int status = inChild([&] {
        { MiniDmpSender reporter("Brasswick", "Brasswick", "0.1.31", "", 4, folder); }
        ::signal(SIGSEGV, SIG_DFL); // a sanitizer's own handler would otherwise take it
        ::raise(SIGSEGV);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);
    EXPECT_TRUE(reports(folder).empty());
    fs::remove_all(folder);
}

TEST(MiniDmpSender, OneReporterAtATimeWithAnAbsoluteFolder) {
    const fs::path folder = freshFolder("single");
    const fs::path old = fs::current_path();
    fs::create_directories(folder / "Bin");
    // The default folder is relative to the current one: from folder/Bin, "../Logs" is
    // folder/Logs.
    fs::current_path(folder / "Bin");
    {
        MiniDmpSender reporter("Brasswick", "Brasswick", "0.1.31", "", 4); // "../Logs"
        // canonical resolves symbolic links in the temporary path, which would otherwise make
        // equal folders compare unequal.
        EXPECT_EQ(reporter.logsFolder(), fs::canonical(folder) / "Logs");
        EXPECT_TRUE(fs::is_directory(folder / "Logs"));
        // The folder differs from the first reporter's, so the limit is one per process, not one
        // per folder.
        EXPECT_THROW(MiniDmpSender("Brasswick", "Brasswick", "0.1.31", "", 4, folder), std::logic_error);
    }
    // The first one is gone: a new one may be made.
    EXPECT_NO_THROW(MiniDmpSender("Brasswick", "Brasswick", "0.1.31", "", 4, folder));
    // The current folder belongs to the whole process: restore it before deleting the tree it lies
    // in.
    fs::current_path(old);
    fs::remove_all(folder);
}
