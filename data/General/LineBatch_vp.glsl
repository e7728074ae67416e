#version 330

// Lines of a line batch widened sideways on the screen: each vertex sits on one end and is
// pushed lineWidth / 2 pixels to its side of the line, the side taken along the screen
// direction from this end to the other.
uniform mat4 worldViewProj;
uniform vec4 viewportSize;
uniform float lineWidth;

in vec4 vertex;
in vec3 uv0;
in vec3 uv1;
in vec2 uv2;
in vec4 colour;

out vec2 lineUv;
out vec4 lineColour;

void main()
{
    vec4 here = worldViewProj * vec4(vertex.xyz, 1.0);
    vec4 there = worldViewProj * vec4(uv0, 1.0);
    vec2 towards = (there.xy / there.w - here.xy / here.w) * viewportSize.xy;
    vec2 across = length(towards) > 0.0 ? normalize(vec2(-towards.y, towards.x)) : vec2(0.0, 1.0);
    vec2 offset = across * uv1.z * lineWidth * viewportSize.zw;
    gl_Position = here + vec4(offset * here.w, 0.0, 0.0);
    lineUv = uv2;
    lineColour = colour;
}
