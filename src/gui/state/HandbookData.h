#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

// The handbook's contents as read from its data file: one entry per chapter, in the book's
// order, each with the tooltip of its tab and the layout file of every sub-page. The file is
// not trusted: it is read once here, with every value checked and bounded, before the window
// sees it. A chapter the file leaves out, or whose sub-pages are all unusable, is kept with no
// sub-pages (the window then skips it); what was refused is described in `problems`, one line
// each. Headless: the data test and the fuzz target read the file through it.
class HandbookData {
public:
    static constexpr std::size_t ChapterCount = 12;
    // The chapters in reading order: each is the name of its tab widget, its key in the file
    // and the stem of its tab images.
    static constexpr std::array<const char*, ChapterCount> chapterNames{
        "HowToPlay", "Tutorial", "Bearing",  "Lift",       "ConnectTool", "Seat",
        "Engine",    "Thruster", "Triggers", "Controller", "LogicGate",   "FAQ"};
    // Bounds on what the file may hold; larger files and values are refused.
    static constexpr std::size_t MaxFileBytes = 1u << 20;
    static constexpr std::size_t MaxSubPages = 64;
    static constexpr std::size_t MaxLayoutName = 96;
    static constexpr std::size_t MaxTooltip = 256;

    struct Chapter {
        std::string name;
        std::string tooltip;
        std::vector<std::string> layouts;
    };

    HandbookData();

    // Reads the text of the data file (a leading byte-order mark is skipped). False when the
    // text is not a JSON object: then every chapter is empty. True otherwise, even when parts
    // of it were refused.
    bool parse(const std::string& text);
    // Reads the file; false (every chapter empty, one problem) when it is missing, unreadable,
    // too large or not a JSON object.
    bool load(const std::filesystem::path& path);

    const std::array<Chapter, ChapterCount>& getChapters() const { return chapters; }
    const Chapter& getChapter(std::size_t index) const { return chapters.at(index); }
    // The chapter's index in chapterNames, or -1 for another name.
    static int chapterIndex(const std::string& name);
    bool hasPages(std::size_t chapter) const {
        return chapter < ChapterCount && !chapters[chapter].layouts.empty();
    }
    const std::vector<std::string>& getProblems() const { return problems; }

    // A layout name the window may load: 1 to MaxLayoutName characters of letters, digits, '_',
    // '-' and '.', ending in ".layout" (no folders, no hidden files).
    static bool isLayoutName(const std::string& name);

private:
    void clear();

    std::array<Chapter, ChapterCount> chapters;
    std::vector<std::string> problems;
};
