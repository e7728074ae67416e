#pragma once

// The program's own widget types, known to the GUI toolkit by their type names "StackPanel",
// "ScrollViewPanel", "WrapPanel" and "HyperTextBox" so that skins and layouts can create them.
// Registered once after the toolkit starts, unregistered before it shuts down.
void registerGuiWidgets();
void unregisterGuiWidgets();
