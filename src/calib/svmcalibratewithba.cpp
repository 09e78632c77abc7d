// The four-camera calibrator object, its runs, image checks, intrinsics, camera views and
// corrections. Everything here is what the six-camera calibrator does: the members go to the
// shared bodies (svcalibsteps_*.cpp, svcalibshared_*.cpp). What differs is passed in (the
// per-camera marker detection of svmcalibratewithba_detect.cpp, how a lost corner is drawn)
// or checked here (the cameras a corner edit accepts).
#include "svmcalibratewithba.h"

#include <glog/logging.h>

#include "svcalibshared.h"
#include "svcalibsteps.h"

namespace {

// Corners at -1 (not found) are left out of this calibrator's annotated images.
constexpr SV_LOST_CORNER_E kLostCorners = SV_LOST_CORNER_SKIPPED;

}  // namespace

SV_CalibratorFourChn::SV_CalibratorFourChn(const s32* pCalimethod, const s32* pCaliVersion)
    : g_mCaliObjectPtr(),
      calimethod(pCalimethod != nullptr ? *pCalimethod : 0),
      s32CaliVersion(pCaliVersion != nullptr ? *pCaliVersion : 0) {}

SV_CalibratorFourChn::~SV_CalibratorFourChn() {
    srcMat.clear();
    intrinsicMap.clear();
    tagPointMap.clear();
    g_mCaliObjectPtr.reset();
    // The remaining members release themselves.
}

// --- runs -----------------------------------------------------------------------------------

s32 SV_CalibratorFourChn::CalibrateFromImages(const CameraImageMap* images, s32 s32VehicleWidth,
                                              s32 s32VehicleLength) {
    return ISV_CalibrateFromImages(ISV_CalibMembers(*this), images, s32VehicleWidth, s32VehicleLength,
                                   ISV_DetectFourChnCameraTagSlots);
}

s32 SV_CalibratorFourChn::ReCalibrate(s32 s32VehicleWidth, s32 s32VehicleLength) {
    return ISV_ReCalibrate(ISV_CalibMembers(*this), s32VehicleWidth, s32VehicleLength);
}

s32 SV_CalibratorFourChn::RunCalibration(s32 s32VehicleWidth, s32 s32VehicleLength) {
    return ISV_RunCalibration(ISV_CalibMembers(*this), s32VehicleWidth, s32VehicleLength);
}

// --- images and intrinsics ------------------------------------------------------------------

bool SV_CalibratorFourChn::CheckSourceImage(const CameraImageMap* images) {
    return ISV_CheckSourceImages(calimethod, images, srcMat);
}

void SV_CalibratorFourChn::InnerSV_ImageToColorMat(const SV_CALI_IMAGE_S* image, cv::Mat& out) {
    ISV_ImageToColorMat(image, out);
}

void SV_CalibratorFourChn::InnerSV_ImageToGrayMat(const SV_CALI_IMAGE_S* image, cv::Mat& out) {
    ISV_ImageToGrayMat(image, out);
}

bool SV_CalibratorFourChn::InnerSV_CheckTagPoints() { return ISV_CheckTagPoints(tagPointMap); }

void SV_CalibratorFourChn::InnerSV_InitIntrinsics() { ISV_InitIntrinsics(srcMat, intrinsicMap); }

s32 SV_CalibratorFourChn::InnerSV_EstimateImageCircle(cv::Mat& image, SV_CAMERA_INTRINSIC_S* out,
                                                      s32 s32Threshold) {
    return ISV_EstimateImageCircle(image, out, s32Threshold);
}

// --- camera views and corrections -----------------------------------------------------------

s32 SV_CalibratorFourChn::GetCameraImage(const s32* s32CamId, SV_CALI_IMAGE_S* image) {
    return ISV_GetCameraImage(ISV_CalibMembers(*this), *s32CamId, kLostCorners, image);
}

s32 SV_CalibratorFourChn::SetTagPoint(const s32* s32CamId, const s32* s32Index, const f64 point[2],
                                      SV_CALI_IMAGE_S* image) {
    // The operator edits corners of the four cameras of this front end only.
    if (*s32CamId > SV_ENUM_CAMERA_BACK) {
        LOG(ERROR) << "s32CamId>=4";
        return SV_FAILURE;
    }
    if (*s32CamId < SV_ENUM_CAMERA_LEFT) return SV_FAILURE;
    return ISV_SetTagPoint(ISV_CalibMembers(*this), *s32CamId, *s32Index, point, kLostCorners, image);
}

s32 SV_CalibratorFourChn::AdjustInner(const s32* s32CamId, const f64* zoom, const f64* dx, const f64* dy,
                                      SV_CALI_IMAGE_S* image) {
    return ISV_AdjustInner(ISV_CalibMembers(*this), *s32CamId, *zoom, *dx, *dy, kLostCorners, image);
}

s32 SV_CalibratorFourChn::GetMagnifier(const s32* s32CamId, const s32 pixel[2], SV_CALI_IMAGE_S* image) {
    return ISV_GetMagnifier(ISV_CalibMembers(*this), *s32CamId, pixel, image);
}

s32 SV_CalibratorFourChn::GetSourceImage(const s32* s32CamId, SV_CALI_IMAGE_S* image) {
    return ISV_GetSourceImage(ISV_CalibMembers(*this), *s32CamId, image);
}

s32 SV_CalibratorFourChn::SetVehicleOffset(const s32* s32LengthStep, const s32* s32WidthStep,
                                           const s32 shift[2]) {
    return ISV_SetVehicleOffset(ISV_CalibMembers(*this), *s32LengthStep, *s32WidthStep, shift);
}

s32 SV_CalibratorFourChn::RotateVehicle(f32 f32Angle) {
    return ISV_RotateVehicle(ISV_CalibMembers(*this), f32Angle);
}

s32 SV_CalibratorFourChn::GetCameraParams(std::vector<SV_CAMERA_PARAM_S>* params) {
    return ISV_GetCameraParams(ISV_CalibMembers(*this), params);
}

void SV_CalibratorFourChn::InnerSV_DrawImageCircle(const SV_CAMERA_INTRINSIC_S* intrinsic, cv::Mat& image) {
    ISV_DrawImageCircle(intrinsic, image);
}
