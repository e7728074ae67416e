#include "plugin/DebugTrace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

void traceAllocation(const char* what, int line, const char* function, const char* file) {
    const char* slash = std::strrchr(file, '/');
    const char* fileName = slash != nullptr ? slash + 1 : file;
    char text[512];
    const int length =
        std::snprintf(text, sizeof text, "%s at Line %d function %s : %s\n", what, line, function, fileName);
    if (length <= 0) {
        return;
    }
    // One write per line, so that lines from several threads never interleave.
    std::fwrite(text, 1, std::min<size_t>(size_t(length), sizeof text - 1), stderr);
    std::fflush(stderr);
}
