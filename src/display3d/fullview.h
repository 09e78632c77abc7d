// Scene container of the 3D view: the surround surface and the vehicle model seen through the
// view controller.
//
// Frames and units: the display frame of surroundsurface.h (z up, normalised vehicle units);
// the controller's view matrix maps it into eye space. Vehicle sizes are {width, length} in
// vehicle-size units, clamped to [20, 1000] each. Viewport sizes are device pixels.
// View numbers and modes as in viewcontroller.h. Every call that touches GL (construction,
// render, update, cleanupGL, destruction) needs the owner's context current.
#ifndef SV_DISPLAY3D_FULLVIEW_H
#define SV_DISPLAY3D_FULLVIEW_H

#include <QOpenGLFunctions_3_3_Core>

#include <array>
#include <vector>

#include "surroundcamera.h"
#include "svcommon.h"
#include "svmparam.h"
#include "vehicle.h"
#include "viewcontroller.h"

// Clamps both values of {width, length} into [20, 1000]; -1 for a null pointer, else 0.
s32 clampVehicleSize(s32 size[2]);

namespace norvale {
namespace sv_avm {

class FullView : public QOpenGLFunctions_3_3_Core {
public:
    // controller and cameraParams are kept, not owned; images may be null (no pictures yet);
    // the model bytes are read during construction only.
    FullView(ViewController* controller, s32 mode, s32 width, s32 height,
             const s32 vehicleSize[2], const std::vector<SV_CAMERA_PARAM_S>* cameraParams,
             const PictureList* images, const void* modelData, s32 modelLength);
    virtual ~FullView();

    FullView(const FullView&) = delete;
    FullView& operator=(const FullView&) = delete;

    // Draws one frame of view (0..9): the surface for views up to 4 when four pictures are
    // set, then the vehicle over it.
    void render(s32 view);
    // New pictures (null keeps the current ones), size (null keeps the current one) and
    // calibrations (null or empty keeps the current ones); rebuilds the surface.
    void update(const PictureList* images, const s32* vehicleSize,
                const std::vector<SV_CAMERA_PARAM_S>* cameraParams);
    // Stores the viewport size used by the next render.
    void resize(s32 width, s32 height);
    // Deletes the surface's vertex arrays.
    void cleanupGL();
    // Drag input in pixels, wheel input and key states, passed to the controller.
    void rotate(s32 dx, s32 dy);
    void zoom(f32 amount);
    // key 0..1023 (0 is Ctrl); state's low byte is stored.
    void setKeyState(s32 key, s32 state);
    // Qt::Key_Control reads the Ctrl entry, codes 1..1022 their own; anything else 0.
    s32 keyState(s32 key) const;
    // Scale (x, y, z) that fits the model to the vehicle: x = 2L f / model length (z extent),
    // y = z = 2W f / model width (x extent), f = 1 / max(W, L); (0, 0, 0) without a usable
    // model or for modes other than 0 and 1.
    std::array<f32, 3> modelScale();

    // State for inspection.
    const s32* getVehicleSize() const { return vehicleSize; }
    const Camera* getCamera() const { return camera; }
    const Vehicle* getVehicle() const { return vehicle; }
    s32 getMode() const { return mode; }

private:
    bool hasFourPictures() const;
    void applyModelScale();

    ViewController* controller;
    const PictureList* images;
    s32 width;
    s32 height;
    Camera* camera;
    Vehicle* vehicle;
    s32 mode;
    s32 vehicleSize[2];
    const std::vector<SV_CAMERA_PARAM_S>* cameraParams;
};

}  // namespace sv_avm
}  // namespace norvale

#endif  // SV_DISPLAY3D_FULLVIEW_H
