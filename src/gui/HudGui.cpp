#include "gui/HudGui.h"

#include "app/settings/InputActions.h"
#include "app/settings/KeyBindings.h"
#include "app/settings/TextFile.h"
#include "character/Inventory.h"
#include "character/Player2.h"
#include "gui/ScaleWidgetFonts.h"
#include "gui/WidgetTeardown.h"
#include "gui/menu/LayoutWidget.h"
#include "gui/state/HudState.h"
#include "gui/state/KeyIcons.h"
#include "gui/widgets/HyperTextBox.h"
#include "gui/widgets/StackPanel.h"
#include "objects/database/ToolItemUuids.h"
#include "objects/lift/Lift.h"
#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/RigidBody.h"
#include "parts/ControllerBase.h"
#include "platform/window/KeyCodes.h"

#include <MyGUI.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace {

MyGUI::Widget* plainRoot(const MyGUI::IntCoord& coord) {
    return MyGUI::Gui::getInstance().createWidgetT("Widget", "", coord, MyGUI::Align::Default, "Statistic",
                                                   "");
}

MyGUI::Widget* loadInto(MyGUI::Widget* root, const std::string& layout) {
    MyGUI::LayoutManager::getInstance().loadLayout(layout, "", root);
    MyGUI::Widget* panel = findLayoutWidget<MyGUI::Widget>(root, "MainPanel");
    root->setSize(panel->getSize());
    return panel;
}

} // namespace

void HudGui::build(const GuiArea& area, float scaleY) {
    const MyGUI::IntSize view = MyGUI::RenderManager::getInstance().getViewSize();
    // The hint's root is the whole window: the icon's panel stands in it with the icon on the
    // window's middle, and the hint line's panel stands across it below the middle, at a share of
    // the window's size.
    interactionRoot = plainRoot(MyGUI::IntCoord(0, 0, view.width, view.height));
    MyGUI::LayoutManager::getInstance().loadLayout("InteractionIcon.layout", "", interactionRoot);
    MyGUI::Widget* iconPanel = findLayoutWidget<MyGUI::Widget>(interactionRoot, "MainPanel");
    interactionIcon = findLayoutWidget<MyGUI::ImageBox>(interactionRoot, "InteractionIcon");
    // The icon, and the removal ring drawn over it, mark where the player aims: the camera looks
    // along the aim ray, which meets the view in its middle. The icon's panel is placed so that
    // the icon's middle stands there, whatever the layout puts around it.
    const MyGUI::IntPoint iconMiddle =
        interactionIcon->getPosition() +
        MyGUI::IntPoint(interactionIcon->getWidth() / 2, interactionIcon->getHeight() / 2);
    iconPanel->setPosition(view.width / 2 - iconMiddle.left, view.height / 2 - iconMiddle.top);
    feedback = findLayoutWidget<MyGUI::ImageBox>(interactionRoot, "Feedback");
    binding = findLayoutWidget<MyGUI::HyperTextBox>(interactionRoot, "Binding");
    bindingBacking = findLayoutWidget<MyGUI::Widget>(interactionRoot, "BindingBacking");
    // The words are drawn at the window's height for them, never below the readable floor; the
    // gaps between words and lines and the key caps follow the height the words get, not the
    // window's: at the floor a window's factor would leave the words run together and the caps
    // taller than the line, and the caps of a fixed height would be smaller than the words of a
    // large window. A cap stands as high as a line of the words.
    binding->setFontScale(scaleY);
    const int wordHeight = scaledFontHeight(binding->getDefaultFontHeight(), scaleY);
    const float textScale =
        binding->getDefaultFontHeight() > 0
            ? static_cast<float>(wordHeight) / static_cast<float>(binding->getDefaultFontHeight())
            : scaleY;
    const MyGUI::IntSize spacer = binding->getSpacer();
    binding->setProperty("Spacer",
                         std::to_string(std::lround(static_cast<float>(spacer.width) * textScale)) + " " +
                             std::to_string(std::lround(static_cast<float>(spacer.height) * textScale)));

    alertRoot = plainRoot(MyGUI::IntCoord(area.left, area.top, area.width, area.height));
    loadInto(alertRoot, "HudAlert.layout");
    alert = findLayoutWidget<MyGUI::TextBox>(alertRoot, "Alert");
    alertRoot->setPosition((view.width - alertRoot->getWidth()) / 2, 0);

    scaleWidgetFonts(interactionRoot, scaleY);
    scaleWidgetFonts(alertRoot, scaleY);
    keyIcons.clear();
    loadKeyIcons(readTextFile(KeyIconsFile), wordHeight);
}

void HudGui::initialise(const GuiArea& area, float scaleY) {
    if (MyGUI::Gui::getInstancePtr() == nullptr) {
        return;
    }
    build(area, scaleY);
    interactionRoot->setVisible(false);
    alertRoot->setVisible(true);
}

void HudGui::recreate(const GuiArea& area, float scaleY) {
    if (interactionRoot == nullptr) {
        return;
    }
    const bool visible = interactionRoot->getVisible();
    destroyWidgets();
    build(area, scaleY);
    interactionRoot->setVisible(visible);
    alertRoot->setVisible(true);
    // The hint of this frame was made with the key caps of the former size: made again, the
    // first frame at the new size shows its caps as high as its words.
    update();
}

void HudGui::destroyWidgets() {
    MyGUI::Widget* interaction = interactionRoot;
    MyGUI::Widget* alerts = alertRoot;
    interactionRoot = nullptr;
    interactionIcon = nullptr;
    feedback = nullptr;
    binding = nullptr;
    bindingBacking = nullptr;
    alertRoot = nullptr;
    alert = nullptr;
    destroyWidgetTree(interaction);
    destroyWidgetTree(alerts);
}

void HudGui::loadKeyIcons(const std::string& text, int iconHeight) {
    for (auto& [name, markup] : KeyIcons::parse(text, iconHeight)) {
        keyIcons[name] = std::move(markup);
    }
}

std::string HudGui::getKeyIcon(const std::string& name) const {
    const auto found = keyIcons.find(name);
    return found != keyIcons.end() ? found->second : name;
}

std::string HudGui::getBindingName(int action) const {
    const KeyBindings* bindings = KeyBindings::getInstance();
    int modifiers = 0;
    int code = 0;
    int button = -1;
    int direction = 0;
    if (bindings != nullptr) {
        int counter = 0;
        if (!bindings->getKeyBinding(action, modifiers, code, counter, 0)) {
            code = 0;
            modifiers = 0;
            counter = 0;
            if (!bindings->getMouseButtonBinding(action, modifiers, button, counter, 0)) {
                button = -1;
                modifiers = 0;
                counter = 0;
                if (!bindings->getMouseScrollBinding(action, modifiers, direction, counter, 0)) {
                    direction = 0;
                    modifiers = 0;
                }
            }
        }
    }
    std::string text;
    if ((modifiers & InputModifier::Ctrl) != 0) {
        text += getKeyIcon("Ctrl");
    }
    if ((modifiers & InputModifier::Alt) != 0) {
        text += getKeyIcon("Alt");
    }
    if ((modifiers & InputModifier::Shift) != 0) {
        text += getKeyIcon("Shift");
    }
    if (!text.empty()) {
        text += " + ";
    }
    switch (code) {
    case 16:
        return text + getKeyIcon("Shift");
    case 17:
        return text + getKeyIcon("Ctrl");
    case 27:
        return text + getKeyIcon("Esc");
    case 32:
        return text + getKeyIcon("Space");
    case 37:
        return text + getKeyIcon("Left");
    case 38:
        return text + getKeyIcon("Up");
    case 39:
        return text + getKeyIcon("Right");
    case 40:
        return text + getKeyIcon("Down");
    case 0:
        break;
    default: {
        // The character the key types; a key that types none or a control character (F5,
        // Insert, Enter) is written by its name.
        const uint32_t character = keyCharacter(code) & 0xFF;
        if (character > 32 && character < 127) {
            return text + static_cast<char>(character);
        }
        const std::string name = keyNameText(code);
        return text + (name.empty() ? "?" : name);
    }
    }
    if (direction > 0) {
        return text + getKeyIcon("Scroll Up");
    }
    if (direction < 0) {
        return text + getKeyIcon("Scroll Down");
    }
    if (button == 0) {
        return text + getKeyIcon("LMB");
    }
    if (button == 1) {
        return text + getKeyIcon("RMB");
    }
    if (button >= 2) {
        return text + getKeyIcon("MB " + std::to_string(button + 1));
    }
    return "- Not Set -";
}

void HudGui::update() {
    if (!player) {
        return;
    }
    bindingText.clear();
    iconName = "None";
    const AimHit hit = player->getAimHit();
    ItemUuid held{};
    if (const std::shared_ptr<Inventory>& inventory = player->getInventory()) {
        if (const InventorySlot* slot = inventory->getSelectedItem()) {
            held = slot->item;
        }
    }
    if (!hit.hit || hit.subId == -1 || guiOpen) {
        return;
    }
    std::shared_ptr<ControllerBase> controller;
    bool allDynamic = false;
    if (hit.kind > 0) {
        GOMBase* registry = GOMBase::getInstance();
        const std::shared_ptr<RigidBody> body = registry != nullptr ? registry->getBody(hit.kind) : nullptr;
        if (body && body->getChildShapeCount() > 0) {
            if (const std::shared_ptr<ChildShape> child =
                    body->getChildShape(static_cast<uint32_t>(hit.subId))) {
                controller = child->getController();
            }
            std::set<std::shared_ptr<RigidBody>> connected;
            body->collectConnectedBodies(connected);
            allDynamic = true;
            for (const std::shared_ptr<RigidBody>& other : connected) {
                allDynamic = allDynamic && other->isDynamic();
            }
        }
    }
    const HudState& state = HudState::shared();
    const std::string use = "Press [" + getBindingName(InputAction::Use) + "] to use";
    if (hit.kind == AimHit::KindLiftPlatform || hit.kind == AimHit::KindLiftBase) {
        const std::shared_ptr<Lift> lift = player->getLift();
        if (lift && lift->getId() == hit.subId) {
            bindingText = "Use [" + getBindingName(InputAction::LiftUp) + "] and [" +
                          getBindingName(InputAction::LiftDown) +
                          "] to elevate the lift up and down</p> <p align='center'>" + use;
        }
        return;
    }
    if (held == liftToolUuid) {
        if (allDynamic) {
            iconName = "PlaceOnLift";
            bindingText =
                "Press [" + getBindingName(InputAction::Create) + "] to place this creation on the lift";
        } else if (state.isLiftInHand()) {
            iconName = "PlaceLift";
            bindingText = "Press [" + getBindingName(InputAction::Create) +
                          (state.liftCarriesACreation() ? "] to place the lift back on the ground"
                                                        : "] to place the lift down");
        }
        return;
    }
    if (held == connectToolUuid && state.hasReverseHint()) {
        bindingText =
            "Press [" + getBindingName(InputAction::Attack) + "] to change the rotational direction";
        return;
    }
    if (!controller) {
        if (held == sledgehammerUuid && hit.kind != AimHit::KindTerrain && hit.fraction <= 0.33333334f) {
            iconName = "Hit";
        }
        return;
    }
    const int32_t type = controller->getType();
    if (type == ControllerTypeSteering) {
        iconName = "Steer";
    } else if (type == ControllerTypeSeat) {
        iconName = "Sit";
    } else if (type == ControllerTypeElectricMotor || type == ControllerTypePetrolMotor ||
               (type >= ControllerTypeSequence && type <= ControllerTypeTimer)) {
        iconName = "Use";
    } else {
        return;
    }
    bindingText = use;
}

void HudGui::endFrame() {
    shownIconName = iconName;
    shownBindingText = bindingText;
}

void HudGui::lateUpdate(bool show) {
    if (interactionRoot == nullptr) {
        return;
    }
    const HudState::Shown& shown = HudState::shared().getShown();
    shownFrame = HudState::ringFrame(shown.progress);
    if (shownFrame > 0) {
        feedback->setItemName(std::to_string(shownFrame));
    }
    feedback->setVisible(shownFrame > 0);
    // Alerts of the game's own are language tags; those of parts and the host are plain text.
    alert->setCaptionWithReplacing(shown.alertText);
    alert->setAlpha(HudState::alertAlpha(shown.alertSeconds));
    interactionRoot->setVisible(show);
    interactionIcon->setItemName(shownIconName);
    binding->setMarkup("<p align='center'>" + shownBindingText + "</p>");
    fitBindingBacking();
}

void HudGui::fitBindingBacking() {
    // The words' rectangle on the screen: each paragraph of the stack holds words and images.
    int left = std::numeric_limits<int>::max();
    int top = std::numeric_limits<int>::max();
    int right = std::numeric_limits<int>::min();
    int bottom = std::numeric_limits<int>::min();
    MyGUI::Widget* stack = binding->getStackPanel();
    for (size_t p = 0; stack != nullptr && p < stack->getChildCount(); ++p) {
        MyGUI::Widget* paragraph = stack->getChildAt(p);
        for (size_t w = 0; w < paragraph->getChildCount(); ++w) {
            const MyGUI::IntCoord word = paragraph->getChildAt(w)->getAbsoluteCoord();
            if (word.width > 0 && word.height > 0) {
                left = std::min(left, word.left);
                top = std::min(top, word.top);
                right = std::max(right, word.right());
                bottom = std::max(bottom, word.bottom());
            }
        }
    }
    if (left > right) {
        bindingBacking->setVisible(false);
        return;
    }
    // A margin of a third of a line's height around the words.
    const int margin = std::max((bottom - top) / 3, 1);
    const MyGUI::IntPoint parent = bindingBacking->getParent()->getAbsolutePosition();
    bindingBacking->setCoord(left - margin - parent.left, top - margin - parent.top,
                             right - left + 2 * margin, bottom - top + 2 * margin);
    bindingBacking->setVisible(true);
}
