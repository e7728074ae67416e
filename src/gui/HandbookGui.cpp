/*
 * Runs a tabbed book window made from MyGUI layouts: one layout gives the frame with its tabs, and
 * each sub-page is a separate layout loaded into the frame when shown. The pager decides which
 * chapter and sub-page is current; tab clicks, page buttons and rebuilds all end in showSubPage,
 * which replaces the loaded page with the one the pager names. initialise must have built the
 * widgets before open can show them, and opening or closing only toggles the backdrop's
 * visibility. Widget pointers are cleared before their widgets are destroyed, so handlers that
 * fire during teardown find null and do nothing.
 */
#include "gui/HandbookGui.h"

#include "app/console/GlobalHooks.h"
#include "app/settings/DataPaths.h"
#include "audio/AudioManager.h"
#include "gui/CaptionFit.h"
#include "gui/ScaleWidgetFonts.h"
#include "gui/WidgetTeardown.h"
#include "platform/steam/SteamApi.h"
#include "platform/window/GameWindow.h"

#include <MyGUI_ToolTipManager.h>

#include <vector>

namespace {

// One placer for the whole program, created on first use, so it can be bound before a window is
// built.
std::function<void(int32_t, int32_t)>& pointerPlacer() {
    static std::function<void(int32_t, int32_t)> placer;
    return placer;
}

bool toolkitUp() {
    return MyGUI::Gui::getInstancePtr() != nullptr;
}

void logLine(const std::string& text) {
    consolePrint(("Handbook: " + text + "\n").c_str());
}

// Passes a null parent through as a null result, so lookups can be chained (panel, then a widget
// inside it) and tested once at the end.
MyGUI::Widget* childNamed(MyGUI::Widget* parent, const std::string& name) {
    return parent != nullptr ? parent->findWidget(name) : nullptr;
}

// Walks the tree depth first, the given widget included. A page may hold several widgets of this
// name, while a lookup by name yields just one.
void collectVideos(MyGUI::Widget* widget, std::vector<MyGUI::Widget*>& videos) {
    if (widget->getName() == "Video") {
        videos.push_back(widget);
    }
    for (std::size_t i = 0; i < widget->getChildCount(); ++i) {
        collectVideos(widget->getChildAt(i), videos);
    }
}

// The book's layouts are drawn for a 1080-line screen: their coordinates scale with the GUI
// area as their fonts do.
void scaleCoords(MyGUI::Widget* widget, float factor) {
    const MyGUI::IntCoord coord = widget->getCoord();
    // The cast drops the fraction: 33 at a factor of 0.5 gives 16.
    auto scaled = [factor](int value) { return static_cast<int>(static_cast<float>(value) * factor); };
    widget->setCoord(scaled(coord.left), scaled(coord.top), scaled(coord.width), scaled(coord.height));
    // A child's coordinates are relative to its parent, so each level takes the same factor.
    for (std::size_t i = 0; i < widget->getChildCount(); ++i) {
        scaleCoords(widget->getChildAt(i), factor);
    }
}

void setImage(MyGUI::Widget* widget, const std::string& texture) {
    // castType(false) gives null for a widget of another type instead of failing, so a tab or
    // video that is no image box is left as it is.
    if (MyGUI::ImageBox* image = widget != nullptr ? widget->castType<MyGUI::ImageBox>(false) : nullptr) {
        image->setImageTexture(texture);
    }
}

} // namespace

void HandbookGui::initialise(const GuiArea& area, float newScale) {
    initialise(area, newScale, handbookPath);
}

void HandbookGui::initialise(const GuiArea& area, float newScale, const std::filesystem::path& dataFile) {
    if (!toolkitUp()) {
        return;
    }
    // A second initialise starts from nothing; otherwise the former widgets would stay on screen
    // with no pointer to them.
    destroyWidgets();
    // The data must be loaded before build, which hides the tabs of chapters without pages.
    data.load(dataFile);
    for (const std::string& problem : data.getProblems()) {
        logLine(problem);
    }
    build(area, newScale);
    pager = HandbookPager(data);
    pager.showFirst();
    // A negative chapter means there is none to show, and it must not be used as an index; the
    // book then stays without a sub-page.
    if (pager.getChapter() >= 0) {
        showChapter(HandbookData::chapterNames[static_cast<std::size_t>(pager.getChapter())]);
    }
    // build creates the backdrop before anything that can fail, so it exists here even when the
    // layout did not load.
    backdrop->setVisible(false);
}

void HandbookGui::build(const GuiArea& area, float newScale) {
    scale = newScale;
    MyGUI::Gui& gui = MyGUI::Gui::getInstance();
    backdrop = gui.createWidgetT("Widget", "WhiteSkin",
                                 MyGUI::IntCoord(area.left, area.top, area.width, area.height),
                                 MyGUI::Align::Default, "Back", "");
    backdrop->setColour(MyGUI::Colour(0.0f, 0.0f, 0.0f));
    backdrop->setAlpha(0.6f);
    const MyGUI::VectorWidgetPtr roots =
        MyGUI::LayoutManager::getInstance().loadLayout(LayoutName, "", backdrop);
    for (MyGUI::Widget* root : roots) {
        // The backdrop's alpha of 0.6 is meant for the dimming alone; without this the book would
        // be see-through too.
        root->setInheritsAlpha(false);
        scaleCoords(root, newScale);
    }
    const MyGUI::IntSize view = MyGUI::RenderManager::getInstance().getViewSize();
    // The backdrop now starts at 0, 0 and covers the view, so a position inside it is also a
    // screen position. The centring below and the tooltip's placement rely on this.
    backdrop->setCoord(0, 0, view.width, view.height);
    mainPanel = childNamed(backdrop, "MainPanel");
    if (mainPanel == nullptr) {
        logLine(std::string("the layout ") + LayoutName + " did not load");
        return;
    }
    // Done after scaling, since it needs the final size: a panel 1200 wide in a view of 1920
    // starts at 360.
    mainPanel->setPosition((view.width - mainPanel->getWidth()) / 2,
                           (view.height - mainPanel->getHeight()) / 2);
    page = childNamed(mainPanel, "Page");
    toolTipPanel = childNamed(backdrop, "ToolTipPanel");
    MyGUI::Widget* text = childNamed(toolTipPanel, "Text");
    toolTipText = text != nullptr ? text->castType<MyGUI::TextBox>(false) : nullptr;
    if (toolTipPanel != nullptr) {
        toolTipPanel->setVisible(false);
        // The tooltip must not catch the pointer, or it could take the focus from the tab it
        // belongs to.
        toolTipPanel->setNeedMouseFocus(false);
    }
    for (std::size_t i = 0; i < HandbookData::ChapterCount; ++i) {
        MyGUI::Widget* tab = childNamed(mainPanel, HandbookData::chapterNames[i]);
        tabs[i] = tab;
        if (tab == nullptr) {
            continue;
        }
        tab->setVisible(data.hasPages(i));
        // MyGUI raises eventToolTip only for widgets that ask for it.
        tab->setNeedToolTip(true);
        tab->eventMouseButtonClick += MyGUI::newDelegate(this, &HandbookGui::onTabClick);
        tab->eventMouseSetFocus += MyGUI::newDelegate(this, &HandbookGui::onTabFocus);
        tab->eventMouseLostFocus += MyGUI::newDelegate(this, &HandbookGui::onTabLostFocus);
        tab->eventToolTip += MyGUI::newDelegate(this, &HandbookGui::onTabToolTip);
        setImage(tab, std::string(HandbookData::chapterNames[i]) + ".png");
    }
    if (MyGUI::Widget* closeButton = childNamed(mainPanel, "Close")) {
        closeButton->eventMouseButtonClick += MyGUI::newDelegate(this, &HandbookGui::onCloseClick);
    }
    // Covers the frame's fonts only; no sub-page is loaded yet, and showSubPage scales each one
    // itself.
    scaleWidgetFonts(backdrop, scale);
}

void HandbookGui::rebuild(const GuiArea& area, float newScale) {
    if (backdrop == nullptr || !toolkitUp()) {
        return;
    }
    // Read before the widgets go, as the new backdrop starts out visible. The pager is not
    // touched, so showSubPage brings back the same sub-page.
    const bool visible = backdrop->getVisible();
    destroyWidgets();
    build(area, newScale);
    showSubPage();
    backdrop->setVisible(visible);
    if (toolTipPanel != nullptr) {
        toolTipPanel->setVisible(false);
    }
}

void HandbookGui::destroyWidgets() {
    // The tab under the pointer loses it and its tooltip goes while the book is whole.
    letGoOfWidgets(backdrop);
    // The root is kept in a local while all members are cleared, so a focus, tooltip or button
    // event raised during the destruction meets null pointers and not dying widgets.
    MyGUI::Widget* gone = backdrop;
    backdrop = nullptr;
    mainPanel = nullptr;
    page = nullptr;
    subPanel = nullptr;
    nextButton = nullptr;
    toolTipPanel = nullptr;
    toolTipText = nullptr;
    tabs = {};
    destroyWidgetTree(gone);
}

bool HandbookGui::isVisible() const {
    return backdrop != nullptr && backdrop->getVisible();
}

void HandbookGui::setPointerPlacer(std::function<void(int32_t x, int32_t y)> placer) {
    pointerPlacer() = std::move(placer);
}

bool HandbookGui::open() {
    if (backdrop == nullptr || backdrop->getVisible()) {
        return false;
    }
    // Tooltips appear without a wait. The delay belongs to the toolkit's single tooltip manager,
    // so it is not limited to the book.
    MyGUI::ToolTipManager::getInstance().setDelayVisible(0.0f);
    const MyGUI::IntSize view = MyGUI::RenderManager::getInstance().getViewSize();
    // The toolkit compares each move's wheel with the last one it heard: a move with any other
    // wheel than the program's would turn the wheel over the book, and again at the next move.
    if (const auto& placer = pointerPlacer()) {
        placer(view.width / 2, view.height / 2);
    } else {
        MyGUI::InputManager::getInstance().injectMouseMove(view.width / 2, view.height / 2, 0);
    }
    // The window's own cursor goes to the same point as the toolkit's pointer, so the two agree.
    if (GameWindow* window = GameWindow::firstWindow()) {
        window->setCursorPosition({view.width / 2, view.height / 2});
    }
    backdrop->setVisible(true);
    playSound("Handbook - Open");
    // Raised after the book is visible, so a listener that asks isVisible gets true; close
    // likewise hides the book before raising its event.
    raise(CE_HANDBOOK_OPENED);
    return true;
}

// Only hides: the widgets and the pager's place remain, and the next open shows the same sub-page.
bool HandbookGui::close() {
    if (!isVisible()) {
        return false;
    }
    backdrop->setVisible(false);
    if (toolTipPanel != nullptr) {
        toolTipPanel->setVisible(false);
    }
    MyGUI::ToolTipManager::getInstance().setDelayVisible(0.0f);
    playSound("Handbook - Close");
    raise(CE_HANDBOOK_CLOSED);
    return true;
}

void HandbookGui::update(float dt) {
    if (!pager.hasNextSubPage()) {
        blinkTimer = 0.0f;
        return;
    }
    blinkTimer += dt;
    // A long frame makes up for each whole second: a dt of 2.5 from zero flips twice and leaves
    // 0.5, so the highlight ends as it began.
    while (blinkTimer > 1.0f) {
        blinkTimer -= 1.0f;
        nextHighlighted = !nextHighlighted;
        if (nextButton != nullptr) {
            nextButton->setStateSelected(nextHighlighted);
        }
    }
}

bool HandbookGui::showChapter(const std::string& name) {
    const int index = HandbookData::chapterIndex(name);
    // An unknown name is refused before the pager is asked. On false the page on display stays as
    // it was.
    if (index < 0 || !pager.showChapter(static_cast<std::size_t>(index))) {
        return false;
    }
    // A clicked tab still has its hover image; the current chapter's tab carries the plain one,
    // and onTabFocus does not highlight it again.
    setTabImage(name, false);
    playSound("Handbook - Turn page");
    showSubPage();
    return true;
}

void HandbookGui::nextPage() {
    // The sound and the reload below happen even if the pager has nowhere to go.
    playSound("Handbook - Turn page");
    const int before = pager.getChapter();
    pager.next();
    // When the turn ends in another chapter, that chapter's tab may be highlighted under the
    // pointer and gets its plain image. With no chapter at all both values stay equal, so a
    // negative index is not used.
    if (pager.getChapter() != before) {
        setTabImage(HandbookData::chapterNames[static_cast<std::size_t>(pager.getChapter())], false);
    }
    showSubPage();
}

void HandbookGui::previousPage() {
    playSound("Handbook - Turn page");
    const int before = pager.getChapter();
    pager.previous();
    if (pager.getChapter() != before) {
        setTabImage(HandbookData::chapterNames[static_cast<std::size_t>(pager.getChapter())], false);
    }
    showSubPage();
}

void HandbookGui::showSubPage() {
    if (page == nullptr) {
        return;
    }
    // The old page is detached before it is destroyed. The click that led here may come from a
    // button on that page, so the click handlers must not use their sender after turning the page.
    MyGUI::Widget* shownPage = subPanel;
    subPanel = nullptr;
    nextButton = nullptr;
    destroyWidgetTree(shownPage);
    // The new page's button starts unselected, and the flag must match it for the next flip to
    // show.
    nextHighlighted = false;
    const std::string layout = pager.getLayout();
    if (layout.empty()) {
        return;
    }
    const MyGUI::VectorWidgetPtr roots = MyGUI::LayoutManager::getInstance().loadLayout(layout, "", page);
    for (MyGUI::Widget* root : roots) {
        // Keeps the first root named "MainPanel" and destroys the others, which would otherwise
        // pile up in the page with each turn.
        if (subPanel == nullptr && root->getName() == "MainPanel") {
            subPanel = root;
        } else {
            MyGUI::Gui::getInstance().destroyWidget(root);
        }
    }
    if (subPanel == nullptr) {
        logLine("the page layout " + layout + " did not load");
        return;
    }
    scaleCoords(subPanel, scale);
    scaleWidgetFonts(subPanel, scale);
    MyGUI::Widget* toggle = childNamed(subPanel, "PageToggle");
    MyGUI::Widget* prev = childNamed(toggle, "Prev");
    MyGUI::Widget* next = childNamed(toggle, "Next");
    MyGUI::Widget* trackerWidget = childNamed(toggle, "Tracker");
    MyGUI::TextBox* tracker =
        trackerWidget != nullptr ? trackerWidget->castType<MyGUI::TextBox>(false) : nullptr;
    // Only logged: whichever of the three exist are still connected below.
    if (prev == nullptr || next == nullptr || tracker == nullptr) {
        logLine("the page layout " + layout + " lacks its page buttons");
    }
    if (prev != nullptr) {
        prev->eventMouseButtonClick += MyGUI::newDelegate(this, &HandbookGui::onPrevClick);
    }
    if (next != nullptr) {
        next->eventMouseButtonClick += MyGUI::newDelegate(this, &HandbookGui::onNextClick);
        // Null when "Next" is not a button: clicks still turn the page, but update has nothing to
        // highlight.
        nextButton = next->castType<MyGUI::Button>(false);
    }
    if (tracker != nullptr) {
        tracker->setCaption(pager.trackerText());
    }
    std::vector<MyGUI::Widget*> videos;
    collectVideos(subPanel, videos);
    for (MyGUI::Widget* video : videos) {
        video->eventMouseButtonPressed += MyGUI::newDelegate(this, &HandbookGui::onVideoPressed);
        video->eventMouseButtonReleased += MyGUI::newDelegate(this, &HandbookGui::onVideoReleased);
        video->eventMouseButtonClick += MyGUI::newDelegate(this, &HandbookGui::onVideoClick);
    }
    requestCaptionCheck();
}

void HandbookGui::setTabImage(const std::string& name, bool highlighted) {
    const int index = HandbookData::chapterIndex(name);
    if (index >= 0) {
        // The image's name is built from the tab's name, with " on" added for the highlighted one.
        // A tab the layout lacks is null, which setImage ignores.
        setImage(tabs[static_cast<std::size_t>(index)], name + (highlighted ? " on.png" : ".png"));
    }
}

void HandbookGui::playSound(const char* name) const {
    if (AudioManager* audio = AudioManager::getInstance()) {
        audio->playSound(name);
    }
}

void HandbookGui::onTabClick(MyGUI::Widget* sender) {
    showChapter(sender->getName());
}

void HandbookGui::onTabFocus(MyGUI::Widget* sender, MyGUI::Widget* old) {
    (void)old;
    if (mainPanel == nullptr) {
        return;
    }
    const int index = HandbookData::chapterIndex(sender->getName());
    // The current chapter's tab neither lights up nor makes a sound.
    if (index >= 0 && index != pager.getChapter()) {
        setTabImage(sender->getName(), true);
        playSound("Handbook - Highlight");
    }
}

void HandbookGui::onTabLostFocus(MyGUI::Widget* sender, MyGUI::Widget* next) {
    (void)next;
    // Needs no check of its own: during teardown the tabs are already null.
    setTabImage(sender->getName(), false);
}

void HandbookGui::onTabToolTip(MyGUI::Widget* sender, const MyGUI::ToolTipInfo& info) {
    const int index = HandbookData::chapterIndex(sender->getName());
    if (mainPanel == nullptr || toolTipPanel == nullptr || toolTipText == nullptr || index < 0) {
        return;
    }
    // The event comes for showing and for hiding; hiding ends here, before any text is laid out.
    toolTipPanel->setVisible(info.type == MyGUI::ToolTipInfo::Show);
    if (info.type != MyGUI::ToolTipInfo::Show) {
        return;
    }
    const std::string& tooltip = data.getChapter(static_cast<std::size_t>(index)).tooltip;
    // The caption must be set before the width is read, as the panel is sized to the text; the
    // spaces are its side margins.
    toolTipText->setCaption("  " + MyGUI::LanguageManager::getInstance().replaceTags(tooltip) + "  ");
    const int textWidth = toolTipText->getTextSize().width;
    const int height = toolTipPanel->getHeight();
    toolTipPanel->setSize(textWidth, height);
    toolTipText->setSize(textWidth, height);
    // Centres the tooltip on the tab. With the panel at 360, a tab at 100 that is 60 wide and a
    // text of 200, x is 460 - 70 = 390, and both middles lie at 490.
    const int x = mainPanel->getLeft() + sender->getLeft() - (textWidth - sender->getWidth()) / 2;
    // One and a half heights above the panel leaves a gap of half a height: a tooltip 40 high over
    // a panel at 140 starts at 80 and ends at 120.
    const int y = mainPanel->getTop() - static_cast<int>(1.5f * static_cast<float>(height));
    toolTipPanel->setPosition(x, y);
}

void HandbookGui::onCloseClick(MyGUI::Widget* sender) {
    (void)sender;
    close();
}

void HandbookGui::onPrevClick(MyGUI::Widget* sender) {
    (void)sender;
    previousPage();
}

void HandbookGui::onNextClick(MyGUI::Widget* sender) {
    (void)sender;
    nextPage();
}

void HandbookGui::onVideoPressed(MyGUI::Widget* sender, int left, int top, MyGUI::MouseButton button) {
    (void)left;
    (void)top;
    (void)button;
    setImage(sender, "VideoButtonPressed.png");
}

void HandbookGui::onVideoReleased(MyGUI::Widget* sender, int left, int top, MyGUI::MouseButton button) {
    (void)left;
    (void)top;
    (void)button;
    // subPanel is null while a page is being replaced or destroyed, and a release that arrives
    // then must not change the widget's image.
    if (subPanel != nullptr) {
        setImage(sender, "VideoButton.png");
    }
}

void HandbookGui::onVideoClick(MyGUI::Widget* sender) {
    const std::string link = sender->getUserString("Link");
    // A widget without a "Link" gives an empty string, and a pipe of 0 means the Steam API is not
    // running; in both cases the click does nothing.
    if (link.empty() || SteamAPI_GetHSteamPipe() == 0) {
        return;
    }
    if (ISteamFriends* friends = SteamFriends()) {
        friends->ActivateGameOverlayToWebPage(link.c_str());
    }
}
