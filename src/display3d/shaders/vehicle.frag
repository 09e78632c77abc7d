#version 330 core
// Ambient, diffuse and specular light of two point lights given in eye space.
in vec3 normal;
in vec3 position;

uniform vec4 lightPosition1;
uniform vec4 lightPosition2;
uniform vec3 lightIntensity;
uniform vec3 Ka;
uniform vec3 Kd;
uniform vec3 Ks;
uniform float shininess;

layout(location = 0) out vec4 fragColor;

vec3 adsModel(vec3 n, vec3 p, vec4 lightPosition)
{
    vec3 s = normalize(lightPosition.xyz - p);
    vec3 v = normalize(-p);
    vec3 r = reflect(-s, n);
    float sDotN = max(dot(s, n), 0.0);
    float specular = 0.0;
    if (dot(s, n) > 0.0) {
        specular = pow(max(dot(r, v), 0.0), shininess);
    }
    return lightIntensity * (Ka + Kd * sDotN + Ks * specular);
}

void main()
{
    vec3 n = normalize(normal);
    fragColor = vec4(adsModel(n, position, lightPosition1) + adsModel(n, position, lightPosition2), 1.0);
}
