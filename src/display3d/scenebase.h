// Interface of the drawable parts of the 3D scene (surround surface, vehicle model).
//
// Every operation needs the scene's OpenGL context to be current.
#ifndef SV_DISPLAY3D_SCENEBASE_H
#define SV_DISPLAY3D_SCENEBASE_H

#include "svcommon.h"

class SceneBase {
public:
    // Creates the part's GL objects (shaders, buffers, textures).
    virtual void initialize() = 0;
    // Viewport size in device pixels.
    virtual void resize(s32 width, s32 height) = 0;
    // Draws with the matrices set last.
    virtual void render() = 0;

protected:
    // The surface and the vehicle are owned and deleted through their own classes, never
    // through this interface.
    ~SceneBase() = default;
};

#endif  // SV_DISPLAY3D_SCENEBASE_H
