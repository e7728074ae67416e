#include "platform/Debugger.h"

#include <atomic>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int tracerPidFromStatus(std::string_view statusText) {
    constexpr std::string_view key = "TracerPid:";
    size_t at = 0;
    while (at < statusText.size()) {
        size_t end = statusText.find('\n', at);
        if (end == std::string_view::npos)
            end = statusText.size();
        std::string_view line = statusText.substr(at, end - at);
        if (line.substr(0, key.size()) == key) {
            std::string_view value = line.substr(key.size());
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            int pid = 0;
            auto [ptr, error] = std::from_chars(value.data(), value.data() + value.size(), pid);
            (void)ptr;
            return error == std::errc() && pid > 0 ? pid : 0;
        }
        at = end + 1;
    }
    return 0;
}

bool isDebuggerPresent() {
    std::ifstream file("/proc/self/status");
    if (!file)
        return false;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return tracerPidFromStatus(text) != 0;
}

void outputDebugString(std::string_view text) {
    if (text.empty())
        return;
    // One write call per message, so that lines from several threads do not interleave.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

namespace {

// -1 until first asked, then 0 or 1.
std::atomic<int> debugTrace{-1};

} // namespace

bool isDebugTraceEnabled() {
    int state = debugTrace.load(std::memory_order_relaxed);
    if (state < 0) {
        int unknown = -1;
        const int attached = isDebuggerPresent() ? 1 : 0;
        state = debugTrace.compare_exchange_strong(unknown, attached, std::memory_order_relaxed) ? attached
                                                                                                 : unknown;
    }
    return state == 1;
}

void setDebugTraceEnabled(bool enabled) {
    debugTrace.store(enabled ? 1 : 0, std::memory_order_relaxed);
}

void outputDebugTrace(std::string_view text) {
    if (isDebugTraceEnabled()) {
        outputDebugString(text);
    }
}
