/*
 * Registers four widget types with the toolkit's factory manager and removes them again in reverse
 * order. Both functions fetch the FactoryManager singleton, so it must exist when either is
 * called.
 */
#include "gui/widgets/GuiWidgets.h"

#include "gui/widgets/HyperTextBox.h"
#include "gui/widgets/ScrollViewPanel.h"
#include "gui/widgets/StackPanel.h"
#include "gui/widgets/WrapPanel.h"

#include <MyGUI.h>

namespace {

// Registration and removal must name the same category, because the manager finds a factory by
// category and type name.
constexpr const char* widgetCategory = "Widget";

} // namespace

void registerGuiWidgets() {
    MyGUI::FactoryManager& factories = MyGUI::FactoryManager::getInstance();
    factories.registerFactory<MyGUI::StackPanel>(widgetCategory);
    factories.registerFactory<MyGUI::ScrollViewPanel>(widgetCategory);
    factories.registerFactory<MyGUI::WrapPanel>(widgetCategory);
    factories.registerFactory<MyGUI::HyperTextBox>(widgetCategory);
}

void unregisterGuiWidgets() {
    MyGUI::FactoryManager& factories = MyGUI::FactoryManager::getInstance();
    factories.unregisterFactory<MyGUI::HyperTextBox>(widgetCategory);
    factories.unregisterFactory<MyGUI::WrapPanel>(widgetCategory);
    factories.unregisterFactory<MyGUI::ScrollViewPanel>(widgetCategory);
    factories.unregisterFactory<MyGUI::StackPanel>(widgetCategory);
}
