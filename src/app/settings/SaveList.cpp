/*
 * Lists the saved worlds of a folder and formats their dates. listSaves filters the directory
 * entries, converts each file time to seconds since 1970 and through toLocalTime to calendar
 * fields, then sorts by the seconds. saveDateText turns those fields into text on its own and
 * reads no clock or file.
 */
#include "app/settings/SaveList.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>

namespace fs = std::filesystem;

namespace {

SaveEntry::LocalTime toLocalTime(int64_t seconds) {
    SaveEntry::LocalTime time;
    const std::time_t value = static_cast<std::time_t>(seconds);
    std::tm local{};
    // When the conversion fails, the entry stays listed with every time field zero.
    if (localtime_r(&value, &local) == nullptr) {
        return time;
    }
    // The C library counts years from 1900 and months from 0: 115 and 6 become 2015 and 7.
    time.year = local.tm_year + 1900;
    time.month = local.tm_mon + 1;
    time.day = local.tm_mday;
    time.hour = local.tm_hour;
    time.minute = local.tm_min;
    time.second = local.tm_sec;
    time.weekday = local.tm_wday;
    time.yearDay = local.tm_yday;
    time.daylight = local.tm_isdst > 0;
    return time;
}

} // namespace

std::vector<SaveEntry> listSaves(const fs::path& folder) {
    std::vector<SaveEntry> found;
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        return found;
    }
    fs::directory_iterator it(folder, error);
    if (error) {
        return found;
    }
    // A failed increment turns the iterator into the end one, so the loop ends without throwing
    // and the saves found so far are kept.
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            break;
        }
        const fs::directory_entry& entry = *it;
        std::error_code entryError;
        // The comparison is case-sensitive, so "world.DB" is skipped. A file named just ".db" has
        // no extension in std::filesystem and is skipped too.
        if (!entry.is_regular_file(entryError) || entry.path().extension() != ".db") {
            continue;
        }
        const fs::file_time_type written = entry.last_write_time(entryError);
        if (entryError) {
            continue;
        }
        SaveEntry save;
        save.path = entry.path();
        save.name = entry.path().stem().string();
        // The file clock may count from another epoch, hence the conversion to system time first.
        save.modified = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::file_clock::to_sys(written).time_since_epoch())
                            .count();
        save.localTime = toLocalTime(save.modified);
        found.push_back(std::move(save));
    }

    // Newest first; among equal times the one met first keeps its place.
    std::stable_sort(found.begin(), found.end(),
                     [](const SaveEntry& a, const SaveEntry& b) { return a.modified > b.modified; });
    return found;
}

std::string saveDateText(const SaveEntry::LocalTime& time) {
    std::array<char, 64> text{};
    const int length = std::snprintf(text.data(), text.size(), "%02d:%02d %02d/%02d %04d", time.hour,
                                     time.minute, time.day, time.month, time.year);
    // Five 32-bit numbers and four separators take at most 59 characters, so the cut to 63 below
    // matters only if the format grows.
    if (length <= 0) {
        return {};
    }
    return std::string(text.data(), static_cast<size_t>(length) < text.size() ? static_cast<size_t>(length)
                                                                              : text.size() - 1);
}
