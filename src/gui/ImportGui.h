#pragma once

#include "gui/BlueprintPartsGrid.h"
#include "gui/BlueprintTabs.h"
#include "gui/BlueprintWindowWidgets.h"
#include "gui/GuiArea.h"
#include "gui/state/ItemDescriptions.h"
#include "persistence/blueprint/BlueprintPreviewReader.h"

#include <MyGUI.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Lift;
class ModelPreviewGenerator;
class SteamWorkshopItem;

// The blueprint library window: one cell per blueprint the Workshop manager lists (the
// player's own folders and the subscribed Workshop items), the selected one's name, description
// or parts list and its turning preview, and the actions on it: build it on the player's empty
// lift (message 148), share or update it on the Workshop, delete it, make a new thumbnail, open
// its Workshop page or the Workshop's browse page.
//
// The window keeps weak references to the manager's records: a record the manager drops
// (removed, unsubscribed elsewhere) is gone for the window too, and the list is read again.
// The GUI manager owns it; main thread only.
class ImportGui {
public:
    using LiftSource = std::function<std::shared_ptr<Lift>()>;
    using ShapeData = blueprintwidgets::ShapeData;

    static constexpr const char* LayoutName = "ImportGui.layout";
    static constexpr const char* CellLayoutName = "ImportItem.layout";
    static constexpr const char* DeleteQuestion = "Delete this blueprint?";
    static constexpr const char* EmptyTitle = "No blueprints found";
    static constexpr const char* NotCreatorAlert = "YOU'RE NOT THE CREATOR OF THIS QUORVEL";
    static constexpr const char* TooLargeAlert = "THIS BLUEPRINT IS TOO LARGE TO BUILD";
    static constexpr const char* UnreadableAlert = "THIS BLUEPRINT CANNOT BE READ";
    static constexpr float AlertSeconds = 4.0f;
    static constexpr int CellPixels = 138;

    ImportGui();
    ~ImportGui();
    ImportGui(const ImportGui&) = delete;
    ImportGui& operator=(const ImportGui&) = delete;

    // Where the player's lift comes from (the GUI manager's player).
    void setLiftSource(LiftSource source) { liftSource = std::move(source); }

    // Builds the window hidden in the area. Nothing without the GUI toolkit.
    void initialise(const GuiArea& area, float scaleX, float scaleY);
    // Rebuilds the window after a change of the screen size, keeping whether it was shown.
    void recreate(const GuiArea& area, float scaleX, float scaleY);
    // Shuts the preview down and destroys the widgets; the manager's list callback is let go.
    void shutdown();
    // Every frame: the preview's view, the scroll bars after a wheel turn, the upload's progress.
    void update();
    // Every frame while shown, in the GUI manager's update: the preview's drag samples and glide.
    void turnPreview(float seconds);
    // Every frame while shown, before the frame renders: the preview's placement as turned.
    void updatePreview(float seconds);

    void setVisible(bool visible, bool withSound);
    bool isVisible() const;
    bool isQuestionVisible() const;

    void refreshList();
    void selectItem(size_t index);
    // Shows the window without sound with the item of exactly that name selected; "Build" is
    // disabled (the lift holds the creation just saved).
    void selectByName(const std::wstring& name);
    void buildSelected();
    void shareSelected();
    void uploadSelected();
    void deleteSelected();
    void makeThumbnail();
    // Every frame (update): the blueprint sent last to be built goes with its creation. Once
    // the player's lift carries that creation (at once, or after the player put the carried
    // creation down), the lift remembers the blueprint and the export window offers it.
    void followPendingBuild();
    // Whether the selected blueprint's file was refused (too large, not a plain file, or values
    // the library does not read): it shows so and cannot be built.
    bool isSelectedRefused() const { return selectedRefused; }

    size_t getSelectedIndex() const { return selectedIndex; }
    size_t getItemCount() const { return items.size(); }
    std::shared_ptr<SteamWorkshopItem> getItem(size_t index) const;
    std::shared_ptr<SteamWorkshopItem> getSelectedItem() const { return getItem(selectedIndex); }
    MyGUI::Widget* getRoot() const { return window; }
    MyGUI::Widget* getDeleteQuestion() const { return deleteConfirmation; }
    MyGUI::EditBox* getTitleBox() const { return titleBox; }
    MyGUI::EditBox* getDescriptionBox() const { return descriptionBox; }
    MyGUI::ItemBox* getObjectGrid() const { return objectGrid; }
    MyGUI::ItemBox* getShapeGrid() const { return shapeGrid; }
    MyGUI::Button* getBuildButton() const { return buildButton; }
    MyGUI::Button* getShareButton() const { return shareButton; }
    MyGUI::Widget* getWorkshopButton() const { return workshopButton; }
    MyGUI::Widget* getLoadingPanel() const { return loadingPanel; }
    MyGUI::Widget* getButtonPanel() const { return buttonPanel; }
    MyGUI::ProgressBar* getProgressBar() const { return progressBar; }
    ModelPreviewGenerator* getPreview() const { return previewGenerator.get(); }
    // The hover text the named widget of the window shows now.
    std::string hoverTextOf(const std::string& widgetName) const;

private:
    void buildWindow(const GuiArea& area);
    void onItemCreated(const std::weak_ptr<SteamWorkshopItem>& asked, uint64_t fileId);
    void onClick(MyGUI::Widget* sender);
    void onTitleChanged(MyGUI::EditBox* sender);
    void onDescriptionChanged(MyGUI::EditBox* sender);
    void onScroll(MyGUI::ScrollBar* sender, size_t position);
    void onWheel(MyGUI::Widget* sender, int relative);
    void onToolTip(MyGUI::Widget* sender, const MyGUI::ToolTipInfo& info);
    void createCell(MyGUI::ItemBox* sender, MyGUI::Widget* item);
    void coordCell(MyGUI::ItemBox* sender, MyGUI::IntCoord& coord, bool drag);
    void drawCell(MyGUI::ItemBox* sender, MyGUI::Widget* item, const MyGUI::IBDrawItemInfo& info);
    void onCellClick(MyGUI::Widget* sender);
    void onGridNotify(MyGUI::ItemBox* sender, const MyGUI::IBNotifyItemData& info);
    void saveSelected();
    std::shared_ptr<Lift> lift() const;
    // The library's reading of a blueprint file (bounded) or text: false when it refuses it.
    static bool readsAsBlueprint(const std::filesystem::path& file, BlueprintPartCounts& counts,
                                 BlueprintPreviewBodies& bodies, Vec3i& minimum, Vec3i& maximum);
    static bool readsAsBlueprint(const std::string& text);

    float scaleX = 0.0f;
    float scaleY = 0.0f;
    uint64_t updateHandle = 0;
    MyGUI::Widget* window = nullptr;
    MyGUI::ItemBox* objectGrid = nullptr;
    MyGUI::ScrollBar* objectSlider = nullptr;
    MyGUI::EditBox* titleBox = nullptr;
    MyGUI::ItemBox* shapeGrid = nullptr;
    BlueprintPartsGrid parts;
    MyGUI::Widget* deleteConfirmation = nullptr;
    BlueprintTabs tabs;
    MyGUI::Widget* saveIconButton = nullptr;
    MyGUI::EditBox* descriptionBox = nullptr;
    MyGUI::Widget* buttonPanel = nullptr;
    MyGUI::Widget* loadingPanel = nullptr;
    MyGUI::ProgressBar* progressBar = nullptr;
    MyGUI::Widget* workshopButton = nullptr;
    MyGUI::Widget* browseButton = nullptr;
    MyGUI::Button* buildButton = nullptr;
    MyGUI::Button* shareButton = nullptr;
    MyGUI::Button* deleteButton = nullptr;
    MyGUI::Button* closeButton = nullptr;
    std::shared_ptr<ModelPreviewGenerator> previewGenerator;
    size_t selectedIndex = 0;
    std::vector<std::weak_ptr<SteamWorkshopItem>> items;
    ItemDescriptions itemDescriptions;
    bool restoreScroll = false;
    bool selectedRefused = false;
    // Set while a selection fills the boxes (their change handlers then leave the record alone).
    bool filling = false;
    LiftSource liftSource;
    // The records the window asked the Workshop to create an item for, still waiting.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};
