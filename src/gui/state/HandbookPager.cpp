/*
 * Keeps a position, chapter and sub-page, and moves it over handbook data that it only points to.
 * Opening a chapter goes through showChapter, which refuses one without sub-pages, so the other
 * methods can search by trying one chapter after another. The data must outlive the pager, and
 * reloading it leaves the position as it was.
 */
#include "gui/state/HandbookPager.h"

bool HandbookPager::showChapter(std::size_t index) {
    if (!data->hasPages(index)) {
        return false;
    }
    chapter = static_cast<int>(index);
    subPage = 0;
    return true;
}

bool HandbookPager::showFirst() {
    for (std::size_t i = 0; i < HandbookData::ChapterCount; ++i) {
        if (showChapter(i)) {
            return true;
        }
    }
    return false;
}

int HandbookPager::getSubPageCount() const {
    return chapter < 0 ? 0
                       : static_cast<int>(data->getChapter(static_cast<std::size_t>(chapter)).layouts.size());
}

void HandbookPager::next() {
    if (chapter < 0) {
        return;
    }
    if (subPage + 1 < getSubPageCount()) {
        ++subPage;
        return;
    }
    for (std::size_t i = static_cast<std::size_t>(chapter) + 1; i < HandbookData::ChapterCount; ++i) {
        if (showChapter(i)) {
            return;
        }
    }
}

void HandbookPager::previous() {
    if (chapter < 0) {
        return;
    }
    if (subPage > 0) {
        --subPage;
        return;
    }
    for (int i = chapter - 1; i >= 0; --i) {
        if (showChapter(static_cast<std::size_t>(i))) {
            // showChapter has just set sub-page 0, but paging back enters a chapter at its end:
            // one with 4 sub-pages opens at index 3.
            subPage = getSubPageCount() - 1;
            return;
        }
    }
}

std::string HandbookPager::getLayout() const {
    if (chapter < 0) {
        return {};
    }
    return data->getChapter(static_cast<std::size_t>(chapter)).layouts.at(static_cast<std::size_t>(subPage));
}

std::string HandbookPager::trackerText() const {
    return std::to_string(subPage + 1) + "/" + std::to_string(getSubPageCount());
}
