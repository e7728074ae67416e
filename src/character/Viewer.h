#pragma once

#include "app/Aligned16Base.h"
#include "app/InputTarget.h"
#include "app/Vec3f.h"

#include <cstdint>

// The view-and-movement half of the local player: which movement keys are held, where the
// player looks (yaw and pitch from the mouse), and the movement wish in the player's own frame
// (x right, y forward). The local player derives from it and adds every other action.
//
// Main thread only.
class Viewer : public Aligned16Base {
public:
    // The pitch stays within plus or minus this (a quarter turn less 1/4096).
    static constexpr float MaxPitch = 1.5705522f;
    // Radians per mouse unit at speed 1.
    static constexpr float MouseTurnFactor = 0.0031415927f;

    Viewer() = default;
    virtual ~Viewer() = default;
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    // "Forward", "Backward", "StrafeLeft", "StrafeRight" set their flag and answer true; any
    // other action answers false and changes nothing.
    virtual bool actionPressed(int32_t action);
    // The same actions clear their flag.
    virtual bool actionReleased(int32_t action);
    // Clears the four movement flags.
    virtual void clearActions();

    // x = right - left, y = forward - backward, z = 0, normalised when not zero.
    Vec3f getMoveDirection() const;
    // Turns the view: yaw decreases with dx, pitch with dy (inverted with "InvYAxisState" 1),
    // both scaled by "MouseSpeed" (1 without the setting); yaw is kept in [0, 2 pi], pitch
    // within MaxPitch. Answers true.
    bool mouseMoved(const MouseMoveEvent& event);

    float getYaw() const { return yaw; }
    float getPitch() const { return pitch; }
    void setYaw(float value) { yaw = value; }
    void setPitch(float value) { pitch = value; }
    bool isForward() const { return forward; }
    bool isBackward() const { return backward; }
    bool isLeft() const { return left; }
    bool isRight() const { return right; }

private:
    bool forward = false;
    bool backward = false;
    bool left = false;
    bool right = false;
    float yaw = 0.0f;
    float pitch = 0.0f;
};
