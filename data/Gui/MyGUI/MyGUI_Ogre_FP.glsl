#version 330 core
// GUI fragment program: the texture of the batch (unit 0) tinted by the vertex colour.
uniform sampler2D guiTexture;

in vec4 guiColour;
in vec2 guiUv;

out vec4 fragColour;

void main()
{
    fragColour = guiColour * texture(guiTexture, guiUv);
}
