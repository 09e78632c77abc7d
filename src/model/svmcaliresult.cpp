// Calibration result as a parameter set (see svmcaliresult.h).
#include "svmcaliresult.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Upper bound of the saved file's display distance ahead and behind, vehicle-size units.
constexpr s32 kMaxSavedDisplayDistance = 400;

// Side distance of the saved file for a view that reaches s32Reach beyond the front part
// lengthwise.
s32 ISV_SavedSideDistance(s32 s32Width, s32 s32Length, s32 s32Reach) {
    const s32 s32Span = static_cast<s32>((s32Length + s32Reach) * 0.88 - s32Width);
    return static_cast<s32>(std::abs(s32Span) * 0.5);
}

}  // namespace

bool ISV_RoundExtent(f64 f64Value, s32* out) {
    const f64 f64Rounded = std::trunc(f64Value + 0.5);
    if (!std::isfinite(f64Rounded) || std::fabs(f64Rounded) > 1.0e9) return false;
    *out = static_cast<s32>(f64Rounded);
    return true;
}

void ISV_SavedDisplayDistances(s32 s32Width, s32 s32Length, bool bFront, bool bBack,
                               s32 s32Distance[4]) {
    const s32 s32D = std::min(static_cast<s32>(std::max(s32Width, s32Length) * 0.5),
                              kMaxSavedDisplayDistance);
    const s32 s32Side = ISV_SavedSideDistance(s32Width, s32Length, (bFront && bBack) ? 2 * s32D : s32D);
    s32Distance[0] = s32Side;
    s32Distance[1] = s32Side;
    s32Distance[2] = bFront ? s32D : 0;
    s32Distance[3] = bBack ? s32D : 0;
}

InnerSV_SvmCaliResultClass::InnerSV_SvmCaliResultClass()
    : InnerSV_SvmParamClass(),
      f64VehicleExtent{0.0, 0.0, 0.0, 0.0},
      s32BirdViewWidth(0),
      s32BirdViewHeight(0) {}

void InnerSV_BuildCameraParam(const SV_CAMERA_EXTRINSIC_S* pstPose,
                              const SV_CAMERA_INTRINSIC_S* pstIntrinsic, SV_CAMERA_PARAM_S* out) {
    std::memset(out, 0, sizeof(*out));
    out->f64K[0] = pstIntrinsic->f64Fx;
    out->f64K[2] = pstIntrinsic->f64Cx;
    out->f64K[4] = pstIntrinsic->f64Fy;
    out->f64K[5] = pstIntrinsic->f64Cy;
    out->f64K[8] = 1.0;
    out->f64Distortion[0] = g_f64DistortCoef;
    for (s32 s32I = 0; s32I < 3; s32I++) {
        out->f64Rotate[s32I] = pstPose->f64Rotate[s32I];
        out->f64Translate[s32I] = pstPose->f64Translate[s32I];
    }
    out->s32ImageSize[0] = pstIntrinsic->s32Width;
    out->s32ImageSize[1] = pstIntrinsic->s32Height;
}

s32 InnerSV_SvmCaliResultClass::InnerSV_s32ReadFromCaliResult() {
    const bool bFront = extrinsicMap.count(SV_ENUM_CAMERA_FRONT) != 0;
    const bool bBack = extrinsicMap.count(SV_ENUM_CAMERA_BACK) != 0;
    if (!bFront && !bBack) {
        return SV_FAILURE;
    }
    if (extrinsicMap.size() != intrinsicMap.size()) {
        return SV_FAILURE;
    }
    for (const auto& stPose : extrinsicMap) {
        if (intrinsicMap.count(stPose.first) == 0) {
            return SV_FAILURE;
        }
        // The parameter set holds cameras 0..5 only; its setter would end the program.
        if (stPose.first < SV_ENUM_CAMERA_LEFT || stPose.first > SV_ENUM_CAMERA_EXTEND2) {
            return SV_FAILURE;
        }
    }
    // A vehicle of no size cannot be shown; the tables of such a set would divide by zero.
    s32 s32Size[4] = {0, 0, 0, 0};
    for (s32 s32I = 0; s32I < 4; s32I++) {
        if (!ISV_RoundExtent(f64VehicleExtent[s32I], &s32Size[s32I]) || s32Size[s32I] <= 0) {
            return SV_FAILURE;
        }
    }
    if (s32BirdViewWidth <= 0 || s32BirdViewHeight <= 0) {
        return SV_FAILURE;
    }

    InnerSV_InitDefault();
    for (const auto& stPose : extrinsicMap) {
        SV_CAMERA_PARAM_S stRecord;
        InnerSV_BuildCameraParam(&stPose.second, &intrinsicMap.at(stPose.first), &stRecord);
        InnerSV_SetCameraParam(stPose.first, stRecord);
    }
    InnerSV_SetVehicleSize(s32Size[0], s32Size[1], s32Size[2], s32Size[3]);

    // Display distances for the bird's-eye image of this size (the saved file's differ, see
    // ISV_SavedDisplayDistances): one distance D all round, from the image height extended by
    // C (half the longer vehicle side) once for each of the front and back cameras present;
    // front and back show nothing without their camera.
    const f64 f64Aspect = static_cast<f64>(s32BirdViewWidth) / s32BirdViewHeight;
    const s32 s32M = std::max(s32VehicleSize[0], s32VehicleSize[1]);
    const s32 s32C = static_cast<s32>(s32M * 0.5);
    const f64 f64Along = (bFront && bBack) ? 2.0 * s32C : static_cast<f64>(s32C);
    const s32 s32Spread =
        static_cast<s32>(f64Aspect * (s32BirdViewHeight + f64Along) - s32BirdViewWidth);
    const s32 s32D = static_cast<s32>(std::abs(s32Spread) * 0.5);
    const s32 s32Distance[4] = {s32D, s32D, bFront ? s32D : 0, bBack ? s32D : 0};
    const f32 f32Angle[4] = {SV_CALI_SEAM_ANGLE, SV_CALI_SEAM_ANGLE, SV_CALI_SEAM_ANGLE,
                             SV_CALI_SEAM_ANGLE};
    InnerSV_SetDisplayRegion(f32Angle, s32Distance);
    return SV_SUCCESS;
}
