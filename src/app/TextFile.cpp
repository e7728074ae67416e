/*
 * Reads and replaces whole text files and turns paths or wide strings into UTF-8. Reading
 * normalises line ends, while writing puts out the bytes exactly as given, so a read followed by a
 * write need not reproduce the file. A write runs in a fixed order: resolve the link, fill a
 * temporary file, flush it, close it, rename it. A failure before the rename leaves only the
 * temporary file to clean up.
 */
#include "app/TextFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

std::string readTextFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        return {};
    }
    std::string result;
    std::string line;
    // The stream is tested before getline, so the last, empty read still adds a line: "a\n"
    // becomes "a\n\n", and an existing empty file gives "\n", which sets it apart from the empty
    // string of a failed read.
    while (in.good()) {
        std::getline(in, line);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        result += line;
        result += '\n';
    }
    // A read error (for example a folder given as the path) is no text either.
    if (in.bad()) {
        return {};
    }
    if (result.size() >= 3 && static_cast<unsigned char>(result[0]) == 0xEF &&
        static_cast<unsigned char>(result[1]) == 0xBB && static_cast<unsigned char>(result[2]) == 0xBF) {
        result.erase(0, 3);
    }
    return result;
}

namespace {

// Loops because write may accept only part of the data; a call interrupted by a signal is repeated
// from the same position.
bool writeAll(int fd, const std::string& text) {
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool writeTextFile(const std::filesystem::path& path, const std::string& text) {
    // A symbolic link stays a link: the file it points to is the one replaced.
    std::filesystem::path target = path;
    std::error_code linkError;
    if (std::filesystem::is_symlink(path, linkError)) {
        target = std::filesystem::weakly_canonical(path, linkError);
        if (linkError) {
            return false;
        }
    }

    std::filesystem::path temp = target;
    // Unique per call, so two threads saving the same file never share a temporary file.
    static std::atomic<unsigned> serial{0};
    // Appending to the full target name keeps the temporary file in the target's folder, since
    // rename cannot cross file systems.
    temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));

    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    // The replacement keeps the permissions of the file it replaces.
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        // Set explicitly because the mode given to open is narrowed by the process umask. The mask
        // drops the file type bits: 0100600 becomes 0600.
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    }
    // Flushed before the rename, so the final name does not come to refer to data that has not
    // reached the disk.
    ok = ok && writeAll(fd, text) && ::fsync(fd) == 0;
    // The close stands first in the expression so that it also runs after an earlier failure.
    ok = (::close(fd) == 0) && ok;
    if (ok) {
        std::error_code ec;
        std::filesystem::rename(temp, target, ec);
        ok = !ec;
    }
    if (!ok) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
    }
    return ok;
}

std::string wideToUtf8(const std::filesystem::path& path) {
    return path.string();
}

std::string wideToUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto c = static_cast<uint32_t>(wc);
        // Surrogates and values above 0x10FFFF have no UTF-8 form; a negative wchar_t becomes a
        // huge unsigned value and is refused here too.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            throw std::range_error("bad conversion");
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // For example 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}
