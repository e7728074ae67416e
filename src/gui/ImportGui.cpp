/*
 * Runs the window of the player's blueprint library: a grid of saved and downloaded blueprints
 * with title, description, part list and turning preview, and buttons to build, share, re-picture
 * or delete the selected one. The records belong to SteamWorkshopManager; here they are held as
 * weak pointers, and selectedIndex is the place in that list which the buttons act on. refreshList
 * fills the grid and ends in selectItem, which reads the blueprint file and fills the widgets.
 * initialise must come first, and update must keep running, since it finishes what buildSelected
 * and uploadSelected start.
 */
#include "gui/ImportGui.h"

#include "app/settings/TextFile.h"
#include "gui/ScaleWidgetFonts.h"
#include "gui/WidgetTeardown.h"
#include "gui/menu/LayoutWidget.h"
#include "gui/preview/ModelPreviewGenerator.h"
#include "gui/state/HudState.h"
#include "objects/client/GameObjectManager.h"
#include "objects/lift/Lift.h"
#include "persistence/BlueprintDescription.h"
#include "persistence/SteamWorkshopItem.h"
#include "persistence/SteamWorkshopManager.h"
#include "persistence/blueprint/BlueprintPreviewReader.h"
#include "platform/steam/SteamApi.h"
#include "tools/BlueprintBuildRequest.h"

#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* ItemDescriptionsFile = "../Data/Gui/InventoryItemDescriptions.json";

void showAlert(const std::string& text) {
    HudState::shared().showMessage(text, ImportGui::AlertSeconds);
}

// Gives 0 when there is no Steam connection or no user. The pipe is tested first because the user
// interface can only be asked for once the Steam API is running.
uint64_t ownSteamId() {
    if (SteamAPI_GetHSteamPipe() == 0 || SteamUser() == nullptr) {
        return 0;
    }
    return SteamUser()->GetSteamID().ConvertToUint64();
}

// The error_code form keeps a file system failure from throwing, so an unreachable path counts as
// a missing file.
bool blueprintFileExists(const SteamWorkshopItem& item) {
    std::error_code error;
    return !item.blueprintFile.empty() && fs::is_regular_file(item.blueprintFile, error) && !error;
}

using blueprintwidgets::toUtf8;
using blueprintwidgets::toWide;

} // namespace

ImportGui::ImportGui() = default;

// The body runs before the members are destroyed, so shutdown can still use the preview generator,
// the tabs and the part list.
ImportGui::~ImportGui() {
    *alive = false;
    shutdown();
}

// The lift is asked for at each use and not kept, so callers must be ready for null, which is also
// the answer while no source is set.
std::shared_ptr<Lift> ImportGui::lift() const {
    return liftSource ? liftSource() : nullptr;
}

// Null for an index past the end and for a record the manager has let go of since the list was
// read, so callers test the result before use.
std::shared_ptr<SteamWorkshopItem> ImportGui::getItem(size_t index) const {
    return index < items.size() ? items[index].lock() : nullptr;
}

// Builds the hidden window and its delete question, and does nothing when there is no MyGUI
// instance. It can be called again at a new size or scale, but the selection then goes back to the
// first blueprint; recreate is the call that keeps it.
void ImportGui::initialise(const GuiArea& area, float newScaleX, float newScaleY) {
    if (MyGUI::Gui::getInstancePtr() == nullptr) {
        return;
    }
    // Takes down an earlier window first, so a second call does not leave two sets of widgets or a
    // preview bound to an old canvas.
    shutdown();
    scaleX = newScaleX;
    scaleY = newScaleY;
    selectedIndex = 0;
    previewGenerator = std::make_shared<ModelPreviewGenerator>();
    previewGenerator->initialise();
    itemDescriptions.load(ItemDescriptionsFile);
    buildWindow(area);
    deleteConfirmation = blueprintwidgets::createQuestion(DeleteQuestion, scaleY);
    for (const char* name : {"Close", "No", "Yes"}) {
        findLayoutWidget<MyGUI::Button>(deleteConfirmation, name)->eventMouseButtonClick +=
            MyGUI::newDelegate(this, &ImportGui::onClick);
    }
    if (SteamWorkshopManager* manager = SteamWorkshopManager::getInstance()) {
        // The manager may outlive this object, so the callback holds only a weak pointer to alive
        // and tests it before touching `this`.
        manager->setItemsChangedCallback([this, alive = std::weak_ptr<bool>(alive)] {
            if (!alive.expired()) {
                refreshList();
            }
        });
    }
    window->setVisible(false);
}

void ImportGui::buildWindow(const GuiArea& area) {
    window = blueprintwidgets::createWindow(area, LayoutName);

    titleBox = findLayoutWidget<MyGUI::EditBox>(window, "Title");
    titleBox->eventEditTextChange += MyGUI::newDelegate(this, &ImportGui::onTitleChanged);
    titleBox->setNeedToolTip(true);
    titleBox->eventToolTip += MyGUI::newDelegate(this, &ImportGui::onToolTip);

    auto* canvas = findLayoutWidget<MyGUI::Canvas>(window, "Preview");
    previewGenerator->bindCanvas(canvas);
    // Target 0 makes the Workshop's picture, target 1 the library's thumbnails.
    previewGenerator->addOffscreenTarget(1920, 1080, true);
    previewGenerator->addOffscreenTarget(128, 128, false);

    objectGrid = findLayoutWidget<MyGUI::ItemBox>(window, "ObjectGrid");
    objectGrid->requestCreateWidgetItem = MyGUI::newDelegate(this, &ImportGui::createCell);
    objectGrid->requestCoordItem = MyGUI::newDelegate(this, &ImportGui::coordCell);
    objectGrid->requestDrawItem = MyGUI::newDelegate(this, &ImportGui::drawCell);
    objectGrid->eventNotifyItem += MyGUI::newDelegate(this, &ImportGui::onGridNotify);
    objectSlider = findLayoutWidget<MyGUI::ScrollBar>(window, "ObjectGridSlider");
    objectSlider->eventScrollChangePosition += MyGUI::newDelegate(this, &ImportGui::onScroll);

    shapeGrid = findLayoutWidget<MyGUI::ItemBox>(window, "ShapeGrid");
    // The part list only raises a flag here; the sliders are brought back in line with the grids
    // in the next update.
    parts.bind(shapeGrid, scaleX, scaleY, [this] { restoreScroll = true; });
    shapeGrid->setNeedToolTip(true);
    shapeGrid->eventToolTip += MyGUI::newDelegate(this, &ImportGui::onToolTip);

    descriptionBox = findLayoutWidget<MyGUI::EditBox>(window, "DescriptionBox");
    tabs.bind(window, shapeGrid, descriptionBox);
    descriptionBox->eventEditTextChange += MyGUI::newDelegate(this, &ImportGui::onDescriptionChanged);
    descriptionBox->eventMouseWheel += MyGUI::newDelegate(this, &ImportGui::onWheel);
    descriptionBox->setNeedToolTip(true);
    descriptionBox->eventToolTip += MyGUI::newDelegate(this, &ImportGui::onToolTip);

    saveIconButton = findLayoutWidget<MyGUI::ImageBox>(window, "SaveIcon");
    buttonPanel = findLayoutWidget<MyGUI::Widget>(window, "ButtonPanel");
    loadingPanel = findLayoutWidget<MyGUI::Widget>(window, "LoadingPanel");
    progressBar = findLayoutWidget<MyGUI::ProgressBar>(window, "Progress");
    workshopButton = findLayoutWidget<MyGUI::Button>(window, "WorkshopButton");
    browseButton = findLayoutWidget<MyGUI::Button>(window, "SteamWorkshop");
    buildButton = findLayoutWidget<MyGUI::Button>(window, "Build");
    shareButton = findLayoutWidget<MyGUI::Button>(window, "Share");
    deleteButton = findLayoutWidget<MyGUI::Button>(window, "Delete");
    closeButton = findLayoutWidget<MyGUI::Button>(window, "Close");
    // These widgets share one click handler and one hover handler. onClick tells them apart by
    // pointer, hoverTextOf by layout name, so a widget renamed in the layout must be renamed there
    // too.
    for (MyGUI::Widget* widget : std::initializer_list<MyGUI::Widget*>{
             tabs.getPartsTab(), tabs.getDescriptionTab(), saveIconButton, workshopButton, browseButton,
             buildButton, shareButton, deleteButton, closeButton}) {
        widget->eventMouseButtonClick += MyGUI::newDelegate(this, &ImportGui::onClick);
        widget->setNeedToolTip(true);
        widget->eventToolTip += MyGUI::newDelegate(this, &ImportGui::onToolTip);
    }
    loadingPanel->setVisible(false);
    tabs.select(tabs.getDescriptionTab());
    scaleWidgetFonts(window, scaleY);
}

void ImportGui::recreate(const GuiArea& area, float newScaleX, float newScaleY) {
    // An open library stays as the player left it: the same blueprint selected, the same tab,
    // the delete question still asked.
    const bool shown = isVisible();
    const bool asking = isQuestionVisible();
    const bool partsShown = tabs.getPartsTab() != nullptr && tabs.getPartsTab()->getStateSelected();
    const size_t selected = selectedIndex;
    const bool buildable = buildButton != nullptr && buildButton->getEnabled();
    // initialise discards the old widgets and sets selectedIndex to 0, so what is to be kept has
    // to be read above this call.
    initialise(area, newScaleX, newScaleY);
    if (shown && window != nullptr) {
        selectedIndex = selected;
        // This selects the blueprint again, which opens the description tab and decides
        // selectedRefused. The Build button and the parts tab are therefore restored after it, not
        // before.
        refreshList();
        buildButton->setEnabled(buildable && !selectedRefused);
        window->setVisible(true);
        if (partsShown && !selectedRefused) {
            tabs.select(tabs.getPartsTab());
        }
        deleteConfirmation->setVisible(asking);
    }
}

// Can be called with no window built, as initialise does the first time. Afterwards the widget
// pointers are null, which is how the other methods know that there is no window.
void ImportGui::shutdown() {
    // A hover text or a held button of the window ends while it is whole.
    MyGUI::Widget* const oldWindow = window;
    MyGUI::Widget* const oldQuestion = deleteConfirmation;
    letGoOfWidgets(oldWindow);
    letGoOfWidgets(oldQuestion);
    // The generator is bound to the window's canvas, so it ends while that canvas still exists.
    if (previewGenerator) {
        previewGenerator->shutdown();
        previewGenerator.reset();
    }
    // The callback is set only after a window is built, so without a window there is none of ours
    // to replace.
    if (window != nullptr) {
        if (SteamWorkshopManager* manager = SteamWorkshopManager::getInstance()) {
            manager->setItemsChangedCallback([] {});
        }
    }
    // Pointers are cleared before the widget trees are destroyed, so a handler that runs during
    // the destruction finds a null window and not a dying one.
    window = nullptr;
    deleteConfirmation = nullptr;
    objectGrid = nullptr;
    objectSlider = nullptr;
    shapeGrid = nullptr;
    parts.unbind();
    titleBox = nullptr;
    descriptionBox = nullptr;
    tabs.unbind();
    saveIconButton = nullptr;
    buttonPanel = nullptr;
    loadingPanel = nullptr;
    progressBar = nullptr;
    workshopButton = nullptr;
    browseButton = nullptr;
    buildButton = nullptr;
    shareButton = nullptr;
    deleteButton = nullptr;
    closeButton = nullptr;
    items.clear();
    destroyWidgetTree(oldWindow);
    destroyWidgetTree(oldQuestion);
}

bool ImportGui::isVisible() const {
    return window != nullptr && window->getVisible();
}

bool ImportGui::isQuestionVisible() const {
    return deleteConfirmation != nullptr && deleteConfirmation->getVisible();
}

// Opening reads the list again and closing saves the selected record. Both happen before the
// question is looked at, so they take place even when the call ends up closing only the question.
void ImportGui::setVisible(bool visible, bool withSound) {
    if (window == nullptr) {
        return;
    }
    if (visible) {
        refreshList();
        buildButton->setEnabled(!selectedRefused);
        if (withSound) {
            blueprintwidgets::playSound("Blueprint - Open");
        }
    } else {
        saveSelected();
        if (withSound) {
            blueprintwidgets::playSound("Blueprint - Close");
        }
    }
    // An open delete question takes the call for itself: the first close removes the question and
    // leaves the window, the second closes the window.
    if (isQuestionVisible()) {
        deleteConfirmation->setVisible(false);
        return;
    }
    window->setVisible(visible);
    loadingPanel->setVisible(false);
    if (!visible && previewGenerator) {
        previewGenerator->clear();
    }
}

// Writes the selected record to disk. The edit handlers change only the record in memory, so this
// has to run before the selection moves or the window closes.
void ImportGui::saveSelected() {
    SteamWorkshopManager* manager = SteamWorkshopManager::getInstance();
    if (const std::shared_ptr<SteamWorkshopItem> item = getSelectedItem(); item && manager != nullptr) {
        manager->saveItem(*item);
    }
}

// Rebuilds the grid from the manager's records and selects again. It works on a hidden window too,
// because the manager's change callback can call it at such a time.
void ImportGui::refreshList() {
    if (window == nullptr) {
        return;
    }
    SteamWorkshopManager* manager = SteamWorkshopManager::getInstance();
    items.clear();
    objectGrid->removeAllItems();
    parts.clear();
    if (manager != nullptr) {
        // Records whose blueprint file is gone leave the list; their folders are kept.
        manager->dropUnusableItems();
        for (const SteamWorkshopManager::ItemPtr& item : manager->getItems()) {
            if (blueprintFileExists(*item)) {
                // The list and the grid grow together, so the number stored in a cell is its place
                // in items, not in the manager's list. With three records of which the second has
                // no file, items holds the first and third, and their cells carry 0 and 1.
                items.push_back(item);
                objectGrid->addItem(items.size() - 1);
            }
        }
    }
    if (objectGrid->getItemCount() != 0) {
        // The list may have become shorter. With index 4 and three blueprints left, 4 >= 3 and the
        // first one is selected.
        if (selectedIndex >= objectGrid->getItemCount()) {
            selectedIndex = 0;
        }
        descriptionBox->setEnabled(true);
        const size_t keep = selectedIndex;
        // Nothing to save for the list just read: the selection is made afresh.
        selectedIndex = items.size();
        selectItem(keep);
    } else {
        // With nothing to select, the fields are emptied and locked, and the refused mark of an
        // earlier selection is dropped so that it does not keep Build disabled at the next
        // opening.
        selectedRefused = false;
        filling = true;
        titleBox->setOnlyText(EmptyTitle);
        titleBox->setEnabled(false);
        descriptionBox->setOnlyText("");
        filling = false;
        workshopButton->setVisible(false);
        previewGenerator->clear();
        descriptionBox->setEnabled(false);
    }
    blueprintwidgets::fitScrollBar(objectGrid, objectSlider);
    blueprintwidgets::followViewOffset(objectGrid, objectSlider);
}

// Saves the record being left, then fills the window from the new one and reads its file for the
// part list and the preview. An index without a record still becomes the selection, but the
// widgets keep what they showed.
void ImportGui::selectItem(size_t index) {
    if (window == nullptr) {
        return;
    }
    // Has to come before selectedIndex changes, or the edits of the blueprint being left would not
    // be written.
    saveSelected();
    selectedIndex = index;
    const std::shared_ptr<SteamWorkshopItem> item = getSelectedItem();
    if (!item) {
        return;
    }
    // While filling is set, the title handler does not take a change of text for the player's
    // typing; the description handler passes the flag on to refitDescription.
    filling = true;
    titleBox->setOnlyText(toUtf8(item->name));
    titleBox->setEnabled(item->isLocal);
    std::string description = toUtf8(item->description);
    // The creator line is only for display. The box is read-only for such items, and
    // onDescriptionChanged writes to local records alone, so the line does not get into the stored
    // description.
    if (!item->isLocal && !item->creatorName.empty()) {
        description = "Creator: " + toUtf8(item->creatorName) + "\n" + description;
    }
    descriptionBox->setOnlyText(description);
    descriptionBox->setEditReadOnly(!item->isLocal);
    filling = false;

    parts.clear();
    previewGenerator->clear();
    BlueprintPartCounts counts;
    BlueprintPreviewBodies bodies;
    Vec3i minimum;
    Vec3i maximum;
    // The player's own files and other players' Workshop items are read alike, within the
    // bounds of a build request. One that is refused says so and can be neither built nor
    // pictured.
    const bool wasRefused = selectedRefused;
    selectedRefused = !readsAsBlueprint(item->blueprintFile, counts, bodies, minimum, maximum);
    workshopButton->setVisible(item->fileId != 0);
    // UPDATE needs both a local record and a Workshop id. A downloaded item with id 123 shows
    // SHARE although it has an id, and a click on it then leads to the creator check in
    // shareSelected.
    shareButton->setCaption(item->isLocal && item->fileId != 0 ? "UPDATE" : "SHARE");
    if (selectedRefused) {
        filling = true;
        descriptionBox->setOnlyText(UnreadableAlert);
        descriptionBox->setEditReadOnly(true);
        filling = false;
        saveIconButton->setVisible(false);
        buildButton->setEnabled(false);
        objectGrid->redrawAllItems();
        tabs.select(tabs.getDescriptionTab());
        return;
    }
    // Build is enabled again only when the previous selection was the refused one. In other cases
    // it stays as it was, because selectByName may have disabled it for an occupied lift.
    if (wasRefused) {
        buildButton->setEnabled(true);
    }
    if (!bodies.empty()) {
        previewGenerator->show({bodies.begin(), bodies.end()}, minimum, maximum, true);
    }
    parts.show(counts);
    saveIconButton->setVisible(item->isLocal);
    blueprintwidgets::fitScrollBar(shapeGrid, tabs.getPartsSlider());
    blueprintwidgets::fitScrollBar(descriptionBox, tabs.getDescriptionSlider());
    // Wrapping works on the text in the box, so it too runs under filling and is not taken for an
    // edit.
    filling = true;
    blueprintwidgets::wrapEditText(descriptionBox);
    filling = false;
    tabs.getDescriptionSlider()->setScrollPosition(0);
    descriptionBox->setVScrollPosition(0);
    objectGrid->redrawAllItems();
    tabs.select(tabs.getDescriptionTab());
}

// Opens the library at the blueprint with this name; when names repeat, the first match wins. If
// none matches, the selection made by the refresh stays.
void ImportGui::selectByName(const std::wstring& name) {
    if (window == nullptr) {
        return;
    }
    setVisible(true, false);
    for (size_t i = 0; i < items.size(); ++i) {
        const std::shared_ptr<SteamWorkshopItem> item = items[i].lock();
        if (item && item->name == name) {
            selectItem(i);
            break;
        }
    }
    // Comes after the selection, because both setVisible and selectItem can enable the button.
    buildButton->setEnabled(false);
    objectGrid->redrawAllItems();
}

// Reads the file afresh, checks it and queues a build request for the lift. The window closes on
// each path past the first test, also when no request could be sent.
void ImportGui::buildSelected() {
    if (window == nullptr || selectedIndex >= objectGrid->getItemCount()) {
        return;
    }
    const std::shared_ptr<SteamWorkshopItem> item = getSelectedItem();
    SteamWorkshopManager* manager = SteamWorkshopManager::getInstance();
    if (item && !blueprintFileFitsBuild(item->blueprintFile)) {
        // Larger than any build request may carry: the host would refuse it.
        showAlert(TooLargeAlert);
        setVisible(false, false);
        return;
    }
    std::string text;
    if (item) {
        readTextFileWithin(item->blueprintFile, BlueprintBuildRequest::MaxTextBytes, text);
    }
    // An empty text covers a lost record, a failed read and an empty file. Past this point item is
    // not null, which the code below relies on.
    if (text.empty()) {
        setVisible(false, false);
        return;
    }
    // What is sent is what the library read: a file refused there (or changed since into one
    // it refuses) never reaches the lift.
    if (!readsAsBlueprint(text)) {
        showAlert(UnreadableAlert);
        setVisible(false, false);
        return;
    }
    BlueprintBuildRequest request = BlueprintBuildRequest::ofText(0, text);
    const bool packed = !request.compressed.empty();
    const std::shared_ptr<Lift> target = lift();
    GameObjectManager* objects = GameObjectManager::getInstance();
    // The request goes out only if the text could be packed and there is a lift with nothing on
    // it; otherwise the window closes without building.
    if (packed && target && target->getBodies().empty() && objects != nullptr) {
        // The creation this build makes carries this blueprint, whichever lift it lands on: the
        // empty lift at once, or the lift the player puts down with it (followPendingBuild).
        target->setLibraryItem({});
        if (manager != nullptr) {
            // An earlier build still waiting is forgotten first. Only local blueprints are
            // remembered, so a creation built from a downloaded one gets no link to a library
            // record.
            manager->pendingBuildItem.reset();
            if (item->isLocal) {
                manager->pendingBuildItem = item;
            }
        }
        // Must be set before the push, since the request is moved into the queue and is no longer
        // ours afterwards.
        request.liftId = target->getId();
        objects->getQueues().blueprint.push(std::move(request));
        blueprintwidgets::playSound("Blueprint - Build");
    }
    setVisible(false, false);
}

// A record without a Workshop id first asks for one, and its upload starts when the answer arrives
// in onItemCreated. A record that has an id is uploaded at once, but only when the Steam user is
// its creator.
void ImportGui::shareSelected() {
    const std::shared_ptr<SteamWorkshopItem> item = getSelectedItem();
    SteamWorkshopManager* manager = SteamWorkshopManager::getInstance();
    if (!item || manager == nullptr) {
        return;
    }
    if (item->fileId == 0) {
        // The new id goes to the record that asked, whichever is selected when it arrives.
        std::weak_ptr<SteamWorkshopItem> asked = item;
        manager->createItem([this, alive = std::weak_ptr<bool>(alive), asked](uint64_t fileId) {
            if (!alive.expired()) {
                onItemCreated(asked, fileId);
            }
        });
    } else if (ownSteamId() == item->creatorId) {
        uploadSelected();
    } else {
        showAlert(NotCreatorAlert);
    }
}

// The answer comes later, so the record, the manager or the window may be gone by then. An id of 0
// means that no item was made, and the record stays as it was.
void ImportGui::onItemCreated(const std::weak_ptr<SteamWorkshopItem>& asked, uint64_t fileId) {
    const std::shared_ptr<SteamWorkshopItem> item = asked.lock();
    SteamWorkshopManager* manager = SteamWorkshopManager::getInstance();
    if (!item || fileId == 0 || manager == nullptr || window == nullptr) {
        return;
    }
    item->fileId = fileId;
    if (item == getSelectedItem()) {
        item->description = toWide(descriptionBox->getOnlyText());
    }
    // The id is saved before the upload starts, so a failed upload does not lose it and the next
    // try updates the same Workshop item.
    manager->saveItem(*item);
    objectGrid->redrawAllItems();
    // uploadSelected works on the current selection, so it runs only if the asking record is still
    // selected. Otherwise the record keeps its id and the player can upload it later.
    if (item == getSelectedItem()) {
        uploadSelected();
    }
}

void ImportGui::uploadSelected() {
    const std::shared_ptr<SteamWorkshopItem> item = getSelectedItem();
    SteamWorkshopManager* manager = SteamWorkshopManager::getInstance();
    if (!item || manager == nullptr || window == nullptr) {
        return;
    }
    // A folder path that ends in a separator has an empty file name. For "Blueprints/abc/" the
    // parent path is "Blueprints/abc", which gives "abc" and the picture "abc.jpg".
    fs::path name = item->folder.filename();
    if (name.empty()) {
        name = item->folder.parent_path().filename();
    }
    const fs::path picture = manager->getBlueprintTempFolder() / (name.string() + ".jpg");
    std::error_code error;
    fs::create_directories(picture.parent_path(), error);
    // The picture is written before updateItem is called, because its path is handed over there.
    previewGenerator->saveOffscreenTarget(0, picture.string());
    // A handle other than 0 marks an upload in progress; update polls it and puts the buttons back
    // at the end.
    updateHandle = manager->updateItem(*item, picture);
    blueprintwidgets::playSound("Blueprint - Share");
    progressBar->setProgressRange(0);
    progressBar->setProgressPosition(0);
    buttonPanel->setVisible(false);
    loadingPanel->setVisible(true);
    shareButton->setCaption(item->isLocal && item->fileId != 0 ? "UPDATE" : "SHARE");
    objectGrid->redrawAllItems();
}

void ImportGui::deleteSelected() {
    if (deleteConfirmation != nullptr) {
        deleteConfirmation->setVisible(false);
    }
    const std::shared_ptr<SteamWorkshopItem> item = getSelectedItem();
    SteamWorkshopManager* manager = SteamWorkshopManager::getInstance();
    if (!item || manager == nullptr || window == nullptr) {
        return;
    }
    manager->removeItem(item);
    // The lift's link is cleared so that its creation does not go on pointing to the removed
    // record.
    if (const std::shared_ptr<Lift> target = lift()) {
        target->setLibraryItem({});
    }
    // An index past the end makes refreshList fall back to the first blueprint. With three in the
    // list it becomes 3; two remain, 3 >= 2, so 0 is selected.
    selectedIndex = items.size();
    refreshList();
    blueprintwidgets::playSound("Blueprint - Delete");
}

void ImportGui::makeThumbnail() {
    const std::shared_ptr<SteamWorkshopItem> item = getSelectedItem();
    SteamWorkshopManager* manager = SteamWorkshopManager::getInstance();
    if (!item || manager == nullptr || window == nullptr) {
        return;
    }
    if (item->iconFile.empty()) {
        // A folder without a picture gets one of its own.
        item->iconFile = item->folder / BlueprintIconFileName;
    }
    // The record is saved only once the picture has been written.
    if (!previewGenerator->saveOffscreenTarget(1, item->iconFile.string())) {
        showAlert(UnreadableAlert);
        return;
    }
    manager->saveItem(*item);
    objectGrid->redrawAllItems();
    blueprintwidgets::playSound("Blueprint - Camera");
}

// Links the creation on the lift to the blueprint it was built from. The build takes effect some
// time after the request, so update calls this until the lift carries bodies, and the reset then
// makes the link happen once.
void ImportGui::followPendingBuild() {
    SteamWorkshopManager* manager = SteamWorkshopManager::getInstance();
    if (manager == nullptr) {
        return;
    }
    const std::shared_ptr<SteamWorkshopItem> item = manager->pendingBuildItem.lock();
    const std::shared_ptr<Lift> target = lift();
    if (!item || !target || target->getBodies().empty()) {
        return;
    }
    target->setLibraryItem(item);
    manager->pendingBuildItem.reset();
}

// Gives false when the file cannot be read within the size limit or the reader throws. The bounds
// mean something only when the result is true.
bool ImportGui::readsAsBlueprint(const std::filesystem::path& file, BlueprintPartCounts& counts,
                                 BlueprintPreviewBodies& bodies, Vec3i& minimum, Vec3i& maximum) {
    std::string text;
    if (!readTextFileWithin(file, BlueprintBuildRequest::MaxTextBytes, text)) {
        return false;
    }
    try {
        readBlueprintTextForImport(counts, text, bodies, minimum, maximum);
    } catch (const std::exception&) {
        // The reader may have filled part of the results before it threw, so these are emptied and
        // no half-read blueprint is shown.
        counts.clear();
        bodies.clear();
        return false;
    }
    return true;
}

// The same check on text already in memory, with the results thrown away; buildSelected uses it on
// exactly the text it is about to send.
bool ImportGui::readsAsBlueprint(const std::string& text) {
    BlueprintPartCounts counts;
    BlueprintPreviewBodies bodies;
    Vec3i minimum;
    Vec3i maximum;
    try {
        readBlueprintTextForImport(counts, text, bodies, minimum, maximum);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Runs for a hidden window as well, so a build or an upload started before the library was closed
// is still followed to its end.
void ImportGui::update() {
    if (window == nullptr) {
        return;
    }
    followPendingBuild();
    previewGenerator->syncState();
    if (restoreScroll) {
        blueprintwidgets::followViewOffset(shapeGrid, tabs.getPartsSlider());
        blueprintwidgets::followViewOffset(objectGrid, objectSlider);
        restoreScroll = false;
    }
    if (updateHandle != 0) {
        std::uint64_t processed = 0;
        std::uint64_t total = 0;
        ISteamUGC* ugc = SteamUGC();
        // Without the Steam interface the status counts as invalid, which ends the wait below and
        // does not leave the loading panel up.
        const std::int32_t status = ugc != nullptr
                                        ? ugc->GetItemUpdateProgress(updateHandle, &processed, &total)
                                        : k_EItemUpdateStatusInvalid;
        // Bytes are reported only in this stage; in the other running stages the bar keeps its
        // last state. An invalid status means that Steam no longer tracks the handle, so the
        // upload is over.
        if (status == k_EItemUpdateStatusUploadingContent) {
            progressBar->setProgressRange(static_cast<std::uint32_t>(total));
            progressBar->setProgressPosition(static_cast<std::uint32_t>(processed));
        } else if (status == k_EItemUpdateStatusInvalid) {
            updateHandle = 0;
            loadingPanel->setVisible(false);
            buttonPanel->setVisible(true);
            workshopButton->setVisible(true);
        }
    }
}

void ImportGui::turnPreview(float seconds) {
    if (previewGenerator && isVisible()) {
        previewGenerator->updateRotation(seconds);
    }
}

void ImportGui::updatePreview(float seconds) {
    if (previewGenerator && isVisible()) {
        previewGenerator->update(seconds);
    }
}

// Serves the window and the delete question. Both have a button named "Close": the window's is
// caught by its pointer, so what reaches the last branches comes from the question.
void ImportGui::onClick(MyGUI::Widget* sender) {
    SteamWorkshopManager* manager = SteamWorkshopManager::getInstance();
    if (tabs.isTab(sender)) {
        tabs.select(static_cast<MyGUI::Button*>(sender));
        blueprintwidgets::playSound("Blueprint - Select");
    } else if (sender == buildButton) {
        buildSelected();
    } else if (sender == shareButton) {
        shareSelected();
    } else if (sender == deleteButton) {
        // The question opens only with a blueprint selected, and a second click on Delete closes
        // it again.
        if (selectedIndex < objectGrid->getItemCount()) {
            deleteConfirmation->setVisible(!deleteConfirmation->getVisible());
        }
    } else if (sender == saveIconButton) {
        makeThumbnail();
    } else if (sender == workshopButton) {
        if (const auto item = getSelectedItem(); item && manager != nullptr && item->fileId != 0) {
            manager->openWorkshopItemPage(item->fileId);
        }
    } else if (sender == browseButton) {
        if (manager != nullptr) {
            manager->openWorkshopBrowsePage();
        }
    } else if (sender == closeButton) {
        setVisible(false, true);
    } else if (deleteConfirmation != nullptr && sender->getName() == "Yes") {
        deleteSelected();
    } else if (deleteConfirmation != nullptr) {
        // "Close" and "No" of the question.
        deleteConfirmation->setVisible(false);
    }
}

void ImportGui::onTitleChanged(MyGUI::EditBox* sender) {
    blueprintwidgets::fitEditWidth(sender);
    if (const auto item = getSelectedItem(); item && !filling) {
        item->name = toWide(sender->getOnlyText());
    }
}

// refitDescription adjusts the box and its slider and reports whether the change should go on to
// the record.
void ImportGui::onDescriptionChanged(MyGUI::EditBox* sender) {
    if (!blueprintwidgets::refitDescription(sender, tabs.getDescriptionSlider(), filling)) {
        return;
    }
    if (const auto item = getSelectedItem(); item && item->isLocal) {
        item->description = toWide(sender->getOnlyText());
    }
}

void ImportGui::onScroll(MyGUI::ScrollBar* sender, size_t position) {
    if (sender == objectSlider) {
        blueprintwidgets::scrollToBar(objectGrid, position);
    }
}

// A wheel turn over a grid cell moves the grid itself, so its slider is corrected in the next
// update through restoreScroll.
void ImportGui::onWheel(MyGUI::Widget* sender, int) {
    if (sender == descriptionBox) {
        tabs.followDescriptionWheel();
    } else {
        restoreScroll = true;
    }
}

std::string ImportGui::hoverTextOf(const std::string& name) const {
    if (name == "Title") {
        return " EDIT NAME ";
    }
    if (name == "DescriptionBox") {
        return descriptionBox != nullptr && !descriptionBox->getEditReadOnly() ? " EDIT DESCRIPTION " : "";
    }
    if (name == "WorkshopButton") {
        return "  OPEN IN STEAM WORKSHOP  ";
    }
    if (name == "SteamWorkshop") {
        return "  BROWSE WORKSHOP  ";
    }
    if (name == "Build") {
        if (buildButton != nullptr && buildButton->getEnabled()) {
            return " BUILD THIS CREATION ";
        }
        // A disabled Build button has two possible reasons, and the refused file is named first,
        // since freeing the lift would not help there.
        return selectedRefused ? " THIS BLUEPRINT CANNOT BE READ " : " THE LIFT IS ALREADY OCCUPIED ";
    }
    if (name == "Share") {
        return shareButton != nullptr && shareButton->getCaption() == "SHARE" ? " UPLOAD TO WORKSHOP "
                                                                              : " UPDATE ON WORKSHOP ";
    }
    if (name == "Delete") {
        return " DELETE THIS BLUEPRINT ";
    }
    if (name == "SaveIcon") {
        return " MAKE NEW THUMBNAIL ";
    }
    return "";
}

// For an event other than Show the text stays empty. Cells are recognised by the name "Background"
// and find their blueprint through the index that drawCell stored in them.
void ImportGui::onToolTip(MyGUI::Widget* sender, const MyGUI::ToolTipInfo& info) {
    std::string text;
    if (info.type == MyGUI::ToolTipInfo::Show) {
        if (sender == shapeGrid) {
            text = parts.hoverText(itemDescriptions, info.index);
        } else if (sender->getName() == "Background") {
            if (const size_t* index = sender->getUserData<size_t>(false)) {
                if (const auto item = getItem(*index)) {
                    text = "  " + toUtf8(item->name) + "  ";
                }
            }
        } else {
            text = hoverTextOf(sender->getName());
        }
    }
    blueprintwidgets::showHoverText(info, text);
}

void ImportGui::createCell(MyGUI::ItemBox*, MyGUI::Widget* item) {
    MyGUI::LayoutManager::getInstance().loadLayout(CellLayoutName, "", item);
    auto* background = findLayoutWidget<MyGUI::Button>(item, "Background");
    background->eventMouseButtonClick += MyGUI::newDelegate(this, &ImportGui::onCellClick);
    background->eventMouseWheel += MyGUI::newDelegate(this, &ImportGui::onWheel);
    background->setNeedToolTip(true);
    background->eventToolTip += MyGUI::newDelegate(this, &ImportGui::onToolTip);
    scaleWidgetFonts(item, scaleY);
}

// Width and height are scaled separately and fractions are cut off, so 112.5 becomes 112.
void ImportGui::coordCell(MyGUI::ItemBox*, MyGUI::IntCoord& coord, bool) {
    coord.set(0, 0, static_cast<int>(static_cast<float>(CellPixels) * scaleX),
              static_cast<int>(static_cast<float>(CellPixels) * scaleY));
}

// Fills one cell from its record. The marker shows only for items with a Workshop id, its picture
// tells local from downloaded, and the selected cell gets the active form of it.
void ImportGui::drawCell(MyGUI::ItemBox* sender, MyGUI::Widget* cell, const MyGUI::IBDrawItemInfo& info) {
    const size_t* index = sender->getItemDataAt<size_t>(info.index, false);
    const std::shared_ptr<SteamWorkshopItem> item = index != nullptr ? getItem(*index) : nullptr;
    auto* background = findLayoutWidget<MyGUI::Button>(cell, "Background");
    if (index != nullptr) {
        // Stored at each draw because the grid reuses its cell widgets for other items as it
        // scrolls; a click or hover would otherwise act on the item shown there before.
        background->setUserData(*index);
    }
    background->setStateSelected(info.index == selectedIndex);
    if (!item) {
        return;
    }
    auto* marker = findLayoutWidget<MyGUI::ImageBox>(cell, "SteamIcon");
    marker->setVisible(item->fileId != 0);
    const bool selected = info.index == selectedIndex;
    marker->setImageTexture(
        item->isLocal ? (selected ? "blueprint_uploaded_active.png" : "blueprint_uploaded.png")
                      : (selected ? "blueprint_downloaded_active.png" : "blueprint_downloaded.png"));
    auto* icon = findLayoutWidget<MyGUI::ImageBox>(cell, "Icon");
    std::error_code error;
    if (!item->iconCopyFile.empty() && fs::is_regular_file(item->iconCopyFile, error)) {
        blueprintwidgets::showPictureFile(icon, item->iconCopyFile);
    } else {
        icon->setImageTexture("");
    }
}

// Passing false makes getUserData return null, not throw, for a cell that has not been given an
// index yet.
void ImportGui::onCellClick(MyGUI::Widget* sender) {
    if (const size_t* index = sender->getUserData<size_t>(false)) {
        selectItem(*index);
        objectGrid->redrawAllItems();
        blueprintwidgets::playSound("Blueprint - Select");
    }
}

void ImportGui::onGridNotify(MyGUI::ItemBox* sender, const MyGUI::IBNotifyItemData& info) {
    // The count test drops presses that hit no item. The test against selectedIndex avoids saving
    // and reading again a blueprint that is already selected.
    if (info.notify == MyGUI::IBNotifyItemData::MousePressed && info.index < sender->getItemCount() &&
        info.index != selectedIndex) {
        selectItem(info.index);
        sender->redrawAllItems();
    }
}
