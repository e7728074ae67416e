/*
 * Builds handbook files as JSON text, parses them with HandbookData and turns their pages with
 * HandbookPager. Parsing comes first, since the pager is made from the parsed data and moves over
 * the chapters that have sub-pages. Chapters are addressed by their index in book order and
 * sub-pages from 0, while the tracker text counts from 1. A bad entry is reported as a problem and
 * costs at most its own chapter; a text that is no JSON object leaves the book empty, and the
 * pager then stays at chapter -1.
 */
#include "gui/state/HandbookData.h"
#include "gui/state/HandbookPager.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// A file naming each chapter's sub-page layouts ("<Chapter>_<n>.layout"), with the counts given
// in book order; a count of 0 leaves the chapter out.
std::string bookText(const std::vector<int>& counts) {
    std::string text = "{";
    bool firstChapter = true;
    // A list shorter than the book leaves the remaining chapters out, so {0, 0, 1} writes only the
    // chapter with index 2.
    for (std::size_t i = 0; i < counts.size() && i < HandbookData::ChapterCount; ++i) {
        if (counts[i] == 0) {
            continue;
        }
        const std::string name = HandbookData::chapterNames[i];
        // The comma depends on what has been written, not on i, because the first chapters may be
        // skipped and a leading comma would break the JSON.
        text += std::string(firstChapter ? "" : ",") + "\"" + name + "\": [";
        firstChapter = false;
        for (int page = 0; page < counts[i]; ++page) {
            // Only the first sub-page carries a tooltip, and that is the one expected as the
            // tooltip of its chapter.
            text += std::string(page == 0 ? "" : ",") + "{\"layout\": \"" + name + "_" +
                    std::to_string(page + 1) + ".layout\"" +
                    (page == 0 ? ", \"tooltip\": \"About " + name + "\"" : "") + "}";
        }
        text += "]";
    }
    return text + "}";
}

std::pair<int, int> place(const HandbookPager& pager) {
    return {pager.getChapter(), pager.getSubPage()};
}

} // namespace

TEST(HandbookData, ReadsEveryChapterInBookOrder) {
    HandbookData data;
    // The three bytes in front are the UTF-8 byte order mark, which some editors write; the parser
    // has to skip it.
    ASSERT_TRUE(data.parse("\xEF\xBB\xBF" + bookText({2, 1, 1, 3, 1, 1, 1, 1, 1, 1, 1, 2})));
    EXPECT_TRUE(data.getProblems().empty());
    EXPECT_EQ(data.getChapter(3).name, "Lift");
    EXPECT_EQ(data.getChapter(3).tooltip, "About Lift");
    EXPECT_EQ(data.getChapter(3).layouts,
              (std::vector<std::string>{"Lift_1.layout", "Lift_2.layout", "Lift_3.layout"}));
    EXPECT_EQ(HandbookData::chapterIndex("FAQ"), 11);
    // A name that is no chapter gives -1, which must not be used as an index.
    EXPECT_EQ(HandbookData::chapterIndex("Close"), -1);
}

// What a hostile or broken file may hold: each case leaves the named chapter without pages (or
// with the pages that stand) and says why, and the rest of the book still reads.
TEST(HandbookData, RefusesWhatDoesNotFitAndKeepsTheRest) {
    struct Case {
        const char* what;
        std::string tutorial;
        std::vector<std::string> layouts;
    };
    // The name already has the maximum length before ".layout" is added, so the whole is seven
    // characters over.
    const std::string longName(HandbookData::MaxLayoutName, 'a');
    std::string tooMany = "[";
    // The <= makes one entry more than allowed. The chapter then ends up with no pages at all
    // instead of the first MaxSubPages.
    for (std::size_t i = 0; i <= HandbookData::MaxSubPages; ++i) {
        tooMany += std::string(i == 0 ? "" : ",") + "{\"layout\": \"P.layout\"}";
    }
    tooMany += "]";
    const std::vector<Case> cases{
        {"empty chapter", "[]", {}},
        {"not an array", "{\"layout\": \"T.layout\"}", {}},
        {"sub-page not an object", "[\"T.layout\", {\"layout\": \"T2.layout\"}]", {"T2.layout"}},
        {"no layout", "[{\"tooltip\": \"x\"}]", {}},
        {"layout a number", "[{\"layout\": 7}]", {}},
        {"folder in the name", "[{\"layout\": \"../Bin/plugins.layout\"}]", {}},
        {"not a layout", "[{\"layout\": \"Tutorial.png\"}]", {}},
        {"hidden file", "[{\"layout\": \".layout\"}]", {}},
        {"too long", "[{\"layout\": \"" + longName + ".layout\"}]", {}},
        {"too many sub-pages", tooMany, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HandbookData data;
        // Parsing succeeds even though the Tutorial chapter is bad, so the result alone does not
        // tell that the file was clean; the problem list does.
        ASSERT_TRUE(
            data.parse("{\"HowToPlay\": [{\"layout\": \"H.layout\"}], \"Tutorial\": " + c.tutorial + "}"));
        EXPECT_EQ(data.getChapter(1).layouts, c.layouts);
        EXPECT_EQ(data.getChapter(0).layouts, std::vector<std::string>{"H.layout"});
        EXPECT_FALSE(data.getProblems().empty());
    }
}

TEST(HandbookData, AFileThatIsNoObjectLeavesAnEmptyBook) {
    // An empty text, an array, an object cut short and a text one byte over the size limit.
    for (const std::string& text : std::vector<std::string>{
             "", "[1, 2]", "{\"HowToPlay\": [", std::string(HandbookData::MaxFileBytes + 1, ' ')}) {
        HandbookData data;
        EXPECT_FALSE(data.parse(text));
        EXPECT_EQ(data.getProblems().size(), 1u);
        HandbookPager pager(data);
        EXPECT_FALSE(pager.showFirst());
        // Turning pages in an empty book must do nothing: the chapter stays -1 and the layout name
        // empty.
        pager.next();
        pager.previous();
        EXPECT_EQ(pager.getChapter(), -1);
        EXPECT_EQ(pager.getLayout(), "");
    }
}

TEST(HandbookData, ATooLongTooltipIsCut) {
    HandbookData data;
    // A long tooltip is shortened, not refused, so the chapter keeps it and the parse succeeds.
    ASSERT_TRUE(data.parse("{\"FAQ\": [{\"layout\": \"F.layout\", \"tooltip\": \"" + std::string(5000, 't') +
                           "\"}]}"));
    EXPECT_EQ(data.getChapter(11).tooltip.size(), HandbookData::MaxTooltip);
}

// "Next" and "Prev" through the whole book and past both ends; empty chapters (Tutorial and
// Seat here) are passed over, so "Prev" never opens sub-page -1.
TEST(HandbookPager, TurnsPagesAcrossChaptersAndStopsAtTheEnds) {
    HandbookData data;
    ASSERT_TRUE(data.parse(bookText({2, 0, 1, 3, 1, 0, 1, 1, 1, 1, 1, 2})));
    HandbookPager pager(data);
    ASSERT_TRUE(pager.showFirst());
    EXPECT_EQ(place(pager), std::make_pair(0, 0));
    EXPECT_TRUE(pager.hasNextSubPage());
    EXPECT_EQ(pager.trackerText(), "1/2");

    pager.previous();
    EXPECT_EQ(place(pager), std::make_pair(0, 0)) << "the first page stays";

    // The counts add up to 14 pages. Thirteen turns lead from the first page to the last, and the
    // fourteenth stays there. Chapters 1 and 5 have no pages and are missing from the list.
    const std::vector<std::pair<int, int>> forward{{0, 1},  {2, 0},  {3, 0},  {3, 1}, {3, 2},
                                                   {4, 0},  {6, 0},  {7, 0},  {8, 0}, {9, 0},
                                                   {10, 0}, {11, 0}, {11, 1}, {11, 1}};
    for (const auto& expected : forward) {
        pager.next();
        EXPECT_EQ(place(pager), expected);
    }
    EXPECT_FALSE(pager.hasNextSubPage());
    EXPECT_EQ(pager.trackerText(), "2/2");
    EXPECT_EQ(pager.getLayout(), "FAQ_2.layout");

    // Going back into a chapter opens its last sub-page: from {4, 0} to {3, 2}, not {3, 0}. The
    // repeated {0, 0} is the stop at the beginning.
    const std::vector<std::pair<int, int>> backward{{11, 0}, {10, 0}, {9, 0}, {8, 0}, {7, 0}, {6, 0}, {4, 0},
                                                    {3, 2},  {3, 1},  {3, 0}, {2, 0}, {0, 1}, {0, 0}, {0, 0}};
    for (const auto& expected : backward) {
        pager.previous();
        EXPECT_EQ(place(pager), expected);
        EXPECT_GE(pager.getSubPage(), 0);
    }
}

TEST(HandbookPager, AChapterWithoutPagesCannotBeOpened) {
    HandbookData data;
    ASSERT_TRUE(data.parse(bookText({0, 0, 1})));
    HandbookPager pager(data);
    EXPECT_FALSE(pager.showChapter(0));
    // ChapterCount is one past the last index, so it must be refused before anything is looked up.
    EXPECT_FALSE(pager.showChapter(HandbookData::ChapterCount));
    ASSERT_TRUE(pager.showFirst());
    EXPECT_EQ(place(pager), std::make_pair(2, 0));
    // A refused chapter leaves the pager where it was, on the only page of the book.
    EXPECT_FALSE(pager.showChapter(1));
    EXPECT_EQ(place(pager), std::make_pair(2, 0));
    pager.previous();
    EXPECT_EQ(place(pager), std::make_pair(2, 0));
}
