// The view-space point a screen position shows at view depth 1 (frustumCorners: rows left/top,
// right/top, left/bottom, right/bottom of the camera at depth 1). Multiplied by the G-buffer's
// view depth it gives the view-space position.
vec3 viewRay(mat4 corners, vec2 at)
{
    float left = corners[0][0];
    float right = corners[0][1];
    float top = corners[1][0];
    float bottom = corners[1][2];
    return vec3(mix(left, right, at.x), mix(top, bottom, at.y), -1.0);
}
