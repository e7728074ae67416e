/*
 * Gives Bullet the cylinder length left when both caps are taken off the total height, and widens
 * Bullet's own bounds in getAabb.
 */
#include "objects/shapes/CharacterCapsuleShape.h"

CharacterCapsuleShape::CharacterCapsuleShape(float totalHeight)
    : btCapsuleShapeZ(Radius, totalHeight - 2.0f * Radius) {}

void CharacterCapsuleShape::getAabb(const btTransform& transform, btVector3& aabbMin,
                                    btVector3& aabbMax) const {
    btCapsuleShapeZ::getAabb(transform, aabbMin, aabbMax);
    aabbMin -= marginVector;
    aabbMax += marginVector;
}
