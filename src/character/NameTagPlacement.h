#pragma once

#include "app/Vec3f.h"

#include <array>
#include <cstdint>

// Where and how a character's name tag shows: the numbers of the tag above another player's
// head, worked out from the camera without the GUI. The graphics size the text box to the font
// height, then ask for its place on screen; the tag is shown only when the placement says so and
// a ray from the camera to the anchor meets nothing but the character.
//
// A tag is hidden, before anything is divided or converted, when its anchor is at the camera
// (characters overlapping), behind the camera or outside the projection, or when any number is
// not finite; screen positions are converted to integers only from finite values inside the
// integer range.
struct NameTagPlacement {
    // The camera the tag is seen from.
    struct View {
        Vec3f position;
        Vec3f direction; // unit length
        // Projection times view, row-major, acting on column vectors (x, y, z, 1).
        std::array<float, 16> viewProjection{};
        int32_t windowWidth = 0;
        int32_t windowHeight = 0;
    };

    // The anchor is above the character's capsule centre by this much: seated, standing.
    static constexpr float SeatedHeight = 2.15f;
    static constexpr float StandingHeight = 1.9f;
    // Distances at which the tag starts to fade out and is gone.
    static constexpr float FadeStart = 50.0f;
    static constexpr float FadeLength = 10.0f;
    // Nearer anchors fall within a pixel of this; a place is never further off screen.
    static constexpr float ScreenLimit = 1.0e6f;

    // False: hide the tag (nothing below is set).
    bool shown = false;
    int32_t fontHeight = 0;
    float alpha = 0.0f;
    // From the camera to the anchor, for the sight test.
    Vec3f sightRay;
    float distance = 0.0f;
    // The anchor on screen in normalised device units ([-1, 1] inside the window), lowered by
    // the crouch offset over the distance.
    float screenX = 0.0f;
    float screenY = 0.0f;

    // The anchor of a character whose capsule centre is at `position`: centre + (0, 0, h - c).
    static Vec3f anchorOf(const Vec3f& position, bool seated, bool crouching);
    // The tag's numbers for an anchor; c is the crouch offset (0.4 crouching, else 0.7).
    static NameTagPlacement place(const Vec3f& anchor, float crouchOffset, const View& view);
    // The text box's top-left corner for its size in pixels; false (left, top untouched) when the
    // tag is hidden.
    bool corner(const View& view, int32_t width, int32_t height, int32_t& left, int32_t& top) const;
};
