#pragma once

#include <filesystem>
#include <string>

// Whole-file text helpers shared by every loader and writer.

// Reads a whole file. Every line of the result ends with '\n' (a file whose last line ends
// with '\n' therefore gives one extra empty line), a CR before a line's '\n' is dropped so
// that CRLF files read like their LF twins, and a leading UTF-8 byte-order mark is removed.
// A file that cannot be opened or read (a folder, for example) gives the empty string.
std::string readTextFile(const std::filesystem::path& path);

// Replaces the file with the text, byte for byte. The text goes to a temporary file in the
// same folder, which is then renamed over the old file, so a crash or a full disk never
// leaves a half-written file behind. The new file keeps the old one's permissions, and a
// symbolic link is followed (the file it points to is replaced, the link stays). Returns
// whether the file now holds the text; on failure the old file is untouched.
bool writeTextFile(const std::filesystem::path& path, const std::string& text);

// Wide text to UTF-8. Paths are already UTF-8 on this platform; wide strings hold code points.
// Text that is not valid Unicode raises std::range_error("bad conversion").
std::string wideToUtf8(const std::filesystem::path& path);
std::string wideToUtf8(const std::wstring& text);
