// View controller: the virtual camera of the 3D surround view.
//
// Frames and units:
// - The scene is drawn in the display frame of the surround surface (see surroundsurface.h):
//   z up, lengths in normalised vehicle units (the longer vehicle dimension spans 2).
// - A view matrix maps display-frame points into eye space (OpenGL: the eye looks along -z).
//   Per-view matrices are T(x, y, z) * Rx(tilt + pitch offset) * Rz(turn + yaw offset + swing),
//   so the preset position is the scene's offset in eye space.
// - Angles are radians except where a QMatrix4x4 rotation takes degrees; the projection's
//   fovy is in degrees.
// - Mouse motion is in widget pixels; wheel amounts are angle-delta units / 20.
//
// View numbers: 0 left, 1 right, 2 front, 3 back, 4 free, 5 no change, 6..9 the left, right,
// front and back views in the pose used for image export.
// Modes: 1 per-view camera (bowl surface), 0 fixed overview camera (flat surface).
#ifndef SV_DISPLAY3D_VIEWCONTROLLER_H
#define SV_DISPLAY3D_VIEWCONTROLLER_H

#include <QMatrix4x4>
#include <QMutex>

#include <vector>

#include "svcommon.h"
#include "svmparam.h"

// Perspective parameters: fovy in degrees, aspect width / height, near and far planes.
struct ProjectionParams {
    f32 fovy;
    f32 aspect;
    f32 zNear;
    f32 zFar;
};

// Translation of one preset (eye-space offset of the scene).
struct ViewPosition {
    f32 x;
    f32 y;
    f32 z;
};

// Angles of one preset, radians: turn about the z axis (saved as f32RotateAngleX), tilt about
// the x axis (saved as f32RotateAngleY).
struct ViewAngles {
    f32 turn;
    f32 tilt;
};

class ViewController {
public:
    static const s32 kSlotCount = 5;  // left, right, front, back, free
    static const s32 kKeyCount = 1024;

    // vehicleSize = {width, length} in vehicle-size units; only the overview distance uses it.
    explicit ViewController(const s32 vehicleSize[2]);
    ~ViewController();

    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // Stores {width, length} and rebuilds the overview camera; -1 for a null pointer, else 0.
    s32 setVehicleSize(const s32 size[2]);

    // View matrix of one frame: mode 1 the per-view camera for view (one swing step while a
    // view change is animating), mode 0 the overview camera; identity for other modes.
    QMatrix4x4 viewMatrix(s32 mode, s32 view);

    // Projection of a mode: 0 {58.31, 0.7777778, 0.1, 10}, 1 {58.31, 1, 0.1, 10}.
    ProjectionParams projection(s32 mode) const;

    // Drag input in pixels: turns the current slot by -0.003 rad per pixel of dx about z and
    // tilts it by 0.003 rad per pixel of dy about x.
    void rotate(f32 dx, f32 dy);

    // Wheel input: moves the current preset by -0.003 * amount along z (no clamp here: the
    // clamp to [-11.5, -2.5] acts when the matrix is built). Returns the new position.
    ViewPosition zoom(f32 amount);

    // The left, right, front and back poses with the operator's offsets, for saving
    // (positions, turn and tilt in radians); -1 for a null pointer, else 0.
    s32 getVirtualViews(SV_VIRTUAL_VIEW_PARAMS_S out[4]) const;

    // Key table: index 0 is the Ctrl key, 1..1023 key codes; 1 pressed, 0 released. Read and
    // written directly by the scene container.
    u8 keyStates[kKeyCount];

    // State for inspection (tests, diagnostics).
    s32 getCurrentSlot() const { return currentSlot; }
    s32 getCurrentView() const { return currentView; }
    s32 getAnimating() const { return animating; }
    f32 getSwingOffset() const { return swingOffset; }
    f32 getYawOffset(s32 s32Slot) const { return yawOffset[s32Slot]; }
    f32 getPitchOffset(s32 s32Slot) const { return pitchOffset[s32Slot]; }
    ViewPosition getPresetPosition(s32 s32Slot) const { return presetPositions[s32Slot]; }
    ViewAngles getPresetAngles(s32 s32Slot) const { return presetAngles[s32Slot]; }
    const QMatrix4x4& getOverviewMatrix() const { return overviewMatrix; }

private:
    void buildOverviewMatrix();
    // One step of a view change; called with stateMutex held.
    void stepView(s32 view);

    s32 vehicleSize[2];
    s32 currentSlot;
    std::vector<ViewPosition> presetPositions;
    std::vector<ViewAngles> presetAngles;
    QMatrix4x4 viewMatrixCache;
    QMatrix4x4 overviewMatrix;
    mutable QMutex stateMutex;
    f32 zoomStep;
    f32 aspect;
    f32 zMin;
    f32 zMax;
    f32 rightSwingAngle;
    f32 leftSwingAngle;
    f32 yawOffset[kSlotCount];
    f32 pitchOffset[kSlotCount];
    f32 swingOffset;
    f32 rotateStep;
    s32 animating;
    s32 currentView;
    // Frames stepped so far of the positive (left, free) and negative (right) swing. Kept per
    // controller so that a new 3D view never inherits a swing half run by an earlier one.
    s32 positiveSwingSteps;
    s32 negativeSwingSteps;
};

#endif  // SV_DISPLAY3D_VIEWCONTROLLER_H
