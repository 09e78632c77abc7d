// The six-camera calibrator object: construction, the runs, the image checks and conversions,
// the corner check and the initial intrinsics. Every member here hands the calibrator's members
// to the bodies both calibrators share (svcalibsteps.h, svcalibshared.h); the run from images
// passes this calibrator's marker detection (svmcalibratewithSixChnba_detect.cpp) along.
#include "svmcalibratewithSixChnba.h"

#include "svcalibshared.h"
#include "svcalibsteps.h"

SV_Calibrator::SV_Calibrator(const s32* pCalimethod, const s32* pCaliVersion)
    : g_mCaliObjectPtr(),
      calimethod(pCalimethod != nullptr ? *pCalimethod : 0),
      s32CaliVersion(pCaliVersion != nullptr ? *pCaliVersion : 0) {}

SV_Calibrator::~SV_Calibrator() {
    srcMat.clear();
    intrinsicMap.clear();
    tagPointMap.clear();
    g_mCaliObjectPtr.reset();
    // The remaining members release themselves.
}

// --- runs -----------------------------------------------------------------------------------

s32 SV_Calibrator::CalibrateFromImages(const CameraImageMap* images, s32 s32VehicleWidth,
                                       s32 s32VehicleLength) {
    return ISV_CalibrateFromImages(ISV_CalibMembers(*this), images, s32VehicleWidth, s32VehicleLength,
                                   ISV_DetectSixChnTagSlots);
}

s32 SV_Calibrator::ReCalibrate(s32 s32VehicleWidth, s32 s32VehicleLength) {
    return ISV_ReCalibrate(ISV_CalibMembers(*this), s32VehicleWidth, s32VehicleLength);
}

s32 SV_Calibrator::RunCalibration(s32 s32VehicleWidth, s32 s32VehicleLength) {
    return ISV_RunCalibration(ISV_CalibMembers(*this), s32VehicleWidth, s32VehicleLength);
}

// --- images and intrinsics ------------------------------------------------------------------

bool SV_Calibrator::CheckSourceImage(const CameraImageMap* images) {
    return ISV_CheckSourceImages(calimethod, images, srcMat);
}

void SV_Calibrator::InnerSV_ImageToColorMat(const SV_CALI_IMAGE_S* image, cv::Mat& out) {
    ISV_ImageToColorMat(image, out);
}

void SV_Calibrator::InnerSV_ImageToGrayMat(const SV_CALI_IMAGE_S* image, cv::Mat& out) {
    ISV_ImageToGrayMat(image, out);
}

bool SV_Calibrator::InnerSV_CheckTagPoints() { return ISV_CheckTagPoints(tagPointMap); }

void SV_Calibrator::InnerSV_InitIntrinsics() { ISV_InitIntrinsics(srcMat, intrinsicMap); }

s32 SV_Calibrator::InnerSV_EstimateImageCircle(cv::Mat& image, SV_CAMERA_INTRINSIC_S* out, s32 s32Threshold) {
    return ISV_EstimateImageCircle(image, out, s32Threshold);
}
