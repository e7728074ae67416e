/*
 * Checks how the save files of a folder are listed: regular files ending in .db, newest first,
 * each with path, name, time in seconds and local calendar time. Every folder test works in its
 * own temporary directory, with modification times set by hand so that the order is known. The
 * date text is tested apart, on plain values without files.
 */
#include "app/settings/SaveList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class SaveListTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name and process id keep tests that run at the same time out of each other's
        // folders.
        dir = fs::temp_directory_path() /
              ("brasswick-savelist-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A file written at the given seconds since 1970.
    fs::path makeFile(const std::string& name, int64_t seconds) {
        const fs::path path = dir / name;
        // The temporary stream is closed at the end of this statement, so the write cannot change
        // the time set below.
        std::ofstream(path) << "x";
        const auto sys = std::chrono::sys_seconds(std::chrono::seconds(seconds));
        // The file clock may count from another epoch than the system clock, so the time has to be
        // converted.
        fs::last_write_time(path, std::chrono::file_clock::from_sys(sys));
        return path;
    }

    std::vector<std::string> names(const std::vector<SaveEntry>& saves) {
        std::vector<std::string> out;
        for (const SaveEntry& save : saves) {
            out.push_back(save.name);
        }
        return out;
    }

    fs::path dir;
};

TEST_F(SaveListTest, ListsSaveFilesNewestFirstWithTheirTimes) {
    makeFile("old.db", 1'400'000'000);
    const fs::path newest = makeFile("newest.db", 1'500'000'000);
    makeFile("middle.db", 1'450'000'000);

    const std::vector<SaveEntry> saves = listSaves(dir);
    ASSERT_EQ(names(saves), (std::vector<std::string>{"newest", "middle", "old"}));
    EXPECT_EQ(saves[0].path, newest);
    EXPECT_EQ(saves[0].modified, 1'500'000'000);

    const std::time_t when = 1'500'000'000;
    std::tm local{};
    // The expected values use the machine's own time zone, so the test holds in any zone. std::tm
    // counts years from 1900 and months from 0, hence the additions below.
    localtime_r(&when, &local);
    EXPECT_EQ(saves[0].localTime.year, local.tm_year + 1900);
    EXPECT_EQ(saves[0].localTime.month, local.tm_mon + 1);
    EXPECT_EQ(saves[0].localTime.day, local.tm_mday);
    EXPECT_EQ(saves[0].localTime.hour, local.tm_hour);
    EXPECT_EQ(saves[0].localTime.minute, local.tm_min);
    EXPECT_EQ(saves[0].localTime.weekday, local.tm_wday);
    EXPECT_EQ(saves[0].localTime.yearDay, local.tm_yday);
}

TEST_F(SaveListTest, EqualTimesKeepTheFolderOrder) {
    for (const char* name : {"c.db", "a.db", "e.db", "b.db", "d.db"}) {
        makeFile(name, 1'450'000'000);
    }
    makeFile("first.db", 1'460'000'000);
    std::vector<std::string> folderOrder{"first"};
    // The order of a directory iterator is unspecified, so it is read here instead of assumed.
    // Only "first" is newer and leads the list; the five equal times must not be reordered by the
    // sort.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        if (entry.path().stem() != "first") {
            folderOrder.push_back(entry.path().stem().string());
        }
    }
    EXPECT_EQ(names(listSaves(dir)), folderOrder);
}

TEST_F(SaveListTest, OnlyRegularDotDbFilesAreListedUnderTheirNameWithoutTheLastExtension) {
    makeFile("twice.db.db", 1'400'000'003);
    makeFile("notes.txt", 1'400'000'002);
    makeFile("world.db-journal", 1'400'000'001);
    makeFile("noext", 1'400'000'001);
    // The extension fits, but a folder is not a save.
    fs::create_directories(dir / "folder.db");
    makeFile("W\xC3\xB6rld 2.db", 1'400'000'000);

    // Only the last extension is cut, so "twice.db.db" becomes "twice.db". It is three seconds
    // newer and comes first.
    EXPECT_EQ(names(listSaves(dir)), (std::vector<std::string>{"twice.db", "W\xC3\xB6rld 2"}));
}

TEST_F(SaveListTest, MissingOrNonFolderPathGivesNone) {
    EXPECT_TRUE(listSaves(dir / "missing").empty());
    EXPECT_TRUE(listSaves(makeFile("file.db", 1'400'000'000)).empty());
}

TEST(SaveDateText, WritesHoursMinutesDayMonthYearWithLeadingZeros) {
    SaveEntry::LocalTime time;
    time.year = 2015;
    time.month = 7;
    time.day = 3;
    time.hour = 9;
    time.minute = 5;
    // The day stands before the month: 3 July gives 03/07.
    EXPECT_EQ(saveDateText(time), "09:05 03/07 2015");
    time.month = 12;
    time.day = 31;
    time.hour = 23;
    time.minute = 59;
    EXPECT_EQ(saveDateText(time), "23:59 31/12 2015");
}

} // namespace
