#pragma once

#include <json/value.h>

#include <filesystem>
#include <string>

class btCollisionShape;

// A value that is a string naming a member of the asset's "vars" is that member's value (one
// step, not resolved again); any other value stands as it is. The result is a copy.
Json::Value resolveAssetVar(const Json::Value& vars, const Json::Value& value);

// The collision shape of an .obj file: one convex hull per object (the positions its faces
// name, in order), a compound of them when there are several. Face corners naming no position
// of the file are left out, and so are objects left without points. Null with the reason in
// `error` when the file cannot be read; null without one when no object has points. The caller
// owns the result; free it with deleteCollisionShape.
btCollisionShape* loadCollisionShape(const std::filesystem::path& path, std::string& error);

// Deletes a shape made by loadCollisionShape, a compound's children first.
void deleteCollisionShape(btCollisionShape* shape);

// A copy of an asset's shape at a uniform scale: a hull becomes a scaling wrapper around it, a
// compound a new compound of wrapped children at scaled origins; any other shape gives null.
// The wrapped shapes stay the source's; free the copy with deleteScaledCollisionShape.
btCollisionShape* copyScaledCollisionShape(btCollisionShape* shape, float scale);

// Deletes a copy made by copyScaledCollisionShape (a compound's wrappers, then the compound).
void deleteScaledCollisionShape(btCollisionShape* shape);
