#pragma once

#include <csignal>
#include <filesystem>
#include <string>

// Our crash reporter: while an object exists, the fatal signals SIGSEGV, SIGABRT, SIGFPE,
// SIGILL and SIGBUS write a report into the logs folder, named
// "<application>-crash-<unix time>-<pid>.txt", with the signal, the fault address, the
// construction arguments, a backtrace of the crashing thread and the memory map (which turns
// the addresses into files and offsets for addr2line). The handler then puts back the handler
// that was there before and raises the signal again, so the process still dies of it (or the
// earlier handler runs). The handler only uses async-signal-safe calls (open, read, write,
// close, backtrace_symbols_fd). On the thread that made the reporter it runs on a stack of its
// own, so a stack overflow there is reported too.
//
// One reporter at a time: constructing a second one while one exists throws
// std::logic_error. The destructor puts the earlier handlers back.
class MiniDmpSender {
public:
    // database, application and version name the program in the report; appIdentifier is
    // written when not empty; flags are written as given. The logs folder is made absolute
    // here (a later change of the working folder does not move the reports) and created when
    // missing.
    MiniDmpSender(const std::string& database, const std::string& application, const std::string& version,
                  const std::string& appIdentifier, unsigned flags,
                  const std::filesystem::path& logsFolder = std::filesystem::path("..") / "Logs");
    ~MiniDmpSender();

    MiniDmpSender(const MiniDmpSender&) = delete;
    MiniDmpSender& operator=(const MiniDmpSender&) = delete;

    const std::filesystem::path& logsFolder() const { return folder; }

    // The signals handled, in report order.
    static constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS};

private:
    std::filesystem::path folder;
};
