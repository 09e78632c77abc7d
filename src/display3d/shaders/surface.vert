#version 330 core
// Surround surface: positions in the display frame, (u, v, weight) per vertex.
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec3 vTexCoord;

uniform mat4 mv;
uniform mat4 projection;

out vec3 TexCoord;

void main()
{
    gl_Position = projection * mv * vec4(vPosition.xyz, 1.0);
    TexCoord = vTexCoord;
}
