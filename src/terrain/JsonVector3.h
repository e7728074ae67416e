#pragma once

#include <OgreVector.h>
#include <json/value.h>

// A vector of a JSON data file: an object {"x", "y", "z"}, each member a number. A missing or
// non-numeric member, or a number too large for a float, reads as 0; anything but an object
// (an absent key's null) gives (0, 0, 0).
Ogre::Vector3 readJsonVector3(const Json::Value& value);

// A number of a JSON data file as a float: 0 for anything that is not a number or does not fit.
float readJsonFloat(const Json::Value& value);
