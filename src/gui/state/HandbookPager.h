#pragma once

#include "gui/state/HandbookData.h"

#include <string>

// Where the handbook is open and how its page buttons move through it: "Next" goes on to the
// next sub-page, past a chapter's last one to the first sub-page of the next chapter; "Prev"
// goes back, past a chapter's first one to the last sub-page of the chapter before. Chapters
// without sub-pages are passed over; at either end of the book the page stays. Headless.
class HandbookPager {
public:
    explicit HandbookPager(const HandbookData& data) : data(&data) {}

    // Opens the chapter at its first sub-page; false (nothing changes) for a chapter without
    // sub-pages or out of range.
    bool showChapter(std::size_t chapter);
    // Opens the first chapter that has sub-pages; false when none has.
    bool showFirst();
    void next();
    void previous();

    // -1 before any chapter was opened.
    int getChapter() const { return chapter; }
    int getSubPage() const { return subPage; }
    int getSubPageCount() const;
    bool hasNextSubPage() const { return chapter >= 0 && subPage + 1 < getSubPageCount(); }
    // The open sub-page's layout, empty when none is open.
    std::string getLayout() const;
    // "<sub-page + 1>/<count>", as the page's tracker shows it.
    std::string trackerText() const;

private:
    const HandbookData* data;
    int chapter = -1;
    int subPage = 0;
};
