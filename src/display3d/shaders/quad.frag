#version 330 core
// Shows the off-screen colour texture, opaque.
in vec2 TexCoord;

uniform sampler2D texture;

out vec4 fragColor;

void main()
{
    fragColor = vec4(texture2D(texture, TexCoord).rgb, 1.0);
}
