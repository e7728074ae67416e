#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <string>

class Lift;
class RigidBody;

// Writes the creation standing on a lift as blueprint text: one line of compact JSON, members
// sorted, a final line feed. It reads the player's own copies of the objects and changes
// nothing in them.
using BlueprintBodySet = std::set<std::shared_ptr<RigidBody>>;

// The text of the creation made of these bodies (in set order).
std::string blueprintJsonText(const BlueprintBodySet& bodies);
// Writes that text to the file; whether the file now holds it.
bool writeBlueprintJson(const BlueprintBodySet& bodies, const std::filesystem::path& path);
// The lift's creation to the file: false without a lift, without bodies, or when the file
// could not be written.
bool writeBlueprintFile(const std::filesystem::path& path, const std::shared_ptr<Lift>& lift);
