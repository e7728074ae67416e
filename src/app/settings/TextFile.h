#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

// Whole-file text helpers shared by every loader and writer.

// Reads a whole file. Every line of the result ends with '\n' (a file whose last line ends
// with '\n' therefore gives one extra empty line), a CR before a line's '\n' is dropped so
// that CRLF files read like their LF twins, and a leading UTF-8 byte-order mark is removed.
// A file that cannot be opened or read (a folder, for example) gives the empty string.
std::string readTextFile(const std::filesystem::path& path);

// The same reading, telling a missing file from one that exists but cannot be read: false with
// error set (no_such_file_or_directory for a missing file, is_a_directory for a folder, the
// system's reason otherwise) when there is no text to give.
bool readTextFile(const std::filesystem::path& path, std::string& text, std::error_code& error);

// Bounded reads for files another player made (blueprint folders, Workshop items): only a
// plain file (a link is followed) of at most maxBytes bytes is read, and never more than one
// byte past the bound, so a file that grows while it is read, or a link to a device, cannot
// make the reader take more. False, with nothing given, for anything else.
// The bytes unchanged:
bool readFileWithin(const std::filesystem::path& path, std::uintmax_t maxBytes, std::string& bytes);
// The bytes as readTextFile gives text (line ends, byte-order mark):
bool readTextFileWithin(const std::filesystem::path& path, std::uintmax_t maxBytes, std::string& text);

// Replaces the file with the text, byte for byte. The text goes to a temporary file in the
// same folder, which is then renamed over the old file, so a crash or a full disk never
// leaves a half-written file behind. The new file keeps the old one's permissions, and a
// symbolic link is followed (the file it points to is replaced, the link stays). Returns
// whether the file now holds the text; on failure the old file is untouched.
//
// A file the player made read-only (no write permission for anyone, or none for this process)
// is never replaced: the call fails with permission_denied, although the rename would succeed.
bool writeTextFile(const std::filesystem::path& path, const std::string& text);
bool writeTextFile(const std::filesystem::path& path, const std::string& text, std::error_code& error);

// Copies a file that could not be used beside itself before anything replaces it: the copy is
// named after the file followed by ".bad-" and the time ("%Y%m%d-%H%M%S" local time), with
// "-2", "-3" ... added when that name is taken, and holds the file's bytes unchanged (a link
// is followed). Returns the copy's path, or an empty path (error set) when nothing was copied.
std::filesystem::path keepFileAside(const std::filesystem::path& path, std::error_code& error);

// Wide text to UTF-8. Paths are already UTF-8 on this platform; wide strings hold code points.
// Text that is not valid Unicode raises std::range_error("bad conversion").
std::string wideToUtf8(const std::filesystem::path& path);
std::string wideToUtf8(const std::wstring& text);

// UTF-8 to wide text (one code point a character). Text that is not valid UTF-8 (a stray or
// missing continuation byte, an overlong form, a surrogate, a code point past U+10FFFF)
// raises std::range_error("bad conversion").
std::wstring utf8ToWide(const std::string& text);
