/*
 * Formats one line of text per traced event and writes it to standard error, provided that a
 * process-wide atomic flag, off at first, is on.
 */
#include "plugin/DebugTrace.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<bool> traceEnabled{false};

} // namespace

void setAllocationTraceEnabled(bool enabled) {
    traceEnabled.store(enabled, std::memory_order_relaxed);
}

bool isAllocationTraceEnabled() {
    return traceEnabled.load(std::memory_order_relaxed);
}

void traceAllocation(const char* what, int line, const char* function, const char* file) {
    if (!isAllocationTraceEnabled()) {
        return;
    }
    const char* slash = std::strrchr(file, '/');
    const char* fileName = slash != nullptr ? slash + 1 : file;
    char text[512];
    // The result is the untruncated length: for a 600-character line it is 600 though text holds
    // 511, hence the std::min in the write.
    const int length =
        std::snprintf(text, sizeof text, "%s at Line %d function %s : %s\n", what, line, function, fileName);
    if (length <= 0) {
        return;
    }
    // One write per line, so that lines from several threads never interleave.
    std::fwrite(text, 1, std::min<size_t>(size_t(length), sizeof text - 1), stderr);
    std::fflush(stderr);
}
