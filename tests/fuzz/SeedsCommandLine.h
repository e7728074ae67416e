#pragma once

// The command line of a seed writer: the one corpus folder it writes its seeds into.
#include <cstdio>
#include <string>

// The folder named on the command line, or false (with the usage on standard error) when the
// line does not name exactly one.
inline bool seedFolderArgument(int argc, char** argv, std::string& folder) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return false;
    }
    folder = argv[1];
    return true;
}
