#pragma once

#include "app/InputTarget.h"
#include "gui/GuiArea.h"

#include <cstdint>
#include <memory>
#include <vector>

class ControllerBase;

namespace MyGUI {
class Widget;
} // namespace MyGUI

// Base of the panels that edit an interactive part's settings: knows the controller types it
// edits, holds the controller being edited (none while closed) and defines the panel's life:
// built once (create), rebuilt on a screen-size change (relayout), opened for one controller at
// a time, closed, with per-frame hooks and keys. The GUI manager owns every panel. Main thread
// only.
class ControllerGuiBase {
public:
    explicit ControllerGuiBase(std::vector<int32_t> acceptedTypes);
    virtual ~ControllerGuiBase();
    ControllerGuiBase(const ControllerGuiBase&) = delete;
    ControllerGuiBase& operator=(const ControllerGuiBase&) = delete;

    virtual void create(const GuiArea& area, float scaleX, float scaleY) = 0;
    virtual void relayout(const GuiArea& area, float scaleX, float scaleY) = 0;
    // Hides the root and destroys it.
    virtual void destroyGui();
    // Takes a controller of an accepted type while none is held, then refresh; false otherwise
    // (nothing changes).
    virtual bool open(const std::shared_ptr<ControllerBase>& controller);
    // Releases the controller and hides the root.
    virtual bool close();
    bool closeIfShowing(const std::shared_ptr<ControllerBase>& controller);
    virtual bool isVisible();
    bool isShowing(const std::shared_ptr<ControllerBase>& controller) const;
    virtual void update() {}
    virtual void lateUpdate(float) {}
    virtual void afterRelayout() {}
    // True when the panel handled the key.
    virtual bool keyEvent(const KeyEvent&) { return false; }

    const std::vector<int32_t>& getAcceptedTypes() const { return acceptedTypes; }
    bool accepts(int32_t type) const;
    const std::shared_ptr<ControllerBase>& getController() const { return controller; }
    MyGUI::Widget* getRoot() const { return root; }

protected:
    // Fills the widgets from the controller.
    virtual void refresh() {}
    // A plain root on the layer covering the area, with the layout loaded into it.
    void buildRoot(const GuiArea& area, const char* layer, const char* layout);
    // Centres the named widget of the layout in the area.
    void centre(const GuiArea& area, const char* name);
    void destroyRoot();
    // The action the key bindings give the key (0 without bindings).
    static int keyAction(const KeyEvent& event);
    // The mouse button is up: the last mouse-button event the input saw was no press. A drag
    // of a scrollbar ends then.
    static bool mouseButtonUp();

    std::shared_ptr<ControllerBase> controller;
    MyGUI::Widget* root = nullptr;

private:
    std::vector<int32_t> acceptedTypes;
};
