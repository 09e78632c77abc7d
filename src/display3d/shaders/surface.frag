#version 330 core
// The camera picture at (u, v); the blend weight becomes alpha so that the front and back
// pictures fade into the side pictures at the corners.
in vec3 TexCoord;

uniform sampler2D myTexture;

out vec4 fragColor;

void main()
{
    fragColor = vec4(texture(myTexture, TexCoord.xy).rgb, TexCoord.z);
}
