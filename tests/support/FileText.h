#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// The whole file's bytes as they stand; empty when it cannot be read.
inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
