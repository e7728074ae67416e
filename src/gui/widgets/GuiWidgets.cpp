#include "gui/widgets/GuiWidgets.h"

void registerGuiWidgets() {}

void unregisterGuiWidgets() {}
