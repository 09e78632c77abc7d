// The result of one calibration seen as a calibration parameter set, so that the bird's-eye
// look-up tables can be built from it without a parameter file.
//
// Conventions of this header:
// - extrinsicMap holds each camera's pose in its own turned copy of the normalised vehicle
//   frame (as mCalibrate::getVehiclePoses gives them; translations in normalised units), keyed
//   by SV_CAMERA_ENUM_E.
// - f64VehicleExtent is {front width, front length, rear width, rear length} in the
//   calibration's world units; intrinsicMap holds the calibrated intrinsics in pixels of each
//   camera's source image.
// - s32BirdViewWidth x s32BirdViewHeight is the bird's-eye image the display distances are
//   chosen for (960 x 1080 in the tool).
#ifndef SV_MODEL_SVMCALIRESULT_H
#define SV_MODEL_SVMCALIRESULT_H

#include <map>

#include "svcommon.h"
#include "svmparam.h"

// A parameter set filled from a calibration result. Construct, fill the result members, call
// InnerSV_s32ReadFromCaliResult, then use it as any parameter set.
class InnerSV_SvmCaliResultClass : public InnerSV_SvmParamClass {
public:
    // An uninitialised parameter set with an empty result (no cameras, extents 0, size 0 x 0).
    InnerSV_SvmCaliResultClass();

    // Turns the result members into the parameter set: built-in defaults, then the camera
    // records of extrinsicMap, the rounded vehicle size, the display distances for the
    // bird's-eye size and seam angles of 0.52. Returns SV_SUCCESS, or SV_FAILURE with the
    // parameter set part untouched when neither camera 2 nor 3 has a pose, the two maps do not
    // hold the same cameras, a camera index is outside 0..5, a rounded vehicle size is 0 or
    // below (or not representable), or the bird's-eye size is 0 or below.
    s32 InnerSV_s32ReadFromCaliResult();

    std::map<int, SV_CAMERA_EXTRINSIC_S> extrinsicMap;  // camera -> pose in its turned frame
    f64 f64VehicleExtent[4];  // front width, front length, rear width, rear length
    std::map<int, SV_CAMERA_INTRINSIC_S> intrinsicMap;  // camera -> calibrated intrinsics
    s32 s32BirdViewWidth;   // bird's-eye image width, pixels
    s32 s32BirdViewHeight;  // bird's-eye image height, pixels
};

// Seam angle (radians) of all four corners in every parameter set made from a calibration,
// the bird's-eye view's and the saved file's alike.
constexpr f32 SV_CALI_SEAM_ANGLE = 0.52f;

// trunc(value + 0.5) into *out (vehicle-size units); false for a value that is not finite or
// beyond +-1e9, so that sums of a few sizes stay inside s32.
bool ISV_RoundExtent(f64 f64Value, s32* out);

// Display distances {left, right, front, back} (vehicle-size units) that the saved parameter
// file gets for a front part of width s32Width and length s32Length; front and back are 0 for
// a camera without a pose. All conversions truncate: D = min(max(W, L) * 0.5, 400) ahead and
// behind, the sides |(L + reach) * 0.88 - W| * 0.5 with reach 2D when both the front and the
// back camera are posed, D otherwise.
//
// The bird's-eye view (InnerSV_s32ReadFromCaliResult) sizes its distances differently, on
// purpose: it fills the image it is composed into, so its rule starts from that image's aspect
// and height. The file is read by the vehicle's monitor, which composes a picture of its own:
// its rule starts from the vehicle alone, with the aspect of that picture fixed at 0.88 and the
// reach ahead and behind capped.
void ISV_SavedDisplayDistances(s32 s32Width, s32 s32Length, bool bFront, bool bBack,
                               s32 s32Distance[4]);

// Camera record of a calibrated camera: K = [fx 0 cx; 0 fy cy; 0 0 1], distortion
// {g_f64DistortCoef, 0, 0, 0}, the pose's rotation and translation, the intrinsics' image
// size; every other value 0.
void InnerSV_BuildCameraParam(const SV_CAMERA_EXTRINSIC_S* pstPose,
                              const SV_CAMERA_INTRINSIC_S* pstIntrinsic, SV_CAMERA_PARAM_S* out);

#endif  // SV_MODEL_SVMCALIRESULT_H
