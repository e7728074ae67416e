/*
 * Turns key and mouse events into a movement wish and a view direction. Key actions only flip four
 * flags, from which getMoveDirection computes a vector on request, while mouseMoved changes yaw
 * and pitch at once. The two halves do not touch each other: the direction is not turned by the
 * yaw.
 */
#include "character/Viewer.h"

#include "app/settings/GameSettings.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float TwoPi = 2.0f * std::numbers::pi_v<float>;

} // namespace

bool Viewer::actionPressed(int32_t action) {
    switch (action) {
    case InputAction::Forward:
        forward = true;
        return true;
    case InputAction::Backward:
        backward = true;
        return true;
    case InputAction::StrafeLeft:
        left = true;
        return true;
    case InputAction::StrafeRight:
        right = true;
        return true;
    default:
        return false;
    }
}

bool Viewer::actionReleased(int32_t action) {
    switch (action) {
    case InputAction::Forward:
        forward = false;
        return true;
    case InputAction::Backward:
        backward = false;
        return true;
    case InputAction::StrafeLeft:
        left = false;
        return true;
    case InputAction::StrafeRight:
        right = false;
        return true;
    default:
        return false;
    }
}

void Viewer::clearActions() {
    forward = false;
    backward = false;
    left = false;
    right = false;
}

Vec3f Viewer::getMoveDirection() const {
    // Opposite keys held together cancel out.
    Vec3f move(static_cast<float>(right) - static_cast<float>(left),
               static_cast<float>(forward) - static_cast<float>(backward), 0.0f);
    const float lengthSquared = move.x * move.x + move.y * move.y;
    // Forward and right give (1, 1), which becomes about (0.707, 0.707), so diagonals are no
    // faster. The test avoids dividing by zero.
    if (lengthSquared > 0.0f) {
        const float length = std::sqrt(lengthSquared);
        move.x /= length;
        move.y /= length;
    }
    return move;
}

bool Viewer::mouseMoved(const MouseMoveEvent& event) {
    float speed = 1.0f;
    int inverted = 0;
    if (const GameSettings* settings = GameSettings::getInstance()) {
        settings->getFloat("MouseSpeed", speed);
        settings->getInt("InvYAxisState", inverted);
    }
    const float mx = static_cast<float>(event.x) * speed;
    float my = static_cast<float>(event.y) * speed;
    if (inverted == 1) {
        my = -my;
    }
    // At speed 1, 100 mouse units turn the view by 0.314 radians, or 18 degrees.
    yaw -= MouseTurnFactor * mx;
    // Whole turns go at once (a huge movement would otherwise loop for long); a yaw of exactly
    // 2 pi stays as it is. A non-finite yaw (a broken setting) starts again from 0.
    if (!std::isfinite(yaw)) {
        yaw = 0.0f;
    } else if (yaw > TwoPi) {
        yaw = std::fmod(yaw, TwoPi);
    } else if (yaw < 0.0f) {
        // fmod keeps the sign: -7 becomes about -0.717, and the turn added below makes it 5.566.
        yaw = std::fmod(yaw, TwoPi);
        if (yaw < 0.0f) {
            yaw += TwoPi;
        }
    }
    pitch = std::clamp(pitch - MouseTurnFactor * my, -MaxPitch, MaxPitch);
    // Has to follow the clamp, which limits infinities but lets NaN through.
    if (!std::isfinite(pitch)) {
        pitch = 0.0f;
    }
    return true;
}
