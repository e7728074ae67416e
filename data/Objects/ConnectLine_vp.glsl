#version 330

// The connect tool's links: lines of a line batch whose ends each sit in their own body's space
// (uv1.x the slot of this vertex's end, uv1.y that of the other end), widened sideways on the
// screen by lineWidth pixels: each vertex is pushed lineWidth / 2 pixels to its side (uv1.z) of
// the screen direction from this end to the other. A line with an end without a slot is drawn
// nowhere; both ends are pulled a little towards the eye. Colours as in ConnectJoint_vp.glsl.
uniform mat4 worldView;
uniform mat4 projection;
uniform vec4 viewportSize;
uniform float lineWidth;
uniform sampler1D transformTex;
uniform float pullTowardsEye;

in vec4 vertex;
in vec3 uv0;
in vec3 uv1;
in vec2 uv2;
in vec4 colour;

out vec2 lineUv;
out vec4 lineColour;

vec4 placed(int slot, vec3 p)
{
    vec4 local = vec4(p, 1.0);
    vec4 row0 = texelFetch(transformTex, slot * 3, 0);
    vec4 row1 = texelFetch(transformTex, slot * 3 + 1, 0);
    vec4 row2 = texelFetch(transformTex, slot * 3 + 2, 0);
    vec4 view = worldView * vec4(dot(row0, local), dot(row1, local), dot(row2, local), 1.0);
    float distance = length(view.xyz);
    if (distance > pullTowardsEye * 2.0) {
        view.xyz -= view.xyz / distance * pullTowardsEye;
    }
    return projection * view;
}

void main()
{
    int thisSlot = int(floor(uv1.x + 0.5));
    int otherSlot = int(floor(uv1.y + 0.5));
    lineUv = uv2;
    lineColour = colour.zyxw;
    if (thisSlot < 0 || otherSlot < 0) {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        return;
    }
    vec4 here = placed(thisSlot, vertex.xyz);
    vec4 there = placed(otherSlot, uv0);
    vec2 towards = (there.xy / there.w - here.xy / here.w) * viewportSize.xy;
    vec2 across = length(towards) > 0.0 ? normalize(vec2(-towards.y, towards.x)) : vec2(0.0, 1.0);
    vec2 offset = across * uv1.z * lineWidth * viewportSize.zw;
    gl_Position = here + vec4(offset * here.w, 0.0, 0.0);
}
