#version 330

uniform sampler2D scene;
uniform sampler2D occlusion;

in vec2 uv;
out vec4 fragColour;

void main()
{
    vec4 colour = texture(scene, uv);
    fragColour = vec4(colour.rgb * texture(occlusion, uv).r, colour.a);
}
