#include "terrain/JsonVector3.h"

#include <cmath>

namespace {

float readMember(const Json::Value& object, const char* key) {
    const Json::Value& member = object[key];
    if (!member.isNumeric()) {
        return 0.0f;
    }
    const float value = member.asFloat();
    return std::isfinite(value) ? value : 0.0f;
}

} // namespace

Ogre::Vector3 readJsonVector3(const Json::Value& value) {
    if (!value.isObject()) {
        return Ogre::Vector3::ZERO;
    }
    return {readMember(value, "x"), readMember(value, "y"), readMember(value, "z")};
}
