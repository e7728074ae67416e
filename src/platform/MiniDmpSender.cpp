#include "platform/MiniDmpSender.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr int kSignalCount = sizeof(MiniDmpSender::kSignals) / sizeof(MiniDmpSender::kSignals[0]);

// Everything the handler needs, prepared at construction: the handler itself must not
// allocate or format with the C library.
struct ReporterState {
    bool installed = false;
    char folder[4096] = {};
    char header[4096] = {}; // the fixed lines about the program
    char application[128] = {};
    struct sigaction previous[kSignalCount] = {};
    stack_t previousStack = {};
    void* stack = nullptr;
    std::size_t stackSize = 0;
};

ReporterState state;
volatile sig_atomic_t handling = 0;

void copyText(char* out, std::size_t capacity, const std::string& text) {
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Async-signal-safe text building on a fixed buffer.
struct Line {
    char text[512];
    std::size_t length = 0;

    Line& add(const char* s) {
        while (*s != '\0' && length + 1 < sizeof(text)) {
            text[length++] = *s++;
        }
        text[length] = '\0';
        return *this;
    }
    Line& number(std::uint64_t value, unsigned base = 10) {
        char digits[32];
        int n = 0;
        do {
            const unsigned d = unsigned(value % base);
            digits[n++] = char(d < 10 ? '0' + d : 'a' + d - 10);
            value /= base;
        } while (value != 0 && n < 32);
        while (n > 0 && length + 1 < sizeof(text)) {
            text[length++] = digits[--n];
        }
        text[length] = '\0';
        return *this;
    }
    Line& signedNumber(std::int64_t value) {
        if (value < 0) {
            add("-");
            return number(std::uint64_t(0) - std::uint64_t(value));
        }
        return number(std::uint64_t(value));
    }
};

void writeText(int fd, const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        text += n;
        length -= std::size_t(n);
    }
}

void writeText(int fd, const char* text) {
    writeText(fd, text, std::strlen(text));
}

const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGABRT:
        return "SIGABRT";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGBUS:
        return "SIGBUS";
    default:
        return "signal";
    }
}

int signalIndex(int signal) {
    for (int i = 0; i < kSignalCount; ++i) {
        if (MiniDmpSender::kSignals[i] == signal) {
            return i;
        }
    }
    return -1;
}

void restorePrevious(int signal) {
    const int index = signalIndex(signal);
    if (index >= 0) {
        ::sigaction(signal, &state.previous[index], nullptr);
    } else {
        ::signal(signal, SIG_DFL);
    }
}

void onFatalSignal(int signal, siginfo_t* info, void*) {
    const int errnoBefore = errno;
    if (handling != 0) {
        // A fault inside the handler: give up on the report.
        restorePrevious(signal);
        ::raise(signal);
        return;
    }
    handling = 1;

    const auto now = static_cast<std::uint64_t>(::time(nullptr));
    Line path;
    path.add(state.folder)
        .add("/")
        .add(state.application)
        .add("-crash-")
        .number(now)
        .add("-")
        .number(std::uint64_t(::getpid()))
        .add(".txt");
    const int fd = ::open(path.text, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        writeText(fd, state.header);
        Line line;
        line.add("Signal: ").add(signalName(signal)).add(" (").number(std::uint64_t(signal)).add(")\n");
        writeText(fd, line.text, line.length);
        Line details;
        details.add("Signal code: ")
            .signedNumber(info != nullptr ? info->si_code : 0)
            .add("\nFault address: 0x")
            .number(
                std::uint64_t(reinterpret_cast<std::uintptr_t>(info != nullptr ? info->si_addr : nullptr)),
                16)
            .add("\nProcess: ")
            .number(std::uint64_t(::getpid()))
            .add("\nTime: ")
            .number(now)
            .add("\n\nBacktrace:\n");
        writeText(fd, details.text, details.length);
        void* frames[128];
        const int count = ::backtrace(frames, 128);
        ::backtrace_symbols_fd(frames, count, fd);
        // The memory map turns the addresses above into files and offsets (addr2line).
        writeText(fd, "\nMemory map:\n");
        const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
        if (maps >= 0) {
            char buffer[4096];
            ssize_t n = 0;
            while ((n = ::read(maps, buffer, sizeof(buffer))) > 0) {
                writeText(fd, buffer, std::size_t(n));
            }
            ::close(maps);
        }
        ::close(fd);

        Line notice;
        notice.add("Fatal ")
            .add(signalName(signal))
            .add(": crash report written to ")
            .add(path.text)
            .add("\n");
        writeText(STDERR_FILENO, notice.text, notice.length);
    }

    // Hand the signal to whoever handled it before us (by default: end the process). For a
    // fault the instruction runs again after we return and faults into that handler.
    restorePrevious(signal);
    handling = 0;
    errno = errnoBefore;
    ::raise(signal);
}

} // namespace

MiniDmpSender::MiniDmpSender(const std::string& database, const std::string& application,
                             const std::string& version, const std::string& appIdentifier, unsigned flags,
                             const std::filesystem::path& logsFolder) {
    if (state.installed) {
        throw std::logic_error("MiniDmpSender: a crash reporter is already installed");
    }
    std::error_code ec;
    folder = std::filesystem::absolute(logsFolder, ec);
    if (ec) {
        folder = logsFolder;
    }
    folder = folder.lexically_normal();
    std::filesystem::create_directories(folder, ec);

    std::string header = application + " crash report\n";
    header += "Database: " + database + "\n";
    header += "Application: " + application + "\n";
    header += "Version: " + version + "\n";
    if (!appIdentifier.empty()) {
        header += "Application identifier: " + appIdentifier + "\n";
    }
    header += "Flags: " + std::to_string(flags) + "\n";
    copyText(state.header, sizeof(state.header), header);
    copyText(state.folder, sizeof(state.folder), folder.string());
    // The file name part: letters, digits, '-', '_' and '.' only.
    std::string safeName;
    for (char c : application) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.';
        safeName += plain ? c : '_';
    }
    copyText(state.application, sizeof(state.application), safeName.empty() ? "program" : safeName);

    // backtrace() loads its unwinder on first use, which may allocate: do it now.
    void* warmUp[4];
    ::backtrace(warmUp, 4);

    // An own stack for the handler, so that a stack overflow can still be reported.
    state.stackSize = std::max<std::size_t>(SIGSTKSZ, 64 * 1024);
    state.stack = ::operator new(state.stackSize);
    stack_t stack{};
    stack.ss_sp = state.stack;
    stack.ss_size = state.stackSize;
    ::sigaltstack(&stack, &state.previousStack);

    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) {
        ::sigaction(kSignals[i], &action, &state.previous[i]);
    }
    state.installed = true;
}

MiniDmpSender::~MiniDmpSender() {
    for (int i = 0; i < kSignalCount; ++i) {
        ::sigaction(kSignals[i], &state.previous[i], nullptr);
    }
    ::sigaltstack(&state.previousStack, nullptr);
    ::operator delete(state.stack);
    state.stack = nullptr;
    state.installed = false;
}
