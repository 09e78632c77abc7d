// View controller: presets, operator offsets, swing animation and camera matrices.
#include "viewcontroller.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Enters the swing frame counts and the export poses of views 6 and 7 together with the two swing
// angles, e.g. 1.57 - 1.04 = 0.53 for the left end.
const f64 kQuarterTurn = 1.57;             // the presets' base turn, as the swing sums use it
// Turns the radian angles of the presets and offsets into the degrees that QMatrix4x4::rotate
// takes.
const f32 kRadToDeg = 57.29578f;
const f32 kSwingStep = 0.05f;              // swing angle per frame, radians
const f64 kSwingFramesPerRadian = 20.0;    // 1 / kSwingStep

}  // namespace

ViewController::ViewController(const s32 size[2])
    : vehicleSize{0, 0},
      currentSlot(4),
      zoomStep(0.003f),
      aspect(0.7777778f),
      zMin(-11.5f),
      zMax(-2.5f),
      rightSwingAngle(2.09f),
      leftSwingAngle(1.04f),
      yawOffset{0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
      pitchOffset{0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
      swingOffset(0.0f),
      rotateStep(0.003f),
      animating(-1),
      currentView(0),
      positiveSwingSteps(0),
      negativeSwingSteps(0) {
    // Every key starts released, Ctrl at index 0 included.
    std::memset(keyStates, 0, sizeof(keyStates));
    // With a null size the vehicle stays {0, 0}, which gives the overview its default distance of
    // -2.
    if (size != nullptr) {
        vehicleSize[0] = size[0];
        vehicleSize[1] = size[1];
    }
    // Slots 0..3 start from the default virtual views of the parameter set.
    presetPositions = {{0.0f, 0.1f, -3.0f},
                       {0.0f, 0.1f, -3.0f},
                       {0.0f, 0.1f, -3.0f},
                       {0.0f, 1.0f, -2.7f},
                       {0.0f, 0.1f, -3.0f}};
    presetAngles = {{-1.57f, -0.75f}, {-1.57f, -0.75f}, {-1.57f, -0.85f}, {-1.57f, -0.75f},
                    {-1.57f, -0.75f}};
    // The overview matrix must exist before the first mode 0 frame, because viewMatrix returns it
    // without rebuilding it.
    buildOverviewMatrix();
}

ViewController::~ViewController() = default;

void ViewController::buildOverviewMatrix() {
    const s32 s32Max = std::max(vehicleSize[0], vehicleSize[1]);
    f32 f32Distance = -2.0f;
    // Only vehicles longer than 900 units pull the camera in. For 1800 the ratio is 0.5 and the
    // distance is -1.5; up to 900 it stays -2.
    if (s32Max > 900) {
        const f32 f32Ratio = static_cast<f32>(900.0 / s32Max);
        f32Distance = -(1.0f + f32Ratio);
    }
    // The distance is scaled by the aspect over 0.414. With aspect 0.7777778 the default distance
    // gives z = -2 * 0.7777778 / 0.414, about -3.76.
    const f32 f32Z = static_cast<f32>(f32Distance * aspect / 0.414);
    overviewMatrix.setToIdentity();
    overviewMatrix.translate(0.0f, 0.0f, f32Z);
    overviewMatrix.rotate(0.0f, 1.0f, 0.0f, 0.0f);
    overviewMatrix.rotate(-90.0f, 0.0f, 0.0f, 1.0f);
}

s32 ViewController::setVehicleSize(const s32 size[2]) {
    if (size == nullptr) {
        return -1;
    }
    vehicleSize[0] = size[0];
    vehicleSize[1] = size[1];
    buildOverviewMatrix();
    return 0;
}

QMatrix4x4 ViewController::viewMatrix(s32 mode, s32 view) {
    // A view change is flagged before the mode test, so it is flagged in mode 0 too. The swing
    // then steps only on the next mode 1 call.
    if (view != currentView) {
        animating = 1;
    }
    if (mode == 0) {
        return overviewMatrix;
    }
    if (mode != 1) {
        return QMatrix4x4();
    }
    QMutexLocker stLock(&stateMutex);
    if (animating != 0) {
        stepView(view);
    }
    const ViewPosition& stPos = presetPositions[currentSlot];
    const ViewAngles& stAngles = presetAngles[currentSlot];
    // Zoom is limited here rather than in zoom. A preset z of -2.0 draws at -2.5, and -12 draws at
    // -11.5.
    const f32 f32Z = std::min(std::max(stPos.z, zMin), zMax);
    viewMatrixCache.setToIdentity();
    viewMatrixCache.translate(stPos.x, stPos.y, f32Z);
    viewMatrixCache.rotate((stAngles.tilt + pitchOffset[currentSlot]) * kRadToDeg, 1.0f, 0.0f,
                           0.0f);
    viewMatrixCache.rotate(
        (stAngles.turn + yawOffset[currentSlot] + swingOffset) * kRadToDeg, 0.0f, 0.0f, 1.0f);
    return viewMatrixCache;
}

void ViewController::stepView(s32 view) {
    currentView = view;
    // Views 4 and 5 keep the current slot. Views 6..9 share slots 0..3 with views 0..3.
    if (view >= 0 && view <= 3) {
        currentSlot = view;
    } else if (view >= 6 && view <= 9) {
        currentSlot = view - 6;
    }
    if (view < 0 || view > 9) {
        return;
    }
    switch (view) {
        case 0:
        case 4: {
            // Positive swing: the view turns from its preset towards the left swing end.
            negativeSwingSteps = 0;
            const f32 f32Yaw = (view == 0) ? yawOffset[0] : yawOffset[4];
            const s32 s32Frames = static_cast<s32>(
                std::trunc((f32Yaw + kQuarterTurn - leftSwingAngle) * kSwingFramesPerRadian));
            if (positiveSwingSteps >= s32Frames) {
                positiveSwingSteps = 0;
                animating = 0;
            } else {
                // The first step starts from -yaw. Because the matrix adds the yaw offset back,
                // the drawn turn begins at preset turn + 0.05 whatever the operator turned.
                swingOffset = ((positiveSwingSteps == 0) ? -f32Yaw : swingOffset) + kSwingStep;
                positiveSwingSteps++;
            }
            break;
        }
        case 1: {
            // Negative swing towards the right swing end.
            positiveSwingSteps = 0;
            const f32 f32Yaw = yawOffset[1];
            const s32 s32Frames = static_cast<s32>(
                std::trunc((rightSwingAngle - kQuarterTurn - f32Yaw) * kSwingFramesPerRadian));
            if (negativeSwingSteps >= s32Frames) {
                negativeSwingSteps = 0;
                animating = 0;
            } else {
                swingOffset = ((negativeSwingSteps == 0) ? -f32Yaw : swingOffset) - kSwingStep;
                negativeSwingSteps++;
            }
            break;
        }
        case 2:
        case 3:
        case 8:
        case 9:
            swingOffset = 0.0f;
            animating = 0;
            break;
        case 6:
            // The left export pose is fixed at once, with no animation: 1.57 - 1.04 = 0.53 rad.
            swingOffset = static_cast<f32>(kQuarterTurn - leftSwingAngle);
            animating = 0;
            break;
        case 7:
            // The right export pose is -(2.09 - 1.57) = -0.52 rad.
            swingOffset = static_cast<f32>(-(rightSwingAngle - kQuarterTurn));
            animating = 0;
            break;
        default:  // 5: no change; the step repeats every frame to no effect
            break;
    }
}

ProjectionParams ViewController::projection(s32 mode) const {
    if (mode == 0) {
        return ProjectionParams{58.31f, aspect, 0.1f, 10.0f};
    }
    // Every mode other than 0 gets a square aspect.
    return ProjectionParams{58.31f, 1.0f, 0.1f, 10.0f};
}

void ViewController::rotate(f32 dx, f32 dy) {
    QMutexLocker stLock(&stateMutex);
    // A 10 pixel drag to the right lowers the yaw by 0.03 rad. Only the current slot changes, so
    // each view keeps its own offsets.
    yawOffset[currentSlot] -= rotateStep * dx;
    pitchOffset[currentSlot] += rotateStep * dy;
}

ViewPosition ViewController::zoom(f32 amount) {
    ViewPosition& stPos = presetPositions[currentSlot];
    // A wheel amount of 100 moves z from -3.0 to -3.3. The stored value is not clamped and may
    // leave [-11.5, -2.5].
    stPos.z -= zoomStep * amount;
    return stPos;
}

s32 ViewController::getVirtualViews(SV_VIRTUAL_VIEW_PARAMS_S out[4]) const {
    if (out == nullptr) {
        return -1;
    }
    // The offsets are radians (rotate adds radians, viewMatrix draws them as radians), so the
    // saved angles are the preset angles plus the offsets as they are.
    for (s32 s32I = 0; s32I < 4; s32I++) {
        out[s32I].f32PositionX = presetPositions[s32I].x;
        out[s32I].f32PositionY = presetPositions[s32I].y;
        out[s32I].f32PositionZ = presetPositions[s32I].z;
        out[s32I].f32RotateAngleX = presetAngles[s32I].turn + yawOffset[s32I];
        out[s32I].f32RotateAngleY = presetAngles[s32I].tilt + pitchOffset[s32I];
    }
    return 0;
}
