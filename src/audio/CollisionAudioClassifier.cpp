#include "audio/CollisionAudioClassifier.h"

#include <LinearMath/btVector3.h>

#include <cmath>

namespace {

// Approach cosine a world impact must exceed, and the speeds along the normal.
constexpr float WorldImpactCosine = 22.5f * 0.017453292f;
constexpr float WorldImpactSpeed = 2.5f;
// Approach speed along the normal above which a terrain asset is hit.
constexpr float DescribedImpactSpeed = 2.0f;
// Squared relative speed an impact between bodies must exceed.
constexpr float ImpactSpeedSquared = 30.0f * 0.017453292f;
constexpr float ImpactLinearSpeed = 1.0f;
constexpr float ImpactPointSpeed = 2.0f;
constexpr float RollingRatio = 0.3f;
constexpr float RollingSpeed = 0.55f;
constexpr float SlidingSpeed = 2.0f;
constexpr float StayPutDistance = 0.005f;
constexpr float AlongSurfaceRatio = 0.05f;

float sin15() {
    static const float value = std::sin(0.2617994f);
    return value;
}

// The vectors of one record as the rules below read them.
struct Motion {
    btVector3 normal; // from the second object toward the first
    btVector3 pointFirst;
    btVector3 pointSecond;
    btVector3 linearFirst;
    btVector3 linearSecond;

    explicit Motion(const CollisionContactRecord& r)
        // The record's normal points from the first object to the second; the rules here want it
        // pointing toward the first object.
        : normal(-r.normal.toVector()), pointFirst(r.firstPointVelocity.toVector()),
          pointSecond(r.secondPointVelocity.toVector()), linearFirst(r.firstLinearVelocity.toVector()),
          linearSecond(r.secondLinearVelocity.toVector()) {}
};

bool finite(const CollisionContactRecord& r) {
    return r.normal.isFiniteVector() && r.firstPoint.isFiniteVector() && r.secondPoint.isFiniteVector() &&
           r.firstLinearVelocity.isFiniteVector() && r.secondLinearVelocity.isFiniteVector() &&
           r.firstPointVelocity.isFiniteVector() && r.secondPointVelocity.isFiniteVector();
}

bool rollingHolds(float relative, float rotation) {
    return rotation * RollingRatio > relative && rotation > RollingSpeed;
}

// Sliding: fast enough and moving (nearly) along the surface. A zero speed never slides.
bool slidingHolds(const btVector3& relative, float speed, const btVector3& normal) {
    return speed > SlidingSpeed && std::fabs((relative / speed).dot(normal)) < sin15();
}

// The other object does not move.
int groundTest(const Motion& m) {
    const float speed = m.pointFirst.length();
    const float rotation = (m.pointFirst - m.linearFirst).length();
    if (rollingHolds(speed, rotation)) {
        return CollisionAudioClassifier::Rolling;
    }
    if (slidingHolds(m.pointFirst, speed, m.normal)) {
        return CollisionAudioClassifier::Sliding;
    }
    return CollisionAudioClassifier::None;
}

int impactTest(const Motion& m) {
    const btVector3 relative = m.pointFirst - m.pointSecond;
    if (relative.length2() > ImpactSpeedSquared &&
        -(m.linearFirst - m.linearSecond).dot(m.normal) > ImpactLinearSpeed &&
        -relative.dot(m.normal) > ImpactPointSpeed) {
        return CollisionAudioClassifier::Impact;
    }
    return CollisionAudioClassifier::None;
}

struct BodyPair {
    btVector3 relative;
    float speed;
    bool rolling;
    bool sliding;

    explicit BodyPair(const Motion& m)
        : relative(m.pointFirst - m.pointSecond), speed(relative.length()),
          rolling(rollingHolds(speed, (m.pointFirst - m.linearFirst).length()) ||
                  rollingHolds(speed, (m.pointSecond - m.linearSecond).length())),
          sliding(slidingHolds(relative, speed, m.normal)) {}
};

int betweenGroups(const Motion& m) {
    const BodyPair pair(m);
    if (pair.rolling) {
        return CollisionAudioClassifier::Rolling;
    }
    if (pair.sliding) {
        return CollisionAudioClassifier::Sliding;
    }
    return impactTest(m);
}

// Two bodies of one jointed creation: they roll or slide on each other only when the contact
// point stayed put or moved along the surface since the step before.
int withinGroup(const CollisionContactRecord& record, const Motion& m,
                const CollisionContactRecord* previous) {
    if (previous == nullptr || !finite(*previous)) {
        return impactTest(m);
    }
    const btVector3 meanNormal = (m.normal - previous->normal.toVector()) * 0.5f;
    const btVector3 moved = ((record.firstPoint.toVector() - previous->firstPoint.toVector()) +
                             (record.secondPoint.toVector() - previous->secondPoint.toVector())) *
                            0.5f;
    const float distance = moved.length();
    const bool alongSurface =
        distance < StayPutDistance || AlongSurfaceRatio * distance >= std::fabs(moved.dot(meanNormal));
    const BodyPair pair(m);
    if (pair.rolling && alongSurface) {
        return CollisionAudioClassifier::Rolling;
    }
    if (pair.sliding && alongSurface) {
        return CollisionAudioClassifier::Sliding;
    }
    return impactTest(m);
}

} // namespace

int CollisionAudioClassifier::classify(const CollisionContactRecord& record,
                                       const CollisionContactRecord* previous) const {
    // A record with a non-finite vector makes no sound.
    if (!finite(record)) {
        return None;
    }
    const Motion m(record);
    if (record.secondId == -1) {
        if (const int ground = groundTest(m); ground != None) {
            return ground;
        }
        // A terrain asset's shape: any fast enough approach along the normal is an impact.
        if (record.staticDescriptor != nullptr) {
            return -m.pointFirst.dot(m.normal) > DescribedImpactSpeed ? Impact : None;
        }
        // Other world matter is judged by the approach direction and speed.
        const float speedSquared = m.linearFirst.length2();
        const btVector3 direction =
            speedSquared > 0.0f ? m.linearFirst / std::sqrt(speedSquared) : btVector3(0, 0, 0);
        if (-direction.dot(m.normal) > WorldImpactCosine && -m.pointFirst.dot(m.normal) > WorldImpactSpeed) {
            return Impact;
        }
        return None;
    }
    if (record.secondId == record.firstId || record.secondId <= 0) {
        return None;
    }
    if (record.firstGroup == record.secondGroup) {
        return withinGroup(record, m, previous);
    }
    return betweenGroups(m);
}
