#version 330

// Shadow casters among blocks and parts write their window depth.
out vec4 fragColour;

void main()
{
    fragColour = vec4(gl_FragCoord.z, 0.0, 0.0, 1.0);
}
