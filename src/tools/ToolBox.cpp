#include "tools/ToolBox.h"

#include "tools/Tool.h"

ToolBox::~ToolBox() {
    destroyTools();
}

void ToolBox::createTools() {}

void ToolBox::addTool(const ItemUuid& item, const std::shared_ptr<Tool>& tool) {
    if (!tool) {
        return;
    }
    if (const auto found = tools.find(item); found != tools.end() && found->second != tool) {
        if (current == found->second) {
            current.reset();
            currentItem = nilItemUuid;
        }
        found->second->destroyGraphics();
    }
    tools[item] = tool;
    tool->createGraphics();
}

void ToolBox::destroyTools() {
    for (auto& entry : tools) {
        entry.second->destroyGraphics();
    }
    tools.clear();
    current.reset();
    justEquipped.reset();
    justUnequipped.reset();
    currentItem = nilItemUuid;
}

void ToolBox::setActiveTool(const ItemUuid& item) {
    if (item == currentItem) {
        return;
    }
    if (current) {
        current->onUnequip();
        current->active = false;
        justUnequipped = current;
    }
    current.reset();
    if (const auto found = tools.find(item); found != tools.end()) {
        current = found->second;
        current->onEquipBegin();
        current->onEquip();
        current->active = true;
        justEquipped = current;
    }
    currentItem = item;
}

void ToolBox::updateAll(float dt) {
    for (auto& entry : tools) {
        entry.second->updateAlways(dt);
    }
    if (current) {
        current->updateCurrent(dt);
    }
}

void ToolBox::update(float dt) {
    if (justUnequipped) {
        justUnequipped->onUnequipped(dt);
        justUnequipped.reset();
    }
    if (justEquipped) {
        justEquipped->onEquipped(dt);
        justEquipped.reset();
    }
}

void ToolBox::synchronize() {
    for (auto& entry : tools) {
        entry.second->synchronize();
    }
}

void ToolBox::forEachTool(const std::function<void(Tool&)>& visit) {
    for (auto& entry : tools) {
        visit(*entry.second);
    }
}
