/*
 * Turns a character's position and the camera into the screen place, opacity and font height of a
 * name tag. anchorOf gives the point above the head, place projects it and rejects what cannot be
 * seen, and corner turns the result into window pixels for a box of known size.
 */
#include "character/NameTagPlacement.h"

#include <algorithm>
#include <cmath>

namespace {

// Anchors nearer than this are at the camera: there is no direction to see them in.
constexpr float MinDistance = 1.0e-3f;

bool finite(float value) {
    return std::isfinite(value);
}

} // namespace

Vec3f NameTagPlacement::anchorOf(const Vec3f& position, bool seated, bool crouching) {
    const float height = seated ? SeatedHeight : StandingHeight;
    // Standing upright gives 1.9 - 0.7 = 1.2 above the centre, crouching 1.9 - 0.4 = 1.5.
    const float offset = crouching ? 0.4f : 0.7f;
    return Vec3f(position.x, position.y, position.z + (height - offset));
}

NameTagPlacement NameTagPlacement::place(const Vec3f& anchor, float crouchOffset, const View& view) {
    NameTagPlacement placement;
    const Vec3f ray(anchor.x - view.position.x, anchor.y - view.position.y, anchor.z - view.position.z);
    const float distance = std::sqrt(ray.x * ray.x + ray.y * ray.y + ray.z * ray.z);
    if (!finite(distance) || distance < MinDistance || !finite(crouchOffset)) {
        return placement;
    }
    const float facing =
        (view.direction.x * ray.x + view.direction.y * ray.y + view.direction.z * ray.z) / distance;
    // Written as a negation so that a NaN, which fails every comparison, is hidden too.
    if (!(facing > 0.0f)) {
        return placement;
    }
    const std::array<float, 16>& m = view.viewProjection;
    const auto row = [&](int r) {
        return m[r * 4] * anchor.x + m[r * 4 + 1] * anchor.y + m[r * 4 + 2] * anchor.z + m[r * 4 + 3];
    };
    const float w = row(3);
    if (!(w > 0.0f)) {
        return placement;
    }
    const float x = row(0) / w;
    // The lowering shrinks with distance: an offset of 0.7 seen from 10 units away takes off 0.07.
    const float y = row(1) / w - crouchOffset / distance;
    if (!finite(x) || !finite(y)) {
        return placement;
    }
    placement.shown = true;
    placement.distance = distance;
    placement.sightRay = ray;
    placement.screenX = x;
    placement.screenY = y;
    const float fade = std::clamp(distance - FadeStart, 0.0f, FadeLength);
    // Fully opaque up to 50 units, 0.5 at 55 and 0 from 60 on.
    placement.alpha = 1.0f - 0.1f * fade;
    // 30 up to 20 units away, then shrinking: 15 at 40.
    placement.fontHeight = static_cast<int32_t>(30.0f / std::max(1.0f, 0.05f * distance));
    return placement;
}

bool NameTagPlacement::corner(const View& view, int32_t width, int32_t height, int32_t& left,
                              int32_t& top) const {
    if (!shown) {
        return false;
    }
    const float px = (screenX + 1.0f) * 0.5f * static_cast<float>(view.windowWidth);
    // Window y grows downwards, so a screenY of 1 lands on 0.
    const float py = (0.5f - 0.5f * screenY) * static_cast<float>(view.windowHeight);
    if (!finite(px) || !finite(py)) {
        return false;
    }
    left = static_cast<int32_t>(std::clamp(px, -ScreenLimit, ScreenLimit)) - width / 2;
    top = static_cast<int32_t>(std::clamp(py, -ScreenLimit, ScreenLimit)) - height / 2;
    return true;
}
