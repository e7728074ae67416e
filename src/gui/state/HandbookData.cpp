/*
 * Turns the handbook's JSON text into a fixed set of chapters, keeping what passes its checks and
 * noting what it refuses. load checks the size on disk, reads the file and hands the text to
 * parse, which drops the previous contents before it fills the chapters again. When the text as a
 * whole is unusable the chapters stay empty, while a bad chapter or sub-page costs only itself.
 */
#include "gui/state/HandbookData.h"

#include "app/settings/JsonFile.h"
#include "app/settings/TextFile.h"

#include <system_error>

HandbookData::HandbookData() {
    clear();
}

void HandbookData::clear() {
    // Chapters keep their names even when emptied, because parse uses the name as the key to look
    // up in the file.
    for (std::size_t i = 0; i < ChapterCount; ++i) {
        chapters[i] = Chapter{chapterNames[i], {}, {}};
    }
    problems.clear();
}

int HandbookData::chapterIndex(const std::string& name) {
    for (std::size_t i = 0; i < ChapterCount; ++i) {
        if (name == chapterNames[i]) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool HandbookData::isLayoutName(const std::string& name) {
    static const std::string suffix = ".layout";
    // The length test has to come first: it guarantees a character for front() and keeps the
    // suffix offset from wrapping below zero. A bare ".layout" is refused too, as nothing precedes
    // the suffix.
    if (name.size() <= suffix.size() || name.size() > MaxLayoutName || name.front() == '.' ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '-' || c == '.';
        if (!plain) {
            return false;
        }
    }
    return true;
}

bool HandbookData::parse(const std::string& text) {
    clear();
    if (text.size() > MaxFileBytes) {
        problems.push_back("the file is larger than " + std::to_string(MaxFileBytes) + " bytes");
        return false;
    }
    static const std::string byteOrderMark = "\xEF\xBB\xBF";
    const bool marked = text.compare(0, byteOrderMark.size(), byteOrderMark) == 0;
    const JsonFileResult file =
        parseJsonText(marked ? text.substr(byteOrderMark.size()) : text, Json::objectValue);
    if (!file.ok()) {
        problems.push_back("the file is not a JSON object");
        return false;
    }
    for (std::size_t i = 0; i < ChapterCount; ++i) {
        Chapter& chapter = chapters[i];
        // The result is const, so looking up a missing key yields a null value instead of adding a
        // member; null is not an array and is reported below.
        const Json::Value& pages = file.root[chapter.name];
        if (!pages.isArray() || pages.empty()) {
            problems.push_back("chapter \"" + chapter.name + "\" has no sub-pages");
            continue;
        }
        if (pages.size() > MaxSubPages) {
            problems.push_back("chapter \"" + chapter.name + "\" has more than " +
                               std::to_string(MaxSubPages) + " sub-pages");
            continue;
        }
        for (Json::ArrayIndex page = 0; page < pages.size(); ++page) {
            const Json::Value& entry = pages[page];
            // Looking up a string key requires an object or null, so an entry such as a plain
            // number is replaced by null first.
            const Json::Value& layout = entry.isObject() ? entry["layout"] : Json::Value::nullSingleton();
            if (!layout.isString() || !isLayoutName(layout.asString())) {
                // A refused sub-page leaves no gap: if the second of three is bad, the third is
                // stored at index 1, while the message counts positions in the file from 1.
                problems.push_back("chapter \"" + chapter.name + "\" sub-page " + std::to_string(page + 1) +
                                   " names no usable layout");
                continue;
            }
            chapter.layouts.push_back(layout.asString());
        }
        // The tooltip comes from the first entry even when that entry's layout was refused; the
        // emptiness check above guarantees that it exists.
        const Json::Value& first = pages[0];
        if (first.isObject() && first["tooltip"].isString()) {
            chapter.tooltip = first["tooltip"].asString().substr(0, MaxTooltip);
        }
    }
    return true;
}

bool HandbookData::load(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        clear();
        problems.push_back("cannot read " + path.string());
        return false;
    }
    // Checked before reading so that a huge file is never loaded into memory; parse repeats the
    // test for text handed to it directly.
    if (size > MaxFileBytes) {
        clear();
        problems.push_back("the file is larger than " + std::to_string(MaxFileBytes) + " bytes");
        return false;
    }
    std::string text;
    if (!readTextFile(path, text, error)) {
        clear();
        problems.push_back("cannot read " + path.string());
        return false;
    }
    return parse(text);
}
