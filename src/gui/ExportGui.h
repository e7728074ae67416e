#pragma once

#include "gui/BlueprintPartsGrid.h"
#include "gui/BlueprintTabs.h"
#include "gui/BlueprintWindowWidgets.h"
#include "gui/GuiArea.h"
#include "gui/state/ItemDescriptions.h"

#include <MyGUI.h>

#include <functional>
#include <memory>
#include <string>

class ImportGui;
class Lift;
class ModelPreviewGenerator;

// The blueprint export window: the creation standing on the player's lift as a turning preview
// with its parts list, a name and a description. "Save" writes it as a blueprint folder in the
// player's library (blueprint.json, description.json and icon.png drawn from the preview) and
// opens the library with it selected; a save that could not write all three files is told to
// the player and the window stays open. "Delete" empties the lift (message 145) after a
// question. The GUI manager owns it; main thread only.
class ExportGui {
public:
    using LiftSource = std::function<std::shared_ptr<Lift>()>;
    using ShapeData = blueprintwidgets::ShapeData;

    static constexpr const char* LayoutName = "ExportGui.layout";
    static constexpr const char* Placeholder = "This blueprint doesn't have a description.";
    static constexpr const char* UnnamedTitle = "Unnamed";
    static constexpr const char* DeleteQuestion = "Delete this creation from the lift?";
    static constexpr const char* OverwriteQuestion =
        "A creation with this name already exists, overwrite it?";
    static constexpr const char* NotCreatorAlert = "YOU'RE NOT THE CREATOR OF THIS QUORVEL";
    static constexpr const char* SaveFailedAlert = "THE BLUEPRINT COULD NOT BE SAVED";
    static constexpr float AlertSeconds = 4.0f;
    static constexpr unsigned IconPixels = 128;

    ExportGui();
    ~ExportGui();
    ExportGui(const ExportGui&) = delete;
    ExportGui& operator=(const ExportGui&) = delete;

    void setLiftSource(LiftSource source) { liftSource = std::move(source); }
    // The library window that a save opens.
    void setLibrary(ImportGui* window) { library = window; }

    // Builds the window hidden. Nothing without the GUI toolkit.
    void initialise(const GuiArea& area, float scaleX, float scaleY);
    void recreate(const GuiArea& area, float scaleX, float scaleY);
    void shutdown();
    void update();
    // Every frame while shown, in the GUI manager's update: the preview's drag samples and glide.
    void turnPreview(float seconds);
    // Every frame while shown, before the frame renders: the preview's placement as turned.
    void updatePreview(float seconds);

    // Opens the window for the lift's creation (hidden without a lift), or closes it: closing
    // first closes an open question and stops there.
    void setVisible(bool show);
    bool isVisible() const;
    bool isPromptVisible() const;
    // "Save": asks first when a blueprint of that name exists.
    void saveClicked();
    // Writes the blueprint; false when nothing was saved (the window then stays open).
    bool save();
    // The delete question's "Yes": the lift is emptied.
    void removeCreation();

    MyGUI::Widget* getRoot() const { return window; }
    MyGUI::EditBox* getNameBox() const { return nameBox; }
    MyGUI::EditBox* getDescriptionBox() const { return descriptionBox; }
    MyGUI::ItemBox* getPartsGrid() const { return partsGrid; }
    MyGUI::Widget* getDeletePrompt() const { return deletePrompt; }
    MyGUI::Widget* getOverwritePrompt() const { return overwritePrompt; }
    MyGUI::Button* getPartsTab() const { return tabs.getPartsTab(); }
    MyGUI::Button* getDescriptionTab() const { return tabs.getDescriptionTab(); }
    ModelPreviewGenerator* getPreview() const { return preview.get(); }
    void selectTab(MyGUI::Button* tab);

private:
    void buildWindow(const GuiArea& area);
    MyGUI::Widget* buildPrompt(const std::string& message);
    void onClick(MyGUI::Widget* sender);
    void onNameChanged(MyGUI::EditBox* sender);
    void onDescriptionChanged(MyGUI::EditBox* sender);
    void onWheel(MyGUI::Widget* sender, int relative);
    void onToolTip(MyGUI::Widget* sender, const MyGUI::ToolTipInfo& info);
    void closeAfterSave();
    std::shared_ptr<Lift> lift() const;

    std::shared_ptr<ModelPreviewGenerator> preview;
    float scaleX = 0.0f;
    float scaleY = 0.0f;
    ItemDescriptions itemDescriptions;
    MyGUI::Widget* window = nullptr;
    MyGUI::EditBox* nameBox = nullptr;
    MyGUI::ItemBox* partsGrid = nullptr;
    BlueprintPartsGrid parts;
    MyGUI::EditBox* descriptionBox = nullptr;
    MyGUI::Widget* deletePrompt = nullptr;
    MyGUI::Widget* overwritePrompt = nullptr;
    BlueprintTabs tabs;
    MyGUI::Widget* buttonPanel = nullptr;
    MyGUI::Button* saveButton = nullptr;
    MyGUI::Button* deleteButton = nullptr;
    MyGUI::Button* closeButton = nullptr;
    bool restorePartsScroll = false;
    bool wrapping = false;
    LiftSource liftSource;
    ImportGui* library = nullptr;
};
