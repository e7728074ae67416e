#pragma once

#include <filesystem>

// The GUI pictures: the start picture, the loading background, the mouse pointers and the
// skin atlas, written below dataDir / "Gui" / "Textures". Returns false when a file could
// not be written.
bool generateGuiTextures(const std::filesystem::path& dataDir);
