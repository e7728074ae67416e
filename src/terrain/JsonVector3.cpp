/*
 * Turns JSON values into finite floats and vectors, with 0 for what it cannot use.
 */
#include "terrain/JsonVector3.h"

#include <cmath>

float readJsonFloat(const Json::Value& value) {
    if (!value.isNumeric()) {
        return 0.0f;
    }
    const float number = value.asFloat();
    return std::isfinite(number) ? number : 0.0f;
}

Ogre::Vector3 readJsonVector3(const Json::Value& value) {
    // JsonCpp allows access by member name only on objects and null.
    if (!value.isObject()) {
        return Ogre::Vector3::ZERO;
    }
    return {readJsonFloat(value["x"]), readJsonFloat(value["y"]), readJsonFloat(value["z"])};
}
