// Saving the four-camera calibrator's result: the parameter file of the current layout (the
// six-camera calibrator's save without its step lines) or of the older four-camera layout,
// chosen by s32CaliVersion.
//
// The older layout receives each camera's pose x_cam = R x_world + t in the aligned world
// frame (after the operator's turns and shifts; marker-model units), not the normalised
// per-camera poses of the current layout, and no lens coefficient. It holds the cameras left,
// right, front and back only: the poses of cameras 4 and 5, which every run has, are left out.
#include "svmcalibratewithba.h"

#include <map>

#include "svcalibshared.h"
#include "svmcaliresult.h"
#include "svmparamOld.h"

s32 SV_CalibratorFourChn::SaveResult(const std::string* paramFile) {
    if (!g_mCaliObjectPtr) return SV_FAILURE;
    if (s32CaliVersion == 0 || s32CaliVersion == 3) return InnerSV_SaveToNewVersionXml(paramFile);
    return InnerSV_SaveToOldVersionXml(paramFile, s32CaliVersion != 2);
}

s32 SV_CalibratorFourChn::InnerSV_SaveToNewVersionXml(const std::string* paramFile) {
    return ISV_SaveToNewVersionXml(ISV_CalibMembers(*this), paramFile, false);
}

s32 SV_CalibratorFourChn::InnerSV_SaveToOldVersionXml(const std::string* paramFile, bool bBackMirror) {
    if (!g_mCaliObjectPtr || paramFile == nullptr) return SV_FAILURE;
    const norvale::sv_avm::svmnewcalibrate::mCalibrate& core = *g_mCaliObjectPtr;

    // Update what the file holds; a missing or unreadable file leaves the built-in defaults.
    InnerSV_SvmParamOldClass stParam;
    (void)stParam.InnerSV_s32ReadFromOldXml(paramFile->c_str());

    const std::map<int, SV_CAMERA_EXTRINSIC_S> poses = core.CameraExtrinsics;
    const std::map<int, SV_CAMERA_INTRINSIC_S> intrinsics = core.intrinsicMap;
    for (const auto& pose : poses) {
        // The layout has no place for the second left and second right cameras (and its
        // record store would end the program on them).
        if (pose.first < SV_ENUM_CAMERA_LEFT || pose.first > SV_ENUM_CAMERA_BACK) continue;
        stParam.InnerSV_SetCameraParam(pose.first, ISV_PosedCameraParam(pose.first, pose.second, intrinsics));
    }

    // Vehicle size {W, L} of the front part, each extent rounded half up, and its seam lines.
    s32 s32Size[2];
    if (!ISV_RoundExtent(core.f64VehicleExtent[0], &s32Size[0]) ||
        !ISV_RoundExtent(core.f64VehicleExtent[1], &s32Size[1])) {
        return SV_FAILURE;
    }
    stParam.s32VehicleSize[0] = s32Size[0];
    stParam.s32VehicleSize[1] = s32Size[1];
    stParam.InnerSV_SetSplitLine(stParam.s32VehicleSize);

    // Mirror flags: none, except the back camera's horizontal flip when asked for.
    stParam.stMirror = SV_CHS_MIRROR_S{{0, 0, 0, 0}, {0, 0, 0, 0}};
    stParam.stMirror.s32Horizontal[SV_ENUM_CAMERA_BACK] = bBackMirror ? 1 : 0;

    return stParam.InnerSV_s32SaveToOldXml(paramFile->c_str()) == SV_SUCCESS ? SV_SUCCESS : SV_FAILURE;
}
