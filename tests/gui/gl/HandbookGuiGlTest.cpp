// The handbook window built by the GUI manager from the game's own data, driven through the
// toolkit's input as the mouse drives it.
#include "GuiManagerGlFixture.h"

#include "BrasswickPaths.h"
#include "app/settings/InputActions.h"
#include "app/settings/KeyBindings.h"
#include "platform/steam/SteamApi.h"
#include "platform/steam/SteamStandIn.h"
#include "support/FileText.h"
#include "support/LogCapture.h"
#include "support/ScopedEnv.h"

#include <MyGUI_ToolTipManager.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Adds helpers that drive the book as a player would, and a record of the character events it
// raises.
class HandbookGuiGl : public GuiManagerGlFixture {
protected:
    void SetUp() override {
        // The base must succeed first: if the engine does not start, manager stays empty and
        // book() would have nothing to refer to.
        ASSERT_NO_FATAL_FAILURE(GuiManagerGlFixture::SetUp());
        // The callback writes through this. TearDown destroys the manager before the fixture's
        // members go, so events outlives the book.
        book().setEventCallback([this](ECharacterEvent event) { events.push_back(event); });
    }

    HandbookGui& book() { return manager->getHandbookGui(); }

    // A left click in the middle of the widget, through the toolkit's input.
    void click(MyGUI::Widget* widget) {
        // A null widget fails the test but ends only this helper; the calling test carries on with
        // its next line.
        ASSERT_NE(widget, nullptr);
        gui.renderFrames(1);
        // The absolute position plus half the size: a 40 x 20 widget at (100, 50) is clicked at
        // (120, 60).
        const MyGUI::IntPoint centre =
            widget->getAbsolutePosition() + MyGUI::IntPoint(widget->getWidth() / 2, widget->getHeight() / 2);
        MyGUI::InputManager& input = MyGUI::InputManager::getInstance();
        // The move comes first because the toolkit sends the press to the widget that has the
        // mouse focus, and the move sets that focus.
        input.injectMouseMove(centre.left, centre.top, 0);
        input.injectMousePress(centre.left, centre.top, MyGUI::MouseButton::Left);
        input.injectMouseRelease(centre.left, centre.top, MyGUI::MouseButton::Left);
    }

    // Searches the page shown at the moment of the call, so tests ask again after a turn instead
    // of keeping the pointer. Null when the page has no panel, as when its layout did not load.
    MyGUI::Widget* pageWidget(const std::string& name) {
        return book().getSubPagePanel() != nullptr ? book().getSubPagePanel()->findWidget(name) : nullptr;
    }
    // Empty when there is no page or no tracker on it, so a comparison fails with a readable text
    // instead of a crash.
    std::string tracker() {
        MyGUI::Widget* widget = pageWidget("Tracker");
        return widget != nullptr ? widget->castType<MyGUI::TextBox>()->getCaption().asUTF8() : "";
    }
    // Chapter and page, both counted from zero, while the tracker counts pages from one: place (3,
    // 1) goes with a tracker of "2/n".
    std::pair<int, int> place() { return {book().getPager().getChapter(), book().getPager().getSubPage()}; }

    std::vector<ECharacterEvent> events;
};

} // namespace

TEST_F(HandbookGuiGl, OpensOnceClosesOnceAndRaisesTheCharacterEvents) {
    EXPECT_FALSE(book().isVisible()) << "the window starts hidden";
    ASSERT_TRUE(book().open());
    EXPECT_FALSE(book().open()) << "opening twice does nothing";
    // Checked after the second open(), so a repeated event would show as a second entry.
    EXPECT_EQ(events, std::vector<ECharacterEvent>{CE_HANDBOOK_OPENED});
    EXPECT_EQ(MyGUI::ToolTipManager::getInstance().getDelayVisible(), 0.0f);
    manager->update(0.016f);
    EXPECT_TRUE(manager->anyGuiOpen());

    click(book().getRoot()->findWidget("Close"));
    EXPECT_FALSE(book().isVisible());
    // The click has already closed the book, so this call reports false and must add no third
    // event to the list below.
    EXPECT_FALSE(book().close());
    EXPECT_EQ(events, (std::vector<ECharacterEvent>{CE_HANDBOOK_OPENED, CE_HANDBOOK_CLOSED}));
    manager->update(0.016f);
    EXPECT_FALSE(manager->anyGuiOpen());
}

// The "Handbook" key opens the book and closes it again; Escape closes it without opening the
// in-game menu.
TEST_F(HandbookGuiGl, TheHandbookKeyAndEscapeRouteToTheBook) {
    KeyBindings bindings;
    bindings.setDefaults();
    const KeyEvent hDown{InputEventState::Pressed, 72, InputModifier::None};
    const KeyEvent hUp{InputEventState::Released, 72, InputModifier::None};
    manager->update(0.016f);
    EXPECT_TRUE(manager->keyEvent(hDown)) << "the key that opened the book is the book's";
    manager->keyEvent(hUp);
    EXPECT_TRUE(book().isVisible());
    manager->update(0.016f);
    manager->keyEvent(hDown);
    manager->keyEvent(hUp);
    EXPECT_FALSE(book().isVisible());
    manager->update(0.016f);
    manager->relayout();

    ASSERT_TRUE(book().open());
    manager->update(0.016f);
    manager->keyEvent({InputEventState::Pressed, GuiManager::EscapeKey, InputModifier::None});
    manager->keyEvent({InputEventState::Released, GuiManager::EscapeKey, InputModifier::None});
    // The in-game menu opens in this step, so only after it does a hidden menu show that the book
    // used up the Escape.
    manager->relayout();
    EXPECT_FALSE(book().isVisible());
    EXPECT_FALSE(manager->getInGameMainMenu().isVisible());
}

// The game's book through its page buttons: within a chapter, across chapters both ways, and
// past both ends, where the page stays.
TEST_F(HandbookGuiGl, NextAndPrevTurnThroughTheWholeBook) {
    ASSERT_TRUE(book().open());
    EXPECT_EQ(place(), std::make_pair(0, 0));
    EXPECT_EQ(tracker(), "1/" + std::to_string(book().getData().getChapter(0).layouts.size()));
    click(pageWidget("Prev"));
    EXPECT_EQ(place(), std::make_pair(0, 0)) << "the first page stays";

    int turns = 0;
    std::pair<int, int> last = place();
    // Turns forward until a click on Next leaves the place unchanged, which marks the last page.
    // The limit of 200 turns ends the test if the book never stops.
    for (;;) {
        click(pageWidget("Next"));
        if (place() == last) {
            break;
        }
        ASSERT_LT(++turns, 200);
        const auto& chapter = book().getData().getChapter(static_cast<std::size_t>(place().first));
        // A turn leads to a later chapter or to the next page: (0, 2) to (1, 0) passes by the
        // first half, (1, 0) to (1, 1) by the second.
        EXPECT_TRUE(place().first > last.first || place().second == last.second + 1);
        EXPECT_EQ(tracker(),
                  std::to_string(place().second + 1) + "/" + std::to_string(chapter.layouts.size()));
        last = place();
    }
    EXPECT_EQ(place().first, static_cast<int>(HandbookData::ChapterCount) - 1)
        << "the last page is the FAQ's";
    // Chapter 11 has to be the last one here, which fits the check above only while ChapterCount
    // is 12.
    EXPECT_EQ(static_cast<std::size_t>(place().second) + 1, book().getData().getChapter(11).layouts.size());

    // The click that moved nothing left the loop before the count, so turns holds real turns only:
    // a book of three pages gives two.
    for (int back = 0; back < turns; ++back) {
        click(pageWidget("Prev"));
    }
    EXPECT_EQ(place(), std::make_pair(0, 0)) << "as many turns back lead to the first page";

    click(book().getRoot()->findWidget("Lift"));
    EXPECT_EQ(place(), std::make_pair(3, 0)) << "a tab opens its chapter";
    click(pageWidget("Prev"));
    // Chapter 2 comes just before the Lift's chapter 3. With four pages in it, Prev must land on
    // (2, 3).
    const int bearingPages = static_cast<int>(book().getData().getChapter(2).layouts.size());
    EXPECT_EQ(place(), std::make_pair(2, bearingPages - 1)) << "the previous chapter at its last page";
}

// Drives the book's own update, so the times are exact: after 0.6, 1.2 and 2.2 seconds in all, the
// button is unselected, selected and unselected again. The pointer to the button stays good
// because no page is turned meanwhile.
TEST_F(HandbookGuiGl, TheNextButtonBlinksWhileALaterPageExists) {
    ASSERT_TRUE(book().open());
    ASSERT_TRUE(book().getPager().hasNextSubPage());
    MyGUI::Button* next = pageWidget("Next")->castType<MyGUI::Button>();
    book().update(0.6f);
    EXPECT_FALSE(next->getStateSelected());
    book().update(0.6f);
    EXPECT_TRUE(next->getStateSelected());
    book().update(1.0f);
    EXPECT_FALSE(next->getStateSelected());
}

// The tooltip panel centred over the tab, one and a half of its heights above the book.
TEST_F(HandbookGuiGl, TheTooltipSitsCentredAboveItsTab) {
    ASSERT_TRUE(book().open());
    MyGUI::Widget* tab = book().getRoot()->findWidget("Engine");
    MyGUI::Widget* panel = book().getToolTipPanel();
    MyGUI::Widget* mainPanel = book().getRoot()->findWidget("MainPanel");
    ASSERT_NE(tab, nullptr);
    ASSERT_NE(panel, nullptr);
    // The event is raised by hand, so the test needs neither a resting pointer nor the toolkit's
    // tooltip delay.
    MyGUI::ToolTipInfo show(MyGUI::ToolTipInfo::Show, 0, tab->getAbsolutePosition());
    tab->eventToolTip(tab, show);
    ASSERT_TRUE(panel->getVisible());
    MyGUI::TextBox* text = panel->findWidget("Text")->castType<MyGUI::TextBox>();
    EXPECT_EQ(text->getCaption().asUTF8(), "  Engines turn wheels  ") << "the tag is the language file's";
    // The panel is exactly as wide as its text, so the two spaces at each end of the caption act
    // as its side margins.
    const int width = text->getTextSize().width;
    EXPECT_EQ(panel->getWidth(), width);
    // Half the extra width goes to each side: for a tab at 100, 40 wide, and a text 100 wide, the
    // panel starts at 100 - 30 = 70, and both have their centre at 120 within the main panel.
    EXPECT_EQ(panel->getLeft(), mainPanel->getLeft() + tab->getLeft() - (width - tab->getWidth()) / 2);
    // The product is cut to whole pixels: a panel 25 high sits 37 above the main panel's top, not
    // 37.5.
    EXPECT_EQ(panel->getTop(),
              mainPanel->getTop() - static_cast<int>(1.5f * static_cast<float>(panel->getHeight())));
    tab->eventToolTip(tab, MyGUI::ToolTipInfo(MyGUI::ToolTipInfo::Hide));
    EXPECT_FALSE(panel->getVisible());
}

// Runs once with the book open and once closed; the close() at the end of each pass lets the
// second begin with a hidden book.
TEST_F(HandbookGuiGl, ASizeChangeKeepsThePageAndWhetherTheBookShows) {
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "open" : "closed");
        book().showChapter("Lift");
        book().nextPage();
        ASSERT_EQ(place(), std::make_pair(3, 1));
        if (open) {
            // Opened after the page is chosen, so the checks below also cover that opening does
            // not turn back to the first page.
            book().open();
        }
        // Shown by hand, so that the check for a hidden tooltip after the rebuild has something to
        // detect.
        book().getToolTipPanel()->setVisible(true);
        // This only marks the rebuild as pending; relayout() carries it out.
        manager->setScreenSize(800, 450);
        manager->relayout();
        EXPECT_EQ(book().isVisible(), open);
        EXPECT_EQ(place(), std::make_pair(3, 1));
        EXPECT_EQ(tracker(), "2/" + std::to_string(book().getData().getChapter(3).layouts.size()));
        EXPECT_FALSE(book().getToolTipPanel()->getVisible());
        book().close();
    }
}

// A book whose data falls short: an empty chapter is skipped (and its tab hidden), a page whose
// layout does not load stays empty with one log line, and a "Video" click hands its address to
// the overlay's browser.
TEST_F(HandbookGuiGl, ShortDataLeavesEmptyPagesAndVideosReachTheOverlay) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    const fs::path home = fs::temp_directory_path() / ("brasswick-handbook-" + std::to_string(::getpid()));
    ScopedEnv xdg("XDG_DATA_HOME", home.c_str());
    ASSERT_TRUE(SteamAPI_Init());
    // Lets layouts named by the test data be found by file name, so it has to happen before the
    // book loads its pages.
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(BRASSWICK_TEST_DATA_DIR, "FileSystem",
                                                                   "GUI");
    LogCapture log;
    // The manager has already set the book up with the game's data; this second call puts the
    // test's data in its place. The turns below rely on three pages in chapter 0, the second
    // without a layout that loads, none in chapter 1 and at least one in chapter 2.
    book().initialise(manager->getGuiArea(), manager->getScaleY(),
                      fs::path(BRASSWICK_TEST_DATA_DIR) / "HandbookVideoTest.json");
    EXPECT_FALSE(book().getRoot()->findWidget("Tutorial")->getVisible());
    EXPECT_FALSE(book().getRoot()->findWidget("Lift")->getVisible());
    ASSERT_TRUE(book().open());

    MyGUI::Widget* video = pageWidget("Video");
    ASSERT_NE(video, nullptr);
    click(video);
    EXPECT_EQ(SteamStandIn::instance()->overlayWebPages(),
              std::vector<std::string>{"https://example.org/brasswick/welding"});

    // Drops what was logged so far, so that the single line expected below belongs to this page
    // turn.
    log.lines.clear();
    click(pageWidget("Next"));
    EXPECT_EQ(place(), std::make_pair(0, 1));
    EXPECT_EQ(book().getSubPagePanel(), nullptr);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("HandbookMissingTest.layout"), std::string::npos);

    // The empty page has no Next button to click, so the book is turned directly, from (0, 1) to
    // (0, 2).
    book().nextPage();
    click(pageWidget("Next"));
    EXPECT_EQ(place(), std::make_pair(2, 0)) << "the empty chapter is passed over";
    click(pageWidget("Prev"));
    EXPECT_EQ(place(), std::make_pair(0, 2));
    EXPECT_EQ(tracker(), "3/3");
    SteamAPI_Shutdown();
    fs::remove_all(home);
}

// The game's data: every chapter has pages, every page's layout loads with its page buttons,
// every text tag of the book, its pages and its tooltips is in the language file, and every
// line of a page fits its box.
TEST_F(HandbookGuiGl, TheGamesBookIsCompleteAndEveryTagIsKnown) {
    const HandbookData& data = book().getData();
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(data.getProblems().empty()) << data.getProblems().front();
    const fs::path run(BRASSWICK_RUN_DIR);
    std::set<std::string> known;
    std::istringstream language(fileText(run / "Bin" / "en-US.txt"));
    for (std::string line; std::getline(language, line);) {
        // The tag is the text before the first space; a line without a space is taken whole,
        // because find then gives npos.
        known.insert(line.substr(0, line.find(' ')));
    }
    // Matches a name between "#{" and "}"; the first group holds the bare name, the form in which
    // the language file lists it.
    const std::regex tag(R"(#\{([A-Za-z0-9_]+)\})");
    auto checkTags = [&](const std::string& text, const std::string& where) {
        for (std::sregex_iterator it(text.begin(), text.end(), tag), end; it != end; ++it) {
            EXPECT_TRUE(known.count((*it)[1].str())) << where << ": " << (*it)[1].str();
        }
    };
    checkTags(fileText(run / "Data" / "Gui" / "Layouts" / HandbookGui::LayoutName), HandbookGui::LayoutName);
    for (std::size_t i = 0; i < HandbookData::ChapterCount; ++i) {
        const HandbookData::Chapter& chapter = data.getChapter(i);
        SCOPED_TRACE(chapter.name);
        ASSERT_FALSE(chapter.layouts.empty());
        ASSERT_NE(book().getRoot()->findWidget(chapter.name), nullptr);
        EXPECT_TRUE(book().getRoot()->findWidget(chapter.name)->getVisible());
        ASSERT_FALSE(chapter.tooltip.empty());
        // The chapter's name serves both as its tab's widget name and as the stem of two textures:
        // "Lift" needs "Lift.png" and "Lift on.png".
        for (const char* suffix : {".png", " on.png"}) {
            EXPECT_TRUE(fs::is_regular_file(run / "Data" / "Gui" / "Textures" / (chapter.name + suffix)))
                << suffix;
        }
        checkTags(chapter.tooltip, "tooltip");
        ASSERT_TRUE(book().showChapter(chapter.name));
        for (std::size_t page = 0; page < chapter.layouts.size(); ++page) {
            SCOPED_TRACE(chapter.layouts[page]);
            ASSERT_NE(book().getSubPagePanel(), nullptr);
            for (const char* name : {"PageToggle", "Prev", "Next", "Tracker"}) {
                EXPECT_NE(pageWidget(name), nullptr) << name;
            }
            checkTags(fileText(run / "Data" / "Gui" / "Layouts" / chapter.layouts[page]),
                      chapter.layouts[page]);
            // Every line of the page fits its box: a longer text would be cut off.
            std::vector<MyGUI::Widget*> widgets{book().getSubPagePanel()};
            // The list grows while it is walked, so every widget below the page is reached. It
            // goes by index because push_back may move the elements and would invalidate
            // iterators.
            for (std::size_t i = 0; i < widgets.size(); ++i) {
                for (std::size_t child = 0; child < widgets[i]->getChildCount(); ++child) {
                    widgets.push_back(widgets[i]->getChildAt(child));
                }
                // Gives null instead of throwing for a widget that holds no text, which is then
                // passed over.
                if (auto* text = widgets[i]->castType<MyGUI::TextBox>(false)) {
                    EXPECT_LE(text->getTextSize().width, text->getWidth()) << text->getCaption().asUTF8();
                }
            }
            // Keeps the book in step with the page index. After a chapter's last page it runs on
            // into the next chapter, or stays at the book's end; showChapter then sets the place
            // for the next pass.
            book().nextPage();
        }
    }
}
