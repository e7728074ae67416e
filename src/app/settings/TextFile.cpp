/*
 * Reads and writes whole files and converts between UTF-8 and wide text. Both text readers pass
 * their input through readLines, so bounded and unbounded reading give the same line ends.
 * writeTextFile and keepFileAside share writeAll, but the first replaces a file by renaming a
 * temporary one while the second creates a new file beside the original. To preserve old contents,
 * keepFileAside has to run before writeTextFile on the same path.
 */
#include "app/settings/TextFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

// The error is dropped, yet the result still tells: a readable empty file gives "\n", and only a
// failure gives the empty string.
std::string readTextFile(const std::filesystem::path& path) {
    std::string text;
    std::error_code error;
    readTextFile(path, text, error);
    return text;
}

namespace {

// The text reading's line handling: every line ends with '\n', a CR before it goes, and a
// leading UTF-8 byte-order mark is dropped. False on a read error (no text then).
bool readLines(std::istream& in, std::string& result) {
    std::string line;
    // The last piece is added even when getline reaches the end of the file: "a\nb" becomes
    // "a\nb\n", and "a\n" becomes "a\n\n".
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
        result.clear();
        return false;
    }
    // The casts matter where char is signed: the byte 0xEF would then be negative and never equal
    // 0xEF.
    if (result.size() >= 3 && static_cast<unsigned char>(result[0]) == 0xEF &&
        static_cast<unsigned char>(result[1]) == 0xBB && static_cast<unsigned char>(result[2]) == 0xBF) {
        result.erase(0, 3);
    }
    return true;
}

} // namespace

bool readTextFile(const std::filesystem::path& path, std::string& result, std::error_code& error) {
    result.clear();
    error.clear();
    std::error_code statusError;
    const std::filesystem::file_status status = std::filesystem::status(path, statusError);
    if (status.type() == std::filesystem::file_type::not_found) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return false;
    }
    // On POSIX systems a folder can be opened for reading and fails only at the first read, so
    // without this test the caller would get a plain io_error.
    if (status.type() == std::filesystem::file_type::directory) {
        error = std::make_error_code(std::errc::is_a_directory);
        return false;
    }
    // A stream open reports no reason of its own, so errno is cleared first. A value found
    // afterwards belongs to this open, and EIO stands in when there is none.
    errno = 0;
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        error = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
        return false;
    }
    if (!readLines(in, result)) {
        error = std::make_error_code(std::errc::io_error);
        return false;
    }
    return true;
}

bool readFileWithin(const std::filesystem::path& path, std::uintmax_t maxBytes, std::string& bytes) {
    bytes.clear();
    std::error_code error;
    // A link is followed; anything but a plain file at its end (a folder, a device, a pipe
    // that would never end) is refused before it is opened.
    if (!std::filesystem::is_regular_file(path, error) || error) {
        return false;
    }
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        return false;
    }
    // One byte more than allowed tells a file that is too large (or grew since) from one that
    // just fits; nothing beyond it is read.
    const std::uintmax_t wanted = std::min<std::uintmax_t>(maxBytes, std::uintmax_t(SIZE_MAX) - 1) + 1;
    std::string buffer;
    char chunk[65536];
    while (buffer.size() < wanted && in.good()) {
        const std::uintmax_t left = wanted - buffer.size();
        // The last request is cut to what is left: for maxBytes 100000 the first asks for 65536
        // bytes and the second for at most 34465.
        in.read(chunk, static_cast<std::streamsize>(std::min<std::uintmax_t>(sizeof chunk, left)));
        buffer.append(chunk, static_cast<size_t>(in.gcount()));
    }
    // Reaching the end in the middle of a chunk sets the fail bit as well, so only bad() tells a
    // real read error.
    if (in.bad() || buffer.size() > maxBytes) {
        return false;
    }
    bytes = std::move(buffer);
    return true;
}

// The bound counts the file's bytes, before line handling. The text can be one byte longer, since
// "a\nb" gains a final '\n'.
bool readTextFileWithin(const std::filesystem::path& path, std::uintmax_t maxBytes, std::string& text) {
    text.clear();
    std::string bytes;
    if (!readFileWithin(path, maxBytes, bytes)) {
        return false;
    }
    std::istringstream in(bytes);
    return readLines(in, text);
}

namespace {

// Repeats because write() may take only part of the data. On failure errno is left for the caller
// to read, and the descriptor stays open: closing it is the caller's task.
bool writeAll(int fd, const std::string& text) {
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            // A signal arrived before anything was written, so the same bytes are tried again.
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
    std::error_code error;
    return writeTextFile(path, text, error);
}

bool writeTextFile(const std::filesystem::path& path, const std::string& text, std::error_code& error) {
    error.clear();
    // A symbolic link stays a link: the file it points to is the one replaced.
    std::filesystem::path target = path;
    std::error_code linkError;
    if (std::filesystem::is_symlink(path, linkError)) {
        // Resolving the link first also puts the temporary file in the real file's folder, which
        // keeps the rename within one file system.
        target = std::filesystem::weakly_canonical(path, linkError);
        if (linkError) {
            error = linkError;
            return false;
        }
    }

    // The rename below would replace a read-only file as well: a file the player protected
    // stays as it is. Write permission is judged by the mode bits as well as by access(), so
    // that a process with the power to write anything (root) still respects a 0444 file.
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        if ((existing.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) {
            error = std::make_error_code(std::errc::permission_denied);
            return false;
        }
    }

    std::filesystem::path temp = target;
    // Unique per call, so two threads saving the same file never share a temporary file.
    static std::atomic<unsigned> serial{0};
    // The process id does the same between processes as the serial does between threads.
    // "settings.json" becomes, for example, "settings.json.tmp-4321-0".
    temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));

    // O_TRUNC empties a leftover of the same name, which a crashed run with the same process id
    // could have left.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = std::error_code(errno, std::generic_category());
        return false;
    }
    bool ok = true;
    // The replacement keeps the permissions of the file it replaces.
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        // The mode given to open() is fixed and narrowed by the umask, so it is set again here: a
        // 0600 file stays 0600 instead of becoming 0644.
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    }
    // The data must be on disk before the rename; otherwise a crash could leave the final name
    // pointing at incomplete contents.
    ok = ok && writeAll(fd, text) && ::fsync(fd) == 0;
    if (!ok) {
        // errno is read before close() can change it, so the first failing step is the one
        // reported.
        error = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
    }
    // The descriptor is closed in either case, but a close error is recorded only when nothing
    // failed earlier.
    if (::close(fd) != 0 && ok) {
        error = std::error_code(errno, std::generic_category());
        ok = false;
    }
    if (ok) {
        std::error_code ec;
        std::filesystem::rename(temp, target, ec);
        ok = !ec;
        if (ec) {
            error = ec;
        }
    }
    // A failure at any step after the open ends here, so no temporary file is deliberately left
    // behind.
    if (!ok) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
    }
    return ok;
}

std::filesystem::path keepFileAside(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);

    std::error_code statusError;
    const std::filesystem::file_status status = std::filesystem::status(path, statusError);
    if (status.type() != std::filesystem::file_type::regular) {
        error = status.type() == std::filesystem::file_type::directory
                    ? std::make_error_code(std::errc::is_a_directory)
                    : std::make_error_code(std::errc::no_such_file_or_directory);
        return {};
    }
    errno = 0;
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        error = std::error_code(errno != 0 ? errno : ENOENT, std::generic_category());
        return {};
    }
    // The bytes are copied without readLines, which would alter line ends. The extra parentheses
    // keep this from being parsed as a function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = std::make_error_code(std::errc::io_error);
        return {};
    }

    for (int attempt = 1; attempt <= 100; ++attempt) {
        // Built from the path as given, so the copy of a linked file lies beside the link. The
        // time stamp is fixed before the loop, so the attempts differ only in their number: none,
        // then "-2" up to "-100".
        std::filesystem::path copy = path;
        copy += std::string(".bad-") + stamp;
        if (attempt > 1) {
            copy += "-" + std::to_string(attempt);
        }
        // O_EXCL: an earlier copy of the same second is never overwritten.
        const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            error = std::error_code(errno, std::generic_category());
            return {};
        }
        bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
        // close() stands first so that it runs even after a failed write; the other order would
        // leak the descriptor.
        ok = (::close(fd) == 0) && ok;
        if (!ok) {
            error = std::make_error_code(std::errc::io_error);
            std::error_code ignored;
            std::filesystem::remove(copy, ignored);
            return {};
        }
        return copy;
    }
    error = std::make_error_code(std::errc::file_exists);
    return {};
}

// The native bytes are returned unchecked, so unlike the wide overload this one does not reject
// invalid UTF-8.
std::string wideToUtf8(const std::filesystem::path& path) {
    return path.string();
}

std::string wideToUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        // A negative wchar_t becomes a huge unsigned value here, so the upper limit below refuses
        // it too.
        auto c = static_cast<uint32_t>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            throw std::range_error("bad conversion");
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Example: U+20AC gives 0xE2, 0x82, 0xAC, which are its top 4, middle 6 and low 6 bits
            // behind their markers.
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

std::wstring utf8ToWide(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        uint32_t c = 0;
        std::size_t length = 0;
        // The least code point that needs this length. The bytes 0xC0 0x80 decode to 0, below
        // 0x80, and are refused as overlong.
        uint32_t smallest = 0;
        if (lead < 0x80) {
            c = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            c = lead & 0x1F;
            length = 2;
            smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            c = lead & 0x0F;
            length = 3;
            smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            c = lead & 0x07;
            length = 4;
            smallest = 0x10000;
        } else {
            throw std::range_error("bad conversion");
        }
        // Written as a subtraction so it cannot overflow. It also keeps the continuation loop
        // inside the text.
        if (text.size() - i < length) {
            throw std::range_error("bad conversion");
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                throw std::range_error("bad conversion");
            }
            // Each continuation byte adds six bits: 0xE2 0x82 0xAC goes from 0x2 to 0x82 to
            // 0x20AC.
            c = (c << 6) | (next & 0x3F);
        }
        // These can only be judged on the finished value: 0xF4 0x90 0x80 0x80 is well formed byte
        // by byte but gives 0x110000.
        if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            throw std::range_error("bad conversion");
        }
        out += static_cast<wchar_t>(c);
        i += length;
    }
    return out;
}
