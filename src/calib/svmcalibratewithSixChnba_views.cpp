// Result views and manual corrections of the six-camera calibrator: its bird's-eye view, and
// the members that hand the calibrator's members to the views and corrections both
// calibrators share (svcalibshared_views.cpp). This calibrator draws a lost corner at
// (30, 30) and accepts corner edits of cameras 0 to 5.
#include "svmcalibratewithSixChnba.h"

#include <glog/logging.h>

#include "svcalibshared.h"

s32 SV_Calibrator::GetResultView(SV_CALI_IMAGE_S* image, SV_RECT_S* vehicleRect) {
    if (!g_mCaliObjectPtr) {
        LOG(ERROR) << "g_mCaliObjectPtr=NULL";
        return SV_FAILURE;
    }
    // The composition reads the source images in place; cameras without one stay empty.
    cv::Mat images[SV_CAMERA_COUNT];
    for (const auto& entry : srcMat) {
        if (entry.first >= 0 && entry.first < SV_CAMERA_COUNT) images[entry.first] = entry.second;
    }
    cv::Mat birdView;
    const s32 s32Ret = g_mCaliObjectPtr->makeBirdView(images, &birdView, vehicleRect);
    if (s32Ret == SV_SUCCESS) {
        ISV_FillView(birdView, image);
        image->s32Channel = 3;
    }
    return s32Ret;
}

s32 SV_Calibrator::GetCameraImage(const s32* s32CamId, SV_CALI_IMAGE_S* image) {
    return ISV_GetCameraImage(ISV_CalibMembers(*this), *s32CamId, SV_LOST_CORNER_AT_30_30, image);
}

void SV_Calibrator::InnerSV_DrawImageCircle(const SV_CAMERA_INTRINSIC_S* intrinsic,
                                            cv::Mat& image) {
    ISV_DrawImageCircle(intrinsic, image);
}

s32 SV_Calibrator::SetTagPoint(const s32* s32CamId, const s32* s32Index, const f64 point[2],
                               SV_CALI_IMAGE_S* image) {
    if (*s32CamId < SV_ENUM_CAMERA_LEFT || *s32CamId > SV_ENUM_CAMERA_EXTEND2) {
        LOG(ERROR) << "SetTagPoint: camera index out of range: " << *s32CamId;
        return SV_FAILURE;
    }
    return ISV_SetTagPoint(ISV_CalibMembers(*this), *s32CamId, *s32Index, point, SV_LOST_CORNER_AT_30_30,
                           image);
}

s32 SV_Calibrator::AdjustInner(const s32* s32CamId, const f64* zoom, const f64* dx, const f64* dy,
                               SV_CALI_IMAGE_S* image) {
    return ISV_AdjustInner(ISV_CalibMembers(*this), *s32CamId, *zoom, *dx, *dy, SV_LOST_CORNER_AT_30_30,
                           image);
}

s32 SV_Calibrator::GetMagnifier(const s32* s32CamId, const s32 pixel[2], SV_CALI_IMAGE_S* image) {
    return ISV_GetMagnifier(ISV_CalibMembers(*this), *s32CamId, pixel, image);
}

s32 SV_Calibrator::GetSourceImage(const s32* s32CamId, SV_CALI_IMAGE_S* image) {
    return ISV_GetSourceImage(ISV_CalibMembers(*this), *s32CamId, image);
}

s32 SV_Calibrator::SetVehicleOffset(const s32* s32LengthStep, const s32* s32WidthStep,
                                    const s32 shift[2]) {
    return ISV_SetVehicleOffset(ISV_CalibMembers(*this), *s32LengthStep, *s32WidthStep, shift);
}

s32 SV_Calibrator::RotateVehicle(f32 f32Angle) { return ISV_RotateVehicle(ISV_CalibMembers(*this), f32Angle); }

s32 SV_Calibrator::GetCameraParams(std::vector<SV_CAMERA_PARAM_S>* params) {
    return ISV_GetCameraParams(ISV_CalibMembers(*this), params);
}
