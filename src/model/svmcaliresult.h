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

// Camera record of a calibrated camera: K = [fx 0 cx; 0 fy cy; 0 0 1], distortion
// {g_f64DistortCoef, 0, 0, 0}, the pose's rotation and translation, the intrinsics' image
// size; every other value 0.
void InnerSV_BuildCameraParam(const SV_CAMERA_EXTRINSIC_S* pstPose,
                              const SV_CAMERA_INTRINSIC_S* pstIntrinsic, SV_CAMERA_PARAM_S* out);

#endif  // SV_MODEL_SVMCALIRESULT_H
