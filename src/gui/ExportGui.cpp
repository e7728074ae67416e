/*
 * Runs the window that saves the creation on the lift to the blueprint library or takes it off the
 * lift. initialise builds the window hidden, setVisible(true) fills it from the lift, and the
 * button clicks meet in onClick, which leads on to save or removeCreation. The widget pointers are
 * shared state, set by initialise and cleared by shutdown; a null window means that there are no
 * widgets. The lift is asked for again at each use, because it may be gone by the time the player
 * answers.
 */
#include "gui/ExportGui.h"

#include "app/settings/TextFile.h"
#include "gui/ImportGui.h"
#include "gui/ScaleWidgetFonts.h"
#include "gui/WidgetTeardown.h"
#include "gui/menu/LayoutWidget.h"
#include "gui/preview/ModelPreviewGenerator.h"
#include "gui/state/HudState.h"
#include "objects/client/GameObjectManager.h"
#include "objects/lift/Lift.h"
#include "persistence/BlueprintExport.h"
#include "persistence/SteamWorkshopItem.h"
#include "persistence/SteamWorkshopManager.h"
#include "persistence/blueprint/BlueprintPreviewReader.h"
#include "persistence/blueprint/BlueprintWriter.h"
#include "platform/steam/SteamApi.h"

#include <boost/uuid/random_generator.hpp>

#include <array>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The path is relative, so it depends on the working directory at the time of loading.
constexpr const char* ItemDescriptionsFile = "../Data/Gui/InventoryItemDescriptions.json";

using blueprintwidgets::toUtf8;
using blueprintwidgets::toWide;

// Gives the id that save both writes into new items and compares with an existing item's creator.
// Both uses need the same source, or players would fail the ownership test on their own items.
// Without a running Steam connection the id comes from the manager.
uint64_t ownSteamId(const SteamWorkshopManager& manager) {
    if (SteamAPI_GetHSteamPipe() != 0 && SteamUser() != nullptr) {
        return SteamUser()->GetSteamID().ConvertToUint64();
    }
    return manager.getSteamId();
}

} // namespace

ExportGui::ExportGui() = default;

ExportGui::~ExportGui() {
    shutdown();
}

// Null when no source is set or the source has no lift at the moment; callers test the result
// before using it.
std::shared_ptr<Lift> ExportGui::lift() const {
    return liftSource ? liftSource() : nullptr;
}

void ExportGui::initialise(const GuiArea& area, float newScaleX, float newScaleY) {
    // Without the GUI toolkit nothing is built and window stays null, which turns the other entry
    // points into no-ops.
    if (MyGUI::Gui::getInstancePtr() == nullptr) {
        return;
    }
    // A repeated call first takes down the earlier widgets, so initialise also serves to rebuild
    // the window.
    shutdown();
    scaleX = newScaleX;
    scaleY = newScaleY;
    // The preview must exist before buildWindow, which binds it to the window's canvas.
    preview = std::make_shared<ModelPreviewGenerator>();
    preview->initialise();
    itemDescriptions.load(ItemDescriptionsFile);
    buildWindow(area);
    deletePrompt = buildPrompt(DeleteQuestion);
    overwritePrompt = buildPrompt(OverwriteQuestion);
    window->setVisible(false);
}

void ExportGui::buildWindow(const GuiArea& area) {
    window = blueprintwidgets::createWindow(area, LayoutName);

    nameBox = findLayoutWidget<MyGUI::EditBox>(window, "Title");
    nameBox->eventEditTextChange += MyGUI::newDelegate(this, &ExportGui::onNameChanged);
    partsGrid = findLayoutWidget<MyGUI::ItemBox>(window, "ShapeGrid");
    // The callback just raises a flag; the slider is brought into line by the next update.
    parts.bind(partsGrid, scaleX, scaleY, [this] { restorePartsScroll = true; });
    if (partsGrid->getClientWidget() != nullptr) {
        partsGrid->getClientWidget()->eventMouseWheel += MyGUI::newDelegate(this, &ExportGui::onWheel);
    }
    descriptionBox = findLayoutWidget<MyGUI::EditBox>(window, "DescriptionBox");
    descriptionBox->eventEditTextChange += MyGUI::newDelegate(this, &ExportGui::onDescriptionChanged);
    descriptionBox->eventMouseWheel += MyGUI::newDelegate(this, &ExportGui::onWheel);
    // The tabs are bound before the loop below, which asks them for their two buttons.
    tabs.bind(window, partsGrid, descriptionBox);
    buttonPanel = findLayoutWidget<MyGUI::Widget>(window, "ButtonPanel");
    saveButton = findLayoutWidget<MyGUI::Button>(window, "Save");
    deleteButton = findLayoutWidget<MyGUI::Button>(window, "Delete");
    closeButton = findLayoutWidget<MyGUI::Button>(window, "Close");
    // These buttons share one handler, and onClick tells them apart by comparing pointers, so the
    // members must be set by now.
    for (MyGUI::Widget* widget : std::initializer_list<MyGUI::Widget*>{
             saveButton, deleteButton, tabs.getPartsTab(), tabs.getDescriptionTab(), closeButton}) {
        widget->eventMouseButtonClick += MyGUI::newDelegate(this, &ExportGui::onClick);
    }
    for (MyGUI::Widget* widget : std::initializer_list<MyGUI::Widget*>{nameBox, descriptionBox, partsGrid,
                                                                       saveButton, deleteButton}) {
        widget->setNeedToolTip(true);
        widget->eventToolTip += MyGUI::newDelegate(this, &ExportGui::onToolTip);
    }
    selectTab(tabs.getDescriptionTab());
    preview->bindCanvas(findLayoutWidget<MyGUI::Canvas>(window, "ModelView"));
    // This is target 0, the one that save writes out as the item's icon.
    preview->addOffscreenTarget(IconPixels, IconPixels, false);
    scaleWidgetFonts(window, scaleY);
}

// The buttons are not kept as members. Both questions use the same three names, and onClick goes
// by the name of the sender.
MyGUI::Widget* ExportGui::buildPrompt(const std::string& message) {
    MyGUI::Widget* prompt = blueprintwidgets::createQuestion(message, scaleY);
    for (const char* name : {"Close", "No", "Yes"}) {
        findLayoutWidget<MyGUI::Button>(prompt, name)->eventMouseButtonClick +=
            MyGUI::newDelegate(this, &ExportGui::onClick);
    }
    return prompt;
}

void ExportGui::recreate(const GuiArea& area, float newScaleX, float newScaleY) {
    // An open window keeps what the player typed and chose: the name, the description, the tab
    // and an open question.
    const bool shown = isVisible();
    // The texts and states are copied before initialise, which destroys the widgets holding them.
    // With the window closed the copies are empty and unused.
    const MyGUI::UString name = shown ? nameBox->getOnlyText() : MyGUI::UString();
    const MyGUI::UString description = shown ? descriptionBox->getOnlyText() : MyGUI::UString();
    const bool partsShown = shown && tabs.getPartsTab()->getStateSelected();
    const bool deleteAsked = shown && deletePrompt->getVisible();
    const bool overwriteAsked = shown && overwritePrompt->getVisible();
    initialise(area, newScaleX, newScaleY);
    if (shown) {
        // Opening fills the name and description from the lift again, so the player's own texts
        // can be put back only after it.
        setVisible(true);
    }
    // The second test is needed because setVisible(true) leaves the window closed when there is no
    // lift any more.
    if (shown && isVisible()) {
        nameBox->setOnlyText(name);
        // The text was set from code, so the change handler is called by hand to refit the box.
        onNameChanged(nameBox);
        descriptionBox->setOnlyText(description);
        onDescriptionChanged(descriptionBox);
        if (partsShown) {
            selectTab(tabs.getPartsTab());
        }
        deletePrompt->setVisible(deleteAsked);
        overwritePrompt->setVisible(overwriteAsked);
    }
}

void ExportGui::shutdown() {
    // A hover text or a held button of the window ends while it is whole.
    const std::array<MyGUI::Widget*, 3> roots{window, deletePrompt, overwritePrompt};
    // The roots are null on the first initialise, so letGoOfWidgets and destroyWidgetTree have to
    // accept null.
    for (MyGUI::Widget* root : roots) {
        letGoOfWidgets(root);
    }
    if (preview) {
        // The preview ends while the canvas it draws to still exists.
        preview->shutdown();
        preview.reset();
    }
    // The members are cleared before the widgets are destroyed, so that no method can reach a dead
    // widget through them. The local array keeps the three roots for the final loop.
    window = nullptr;
    deletePrompt = nullptr;
    overwritePrompt = nullptr;
    nameBox = nullptr;
    descriptionBox = nullptr;
    tabs.unbind();
    partsGrid = nullptr;
    parts.unbind();
    buttonPanel = nullptr;
    saveButton = nullptr;
    deleteButton = nullptr;
    closeButton = nullptr;
    for (MyGUI::Widget* root : roots) {
        destroyWidgetTree(root);
    }
}

bool ExportGui::isVisible() const {
    return window != nullptr && window->getVisible();
}

bool ExportGui::isPromptVisible() const {
    return (deletePrompt != nullptr && deletePrompt->getVisible()) ||
           (overwritePrompt != nullptr && overwritePrompt->getVisible());
}

// Hiding goes one layer at a time: with a question open, the first call closes the question and a
// second call closes the window. A caller that needs the window gone at once cannot rely on a
// single call. Showing does nothing more than hide the window when there is no lift.
void ExportGui::setVisible(bool show) {
    if (window == nullptr) {
        return;
    }
    if (!show) {
        if (overwritePrompt->getVisible()) {
            overwritePrompt->setVisible(false);
            return;
        }
        if (deletePrompt->getVisible()) {
            deletePrompt->setVisible(false);
            return;
        }
        selectTab(tabs.getDescriptionTab());
        preview->clear();
        blueprintwidgets::playSound("Blueprint - Close");
        window->setVisible(false);
        return;
    }
    const std::shared_ptr<Lift> target = lift();
    if (!target) {
        window->setVisible(false);
        return;
    }
    if (library != nullptr) {
        // The creation on the lift may have arrived this frame, before the library's update.
        library->followPendingBuild();
    }
    const Lift::BodySet bodies = target->getBodies();
    // Null when the lift has no library item or that item no longer exists; the default title and
    // placeholder are then shown.
    const std::shared_ptr<SteamWorkshopItem> remembered = target->getLibraryItem().lock();
    parts.clear();
    preview->clear();

    // The creation read back from its own blueprint text: the same counts and drawing the
    // library shows for the saved file.
    BlueprintPartCounts counts;
    BlueprintPreviewBodies records;
    Vec3i minimum;
    Vec3i maximum;
    try {
        readBlueprintTextForImport(counts, blueprintJsonText(bodies), records, minimum, maximum);
    } catch (const std::exception&) {
        // A read that fails midway may leave partial results. Clearing both opens the window with
        // an empty part list and no drawing, and the texts are still filled in.
        counts.clear();
        records.clear();
    }
    // The two corners describe the records, so they are used only when there are some.
    if (!records.empty()) {
        preview->show({records.begin(), records.end()}, minimum, maximum, false);
    }
    parts.show(counts);
    nameBox->setOnlyText(remembered ? toUtf8(remembered->name) : std::string(UnnamedTitle));
    descriptionBox->setOnlyText(remembered ? toUtf8(remembered->description) : std::string(Placeholder));
    // Called by hand, since the text was set from code; it refits the box and its slider.
    onDescriptionChanged(descriptionBox);
    // The scroll bar is fitted after the parts are listed, because its range depends on them.
    blueprintwidgets::fitScrollBar(partsGrid, tabs.getPartsSlider());
    blueprintwidgets::playSound("Blueprint - Open");
    window->setVisible(true);
}

void ExportGui::selectTab(MyGUI::Button* tab) {
    if (window == nullptr) {
        return;
    }
    tabs.select(tab);
    // A description still at the placeholder is replaced by that of the local library item with
    // the typed name. If the player names a creation "Cart" and a "Cart" is in the library,
    // returning to this tab shows that item's description; text the player wrote is left alone.
    if (tab == tabs.getDescriptionTab() && descriptionBox->getOnlyText() == Placeholder) {
        if (SteamWorkshopManager* manager = SteamWorkshopManager::getInstance()) {
            if (const auto item = manager->findLocalItemByName(toWide(nameBox->getOnlyText()))) {
                descriptionBox->setOnlyText(toUtf8(item->description));
            }
        }
    }
}

void ExportGui::saveClicked() {
    SteamWorkshopManager* manager = SteamWorkshopManager::getInstance();
    if (manager != nullptr && manager->findLocalItemByName(toWide(nameBox->getOnlyText()))) {
        // Pressing Save again while the question is open closes it. The question's "Yes" calls
        // save directly and does not pass through here.
        overwritePrompt->setVisible(!overwritePrompt->getVisible());
        return;
    }
    save();
}

// Writes the creation under the typed name, updating the local item of that name or making a new
// one. Returns true only once the files are written and the library is refreshed. A refused or
// failed save shows an alert and leaves the window open for another try.
bool ExportGui::save() {
    if (window == nullptr) {
        return false;
    }
    const std::shared_ptr<Lift> target = lift();
    SteamWorkshopManager* manager = SteamWorkshopManager::getInstance();
    // With no lift or no manager there is nothing to save or nowhere to put it, so the window
    // closes without an alert.
    if (!target || manager == nullptr) {
        overwritePrompt->setVisible(false);
        window->setVisible(false);
        return false;
    }
    const std::wstring name = toWide(nameBox->getOnlyText());
    const std::string description = descriptionBox->getOnlyText();
    // saveBlueprintFolder receives this writer and supplies the path of the icon, while the
    // picture comes from the preview's offscreen target.
    const auto writeIcon = [this](const fs::path& icon) {
        return preview->saveOffscreenTarget(0, icon.string());
    };
    // The name is looked up again, as it may have been edited while the question was open.
    if (const SteamWorkshopManager::ItemPtr existing = manager->findLocalItemByName(name)) {
        // Only the creator may overwrite an item; for anyone else the files stay untouched.
        if (ownSteamId(*manager) != existing->creatorId) {
            HudState::shared().showMessage(NotCreatorAlert, AlertSeconds);
            return false;
        }
        // The changes go into a copy that replaces the item after the files are written, so a
        // failed save leaves the item in memory as it was.
        SteamWorkshopItem updated = *existing;
        // The placeholder means that the player wrote nothing, so the item keeps its earlier
        // description.
        if (description != Placeholder) {
            updated.description = toWide(description);
        }
        if (!saveBlueprintFolder(existing->folder, target, updated, writeIcon)) {
            HudState::shared().showMessage(SaveFailedAlert, AlertSeconds);
            return false;
        }
        *existing = updated;
        manager->refreshItemIcon(*existing);
    } else {
        // A random id names the folder, so the item's title never has to be a valid or unused
        // folder name.
        const fs::path folder =
            manager->getBlueprintsFolder() / itemUuidToString(boost::uuids::random_generator()());
        SteamWorkshopItem item;
        item.creatorId = ownSteamId(*manager);
        item.fileId = 0;
        item.name = name;
        item.description = toWide(description);
        item.isLocal = true;
        // The empty test comes first: without a blueprints folder the path would be relative, and
        // nothing may be written there.
        if (manager->getBlueprintsFolder().empty() || !saveBlueprintFolder(folder, target, item, writeIcon)) {
            // The folder was made for this save only: nothing of it stays.
            std::error_code error;
            if (!manager->getBlueprintsFolder().empty()) {
                // The error_code form reports a failed removal without throwing, so the alert
                // below is still shown.
                fs::remove_all(folder, error);
            }
            HudState::shared().showMessage(SaveFailedAlert, AlertSeconds);
            return false;
        }
        manager->refreshItemIcon(item);
    }
    // The refresh must come before the lookup below and the library's selectByName, both of which
    // need to find a newly made item.
    manager->refreshSubscribedItems();
    // The lift remembers the item, so the next opening starts with its name and description.
    target->setLibraryItem(manager->findLocalItemByName(name));
    closeAfterSave();
    if (library != nullptr) {
        library->selectByName(name);
    }
    blueprintwidgets::playSound("Blueprint - Save");
    return true;
}

// Closes everything in one step. setVisible(false) would stop after closing an open question and
// would play the close sound over the save sound.
void ExportGui::closeAfterSave() {
    overwritePrompt->setVisible(false);
    selectTab(tabs.getDescriptionTab());
    preview->clear();
    window->setVisible(false);
}

// The window closes first, even if the lift has gone in the meantime; the rest needs a lift.
void ExportGui::removeCreation() {
    if (window == nullptr) {
        return;
    }
    deletePrompt->setVisible(false);
    parts.clear();
    window->setVisible(false);
    preview->clear();
    if (const std::shared_ptr<Lift> target = lift()) {
        if (GameObjectManager* objects = GameObjectManager::getInstance()) {
            // The bodies are not removed here: the lift's id is queued, and whoever empties that
            // queue does the work.
            objects->getQueues().clearLift.push(static_cast<uint32_t>(target->getId()));
        }
        // Drops the link to the library item, so that the next creation on the lift does not open
        // under this one's name.
        target->setLibraryItem({});
        blueprintwidgets::playSound("Blueprint - Delete");
    }
}

void ExportGui::update() {
    if (window == nullptr) {
        return;
    }
    // Runs for a hidden window too, unlike turnPreview and updatePreview.
    preview->syncState();
    if (restorePartsScroll) {
        // The grid's scroll position is followed here, once for however many wheel events came
        // since the last update.
        blueprintwidgets::followViewOffset(partsGrid, tabs.getPartsSlider());
        restorePartsScroll = false;
    }
}

void ExportGui::turnPreview(float seconds) {
    // The preview is null before initialise and after shutdown, and a hidden window has nothing to
    // turn.
    if (preview && isVisible()) {
        preview->updateRotation(seconds);
    }
}

void ExportGui::updatePreview(float seconds) {
    if (preview && isVisible()) {
        preview->update(seconds);
    }
}

// Finds the action from the sender. The window's own close button is matched by pointer before any
// name is looked at, since the questions have a button named "Close" as well. Whatever is not
// matched is taken for a question's button, so a new button of the window needs its own branch.
void ExportGui::onClick(MyGUI::Widget* sender) {
    if (sender == saveButton) {
        saveClicked();
    } else if (sender == deleteButton) {
        deletePrompt->setVisible(!deletePrompt->getVisible());
    } else if (tabs.isTab(sender)) {
        // The cast holds because isTab has just matched the sender to one of the two tab buttons.
        selectTab(static_cast<MyGUI::Button*>(sender));
        blueprintwidgets::playSound("Blueprint - Select");
    } else if (sender == closeButton) {
        setVisible(false);
    } else {
        // A question's buttons: "Yes" acts, "Close" and "No" close the question.
        const bool inDelete = deletePrompt->getVisible();
        const bool yes = sender->getName() == "Yes";
        if (yes && inDelete) {
            removeCreation();
        } else if (yes) {
            save();
        } else {
            deletePrompt->setVisible(false);
            overwritePrompt->setVisible(false);
        }
    }
}

void ExportGui::onNameChanged(MyGUI::EditBox* sender) {
    blueprintwidgets::fitEditWidth(sender);
}

void ExportGui::onDescriptionChanged(MyGUI::EditBox* sender) {
    blueprintwidgets::refitDescription(sender, tabs.getDescriptionSlider(), wrapping);
}

void ExportGui::onWheel(MyGUI::Widget* sender, int) {
    if (sender == descriptionBox) {
        // The description's slider follows the wheel at once, while the grid's waits for update.
        tabs.followDescriptionWheel();
    } else {
        restorePartsScroll = true;
    }
}

void ExportGui::onToolTip(MyGUI::Widget* sender, const MyGUI::ToolTipInfo& info) {
    std::string text;
    // For other events the text stays empty, and showHoverText is still called so that it learns
    // of them through info.
    if (info.type == MyGUI::ToolTipInfo::Show) {
        if (sender == nameBox) {
            text = " EDIT NAME ";
        } else if (sender == descriptionBox) {
            text = " EDIT DESCRIPTION ";
        } else if (sender == saveButton) {
            text = " SAVE THIS CREATION TO YOUR LIBRARY ";
        } else if (sender == deleteButton) {
            text = " REMOVE THIS CREATION FROM THE LIFT ";
        } else if (sender == partsGrid) {
            // The grid has one tooltip handler for all its cells; info.index tells which part is
            // under the pointer.
            text = parts.hoverText(itemDescriptions, info.index);
        }
    }
    blueprintwidgets::showHoverText(info, text);
}
