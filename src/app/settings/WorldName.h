#pragma once

#include <filesystem>
#include <string>

// A world's name is the name of its save file in the save folder. A name is refused when it is
// empty, only dots, holds a path separator ('/' or '\\'), a control character or a character
// that some file systems refuse (< > : " | ? *), begins or ends with a space, or is longer
// than fits a file name with ".db" (UTF-8).
bool isWorldNameAllowed(const std::string& name);

// Two world names that differ only in letter case name the same save on a file system that
// ignores case: they are the same world.
bool sameWorldName(const std::string& a, const std::string& b);

// The save file of a world file name ("<name>.db") inside the save folder; empty when the name
// without its ".db" is not an allowed world name (it would point outside the folder).
std::filesystem::path savePathFor(const std::filesystem::path& saveFolder, const std::string& fileName);
