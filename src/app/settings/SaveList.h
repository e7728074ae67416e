#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// One saved world of the save folder.
struct SaveEntry {
    // Local time broken down, month 1 to 12 and the year in full (2015).
    struct LocalTime {
        int year = 0;
        int month = 0;
        int day = 0;
        int hour = 0;
        int minute = 0;
        int second = 0;
        int weekday = 0;
        int yearDay = 0;
        bool daylight = false;
    };

    // The file name without its last extension (UTF-8).
    std::string name;
    std::filesystem::path path;
    // Last modification, seconds since 1970.
    int64_t modified = 0;
    LocalTime localTime;
};

// The ".db" files of the folder (regular files only, not sub-folders), newest first; among
// equal times the one met first in the folder comes first. A missing folder gives none.
std::vector<SaveEntry> listSaves(const std::filesystem::path& folder);

// The "Date" text of the save lists: "hh:mm dd/MM yyyy" with leading zeros (09:05 03/07 2015).
std::string saveDateText(const SaveEntry::LocalTime& time);
