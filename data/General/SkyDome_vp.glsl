#version 330

uniform mat4 worldViewProj;

in vec4 vertex;

out vec3 direction;

void main()
{
    direction = vertex.xyz;
    vec4 position = worldViewProj * vertex;
    // Just inside the far plane: behind everything drawn before it, never clipped by it.
    gl_Position = vec4(position.xy, position.w * 0.99999, position.w);
}
