// Operations the six-camera calibrator (SV_Calibrator) and its four-camera twin
// (SV_CalibratorFourChn) have in common: the calibration runs, the result views and
// corrections, and the save in the current parameter-file layout. The two classes have the
// same members and no common base; each hands its members to these functions through
// SV_CALIB_MEMBERS_S and adds only what differs (marker detection, how a lost corner is
// drawn, which cameras a corner edit accepts, the save layouts). Internal to sv_calib.
//
// Conventions are those of svcalibsteps.h and of the calibrator headers:
// - images are 8-bit, three bytes per pixel, R, G, B as the record conversion gives them;
//   drawing colours are in that stored order, so (255, 0, 0) is red;
// - intrinsics and corners are pixels of the camera's source image; a corner coordinate of -1
//   marks a corner that was not found;
// - views hand out pixels the calibrator (or its core) owns, valid as each calibrator states;
// - results are the calibration codes (0, -2, -3, -4, -5) or 0 / -1.
//
// The bodies live in files of their own, one a section below: svcalibshared_run.cpp,
// svcalibshared_views.cpp and svcalibshared_save.cpp. The calibrators' own files hold only
// their members (which hand SV_CALIB_MEMBERS_S over) and what differs.
#ifndef SV_CALIB_SVCALIBSHARED_H
#define SV_CALIB_SVCALIBSHARED_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "mcalibrate.h"
#include "svcalibsteps.h"  // ISV_ASSIGN_TAG_SLOTS_F
#include "svcommon.h"
#include "svmparam.h"

// The members of one calibrator, by reference (both calibrators declare the same members
// under the same names).
struct SV_CALIB_MEMBERS_S {
    std::unique_ptr<norvale::sv_avm::svmnewcalibrate::mCalibrate>& g_mCaliObjectPtr;
    s32 calimethod;
    s32 s32CaliVersion;
    std::map<s32, cv::Mat>& srcMat;
    std::map<s32, cv::Mat>& drawMat;
    std::map<s32, SV_CAMERA_INTRINSIC_S>& intrinsicMap;
    std::map<s32, norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T>& tagPointMap;
    cv::Mat& magnifierMat;
};

// The members of a calibrator object of either class.
template <class Calibrator>
SV_CALIB_MEMBERS_S ISV_CalibMembers(Calibrator& calibrator) {
    return SV_CALIB_MEMBERS_S{calibrator.g_mCaliObjectPtr, calibrator.calimethod,
                              calibrator.s32CaliVersion,   calibrator.srcMat,
                              calibrator.drawMat,          calibrator.intrinsicMap,
                              calibrator.tagPointMap,      calibrator.magnifierMat};
}

// How an annotated camera image shows a corner that was not found.
typedef enum {
    SV_LOST_CORNER_AT_30_30 = 0,  // a coordinate below 0: the cross is drawn at (30, 30)
    SV_LOST_CORNER_SKIPPED = 1,   // a coordinate of exactly -1 (after truncation): not drawn
} SV_LOST_CORNER_E;

// --- calibration runs -----------------------------------------------------------------------

// From images: image check and conversion into srcMat, initial intrinsics, marker detection
// (ISV_DetectAllTags with the calibrator's own slot assignment pfnAssignSlots fills tagPointMap
// for every camera of srcMat), corner check, then ISV_RunCalibration. 0, -2, -3, -4 or -5.
s32 ISV_CalibrateFromImages(const SV_CALIB_MEMBERS_S& stMembers, const CameraImageMap* images,
                            s32 s32VehicleWidth, s32 s32VehicleLength, ISV_ASSIGN_TAG_SLOTS_F pfnAssignSlots);
// Again on the operator-corrected maps: checks the cameras calimethod visits, then
// ISV_RunCalibration. 0, -2, -3, -4 or -5.
s32 ISV_ReCalibrate(const SV_CALIB_MEMBERS_S& stMembers, s32 s32VehicleWidth, s32 s32VehicleLength);
// Builds a new core from tagPointMap and intrinsicMap (all six cameras needed, each with an
// image of its own: ISV_CheckDistinctImages, -5) and runs it to a result aligned to a vehicle
// of the given size (vehicle-size units). 0, -2, -3, -4 or -5.
s32 ISV_RunCalibration(const SV_CALIB_MEMBERS_S& stMembers, s32 s32VehicleWidth, s32 s32VehicleLength);

// --- result views and corrections -----------------------------------------------------------

// Points out at the pixels of image and sets its width and height (the format code is left).
void ISV_FillView(const cv::Mat& image, SV_CALI_IMAGE_S* out);
// Camera image with its eight corners (crosses and numbers) and image circle drawn, stored as
// drawMat[camera]; 0, or -1 without a source image for the camera.
s32 ISV_GetCameraImage(const SV_CALIB_MEMBERS_S& stMembers, s32 s32CamId, SV_LOST_CORNER_E eLost,
                       SV_CALI_IMAGE_S* image);
// Image circle (radius fx * pi / 2, left out when negative) and a 5-pixel centre mark.
void ISV_DrawImageCircle(const SV_CAMERA_INTRINSIC_S* intrinsic, cv::Mat& image);
// Stores corner s32Index (0..7) of a camera the caller has accepted (a camera without corners
// gets its other seven at -1), then redraws; as ISV_GetCameraImage, or -1 for a bad index.
s32 ISV_SetTagPoint(const SV_CALIB_MEMBERS_S& stMembers, s32 s32CamId, s32 s32Index, const f64 point[2],
                    SV_LOST_CORNER_E eLost, SV_CALI_IMAGE_S* image);
// Nudges focal length (zoom in pixels of the image circle's radius) and centre (pixels), then
// redraws; as ISV_GetCameraImage, or -1 without intrinsics for the camera.
s32 ISV_AdjustInner(const SV_CALIB_MEMBERS_S& stMembers, s32 s32CamId, f64 f64Zoom, f64 f64Dx, f64 f64Dy,
                    SV_LOST_CORNER_E eLost, SV_CALI_IMAGE_S* image);
// 100 x 100 magnified 20 x 20 patch around pixel (x, y) with a cross-hair; 0, or -1.
s32 ISV_GetMagnifier(const SV_CALIB_MEMBERS_S& stMembers, s32 s32CamId, const s32 pixel[2], SV_CALI_IMAGE_S* image);
// The camera's source image; 0, or -1 without one.
s32 ISV_GetSourceImage(const SV_CALIB_MEMBERS_S& stMembers, s32 s32CamId, SV_CALI_IMAGE_S* image);
// First non-zero of length step, width step and shift (bird's-eye pixels) on the core; 0 or -1.
s32 ISV_SetVehicleOffset(const SV_CALIB_MEMBERS_S& stMembers, s32 s32LengthStep, s32 s32WidthStep,
                         const s32 shift[2]);
// Turns the calibrated world by f32Angle radians about the vertical; 0, or -1 without a core.
s32 ISV_RotateVehicle(const SV_CALIB_MEMBERS_S& stMembers, f32 f32Angle);
// Record of camera s32Cam at pose (InnerSV_BuildCameraParam) with the core's intrinsics of that
// camera from intrinsics, or a zero intrinsic record when there are none.
SV_CAMERA_PARAM_S ISV_PosedCameraParam(s32 s32Cam, const SV_CAMERA_EXTRINSIC_S& pose,
                                       const std::map<int, SV_CAMERA_INTRINSIC_S>& intrinsics);
// Appends one record per posed camera (poses in the vehicle frame); 0, or -1 when none.
s32 ISV_GetCameraParams(const SV_CALIB_MEMBERS_S& stMembers, std::vector<SV_CAMERA_PARAM_S>* params);

// --- saving the result ----------------------------------------------------------------------

// Writes the core's result into the parameter file of the current layout at paramFile,
// updating what the file (or, when it cannot be read, the defaults) holds. With bLogSteps each
// step leaves the line "InnerSV_SaveToNewVersionXml" in the error log. 0, or -1 without a core,
// for an unusable vehicle extent or when the file cannot be written. With pstStage the file is
// staged there, to replace the target when the caller commits it (InnerSV_s32SaveToXml).
s32 ISV_SaveToNewVersionXml(const SV_CALIB_MEMBERS_S& stMembers, const std::string* paramFile, bool bLogSteps,
                            ISV_StagedFiles* pstStage = nullptr);

#endif  // SV_CALIB_SVCALIBSHARED_H
