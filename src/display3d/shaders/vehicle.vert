#version 330 core
// Vehicle model: eye-space position and normal for per-fragment lighting.
layout(location = 0) in vec3 vertexPosition;
layout(location = 1) in vec3 vertexNormal;

uniform mat4 MV;
uniform mat3 N;
uniform mat4 MVP;

out vec3 normal;
out vec3 position;

void main()
{
    normal = normalize(N * vertexNormal);
    position = vec3(MV * vec4(vertexPosition, 1.0));
    gl_Position = MVP * vec4(vertexPosition, 1.0);
}
