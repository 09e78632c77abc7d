// Saving a calibration result into a parameter file of the current layout, for both
// calibrators (svcalibshared.h): the six-camera one logs every step, the four-camera one
// writes the same file without the step lines.
//
// The file is updated, not replaced: an existing file at the target is read first so that
// every value the calibration does not produce survives; a missing or unreadable file gives
// way to the built-in defaults. The calibration then sets the camera records (poses in the
// normalised vehicle frame, each camera in its own turned frame), the vehicle size, the
// display regions with their seam angles, the backward region offset and the virtual views.
// The parameter set writes beside the target and replaces it only when complete, so a failed
// save leaves the old file as it was. It refuses (-1, the value in the ERROR log) a result
// its reader would refuse: a principal point at 1280 pixels or beyond, as cameras of
// 3840 x 2160 have, an extreme focal nudge or vehicle shift. Such a result is never saved
// as a file that reads back as the defaults.
#include "svcalibshared.h"

#include <map>

#include <glog/logging.h>

#include "svmcaliresult.h"

namespace {

// Every step of the six-camera save leaves this line in the error log, as the field tools
// expect; the four-camera save writes none.
void LogSaveStep(bool bLogSteps) {
    if (bLogSteps) LOG(ERROR) << "InnerSV_SaveToNewVersionXml";
}

}  // namespace

s32 ISV_SaveToNewVersionXml(const SV_CALIB_MEMBERS_S& stMembers, const std::string* paramFile, bool bLogSteps,
                            ISV_StagedFiles* pstStage) {
    if (!stMembers.g_mCaliObjectPtr) return SV_FAILURE;
    norvale::sv_avm::svmnewcalibrate::mCalibrate& core = *stMembers.g_mCaliObjectPtr;

    InnerSV_SvmParamClass stParam;
    LogSaveStep(bLogSteps);
    const bool bReadPatterns = false;
    if (stParam.InnerSV_s32ReadFromXml(paramFile->c_str(), &bReadPatterns) != SV_SUCCESS) {
        LogSaveStep(bLogSteps);
        stParam.InnerSV_InitDefault();
    }

    LogSaveStep(bLogSteps);
    const std::map<int, SV_CAMERA_EXTRINSIC_S> poses = core.getVehiclePoses();
    LogSaveStep(bLogSteps);
    const std::map<int, SV_CAMERA_INTRINSIC_S> intrinsics = core.intrinsicMap;
    LogSaveStep(bLogSteps);

    // Camera records: every posed camera; the others keep what the file or the defaults hold.
    for (const auto& pose : poses) {
        if (pose.first < SV_ENUM_CAMERA_LEFT || pose.first > SV_ENUM_CAMERA_EXTEND2) continue;
        stParam.InnerSV_SetCameraParam(pose.first, ISV_PosedCameraParam(pose.first, pose.second, intrinsics));
    }

    LogSaveStep(bLogSteps);
    // Vehicle size: front part {W, L}, rear part {WT, LT}, each extent rounded half up.
    s32 s32Extent[4];
    for (s32 s32I = 0; s32I < 4; s32I++) {
        if (!ISV_RoundExtent(core.f64VehicleExtent[s32I], &s32Extent[s32I])) {
            LOG(ERROR) << "InnerSV_SaveToNewVersionXml: vehicle extent " << s32I
                       << " is not usable: " << core.f64VehicleExtent[s32I];
            return SV_FAILURE;
        }
    }
    const s32 s32W = s32Extent[0];
    const s32 s32L = s32Extent[1];
    stParam.InnerSV_SetVehicleSize(s32W, s32L, s32Extent[2], s32Extent[3]);

    // Display distances of the file's own rule (not the bird's-eye view's, see
    // ISV_SavedDisplayDistances).
    s32 s32Distances[4];
    ISV_SavedDisplayDistances(s32W, s32L, poses.count(SV_ENUM_CAMERA_FRONT) != 0,
                              poses.count(SV_ENUM_CAMERA_BACK) != 0, s32Distances);
    LogSaveStep(bLogSteps);

    const f32 f32Angles[4] = {SV_CALI_SEAM_ANGLE, SV_CALI_SEAM_ANGLE, SV_CALI_SEAM_ANGLE,
                              SV_CALI_SEAM_ANGLE};
    stParam.InnerSV_SetDisplayRegion(f32Angles, s32Distances);
    stParam.s32BackwardRgnOffset = 0;
    LogSaveStep(bLogSteps);

    LogSaveStep(bLogSteps);
    SV_VIRTUAL_VIEW_PARAMS_S stViews[4] = {};
    SV_Display3D_GetDefaultVirtualViews(stViews);
    stParam.InnerSV_SetVirtualViewParams(stViews);
    LogSaveStep(bLogSteps);

    const s32 s32Ret = stParam.InnerSV_s32SaveToXml(paramFile->c_str(), pstStage);
    LogSaveStep(bLogSteps);
    return s32Ret == SV_SUCCESS ? SV_SUCCESS : SV_FAILURE;
}
