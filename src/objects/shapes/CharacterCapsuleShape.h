#pragma once

#include <BulletCollision/CollisionShapes/btCapsuleShape.h>

// A character's capsule around the Z axis whose bounding box is the capsule's box widened by
// 0.1 on every side, so that the character's ghost object meets what lies just beyond it before
// the controller's sweeps reach it. Radius 0.3; the cylinder part is 0.8 long standing and 0.2
// crouching, so the capsule centre lies 0.7 (standing) or 0.4 (crouching) below the top.
class CharacterCapsuleShape : public btCapsuleShapeZ {
public:
    static constexpr float Radius = 0.3f;
    static constexpr float StandingHeight = 1.4f;
    static constexpr float CrouchingHeight = 0.8f;
    static constexpr float StandingHalfHeight = StandingHeight * 0.5f;
    static constexpr float CrouchingHalfHeight = CrouchingHeight * 0.5f;
    static constexpr float BoundsMargin = 0.1f;

    // A capsule of the given total height (StandingHeight or CrouchingHeight).
    explicit CharacterCapsuleShape(float totalHeight);

    void getAabb(const btTransform& transform, btVector3& aabbMin, btVector3& aabbMax) const override;

    const btVector3& getMarginVector() const { return marginVector; }

private:
    btVector3 marginVector{BoundsMargin, BoundsMargin, BoundsMargin};
};
