// The calibration runs both calibrators share (svcalibshared.h): from images, again after the
// operator's corrections, and the run of the calibration core from a calibrator's maps to an
// aligned result. The run from images reads in one direction: image check and conversion,
// initial intrinsics, the marker detection core (svcalibsteps_detect.cpp) with the
// calibrator's own per-camera slot assignment, the corner check, then the core run, which
// first checks that no two cameras were given the same capture (svcalibsteps_distinct.cpp).
//
// Every run ends in a status code (0, -2, -3, -4, -5); exceptions thrown below (OpenCV,
// the standard library) stop here, so that none reaches the window's slot: std::bad_alloc
// becomes CALI_ERR_MALLOC_FAILED_E, anything else CALI_ERR_OPTIMIZE_FAILED_E.
#include "svcalibshared.h"

#include <cmath>
#include <exception>
#include <iostream>
#include <memory>
#include <new>

#include <glog/logging.h>

#include "svcalibsteps.h"

using norvale::sv_avm::svmnewcalibrate::mCalibrate;

namespace {

// Intrinsics a core can divide by: finite, with positive focal lengths.
bool intrinsicsUsable(const std::map<s32, SV_CAMERA_INTRINSIC_S>& intrinsics) {
    for (const auto& entry : intrinsics) {
        const SV_CAMERA_INTRINSIC_S& st = entry.second;
        if (!(std::isfinite(st.f64Fx) && std::isfinite(st.f64Fy) && std::isfinite(st.f64Cx) &&
              std::isfinite(st.f64Cy) && st.f64Fx > 0.0 && st.f64Fy > 0.0))
            return false;
    }
    return true;
}

// Runs step and returns its code; an exception it throws becomes a code with an error line
// "<pszWhere>: ..." instead: std::bad_alloc CALI_ERR_MALLOC_FAILED_E, any other
// CALI_ERR_OPTIMIZE_FAILED_E.
template <class Step>
s32 Guarded(const char* pszWhere, const Step& step) {
    try {
        return step();
    } catch (const std::bad_alloc& e) {
        LOG(ERROR) << pszWhere << ": out of memory: " << e.what();
        return CALI_ERR_MALLOC_FAILED_E;
    } catch (const std::exception& e) {
        LOG(ERROR) << pszWhere << ": " << e.what();
        return CALI_ERR_OPTIMIZE_FAILED_E;
    }
}

}  // namespace

s32 ISV_CalibrateFromImages(const SV_CALIB_MEMBERS_S& stMembers, const CameraImageMap* images,
                            s32 s32VehicleWidth, s32 s32VehicleLength, ISV_ASSIGN_TAG_SLOTS_F pfnAssignSlots) {
    const s32 s32Ret = Guarded("CalibrateFromImages", [&]() -> s32 {
        if (!ISV_CheckSourceImages(stMembers.calimethod, images, stMembers.srcMat)) {
            LOG(ERROR) << "CheckSourceImage failed";
            return CALI_ERR_SRCIMAGE_ERR_E;
        }
        ISV_InitIntrinsics(stMembers.srcMat, stMembers.intrinsicMap);
        ISV_DetectAllTags(stMembers.srcMat, stMembers.tagPointMap, pfnAssignSlots);
        if (!ISV_CheckTagPoints(stMembers.tagPointMap)) {
            LOG(ERROR) << "CALI_ERR_TAGPOINT_LOST_E";
            return CALI_ERR_TAGPOINT_LOST_E;
        }
        return SV_SUCCESS;
    });
    if (s32Ret != SV_SUCCESS) return s32Ret;
    return ISV_RunCalibration(stMembers, s32VehicleWidth, s32VehicleLength);
}

s32 ISV_ReCalibrate(const SV_CALIB_MEMBERS_S& stMembers, s32 s32VehicleWidth, s32 s32VehicleLength) {
    const s32 calimethod = stMembers.calimethod;
    LOG(INFO) << "calimethod=" << calimethod;
    // Cameras 0 and 1, then the front camera (the back one when the front is missing), and
    // for a three-image run with both the back camera as well.
    s32 s32Visit[4] = {SV_ENUM_CAMERA_LEFT, SV_ENUM_CAMERA_RIGHT,
                       calimethod == 2 ? SV_ENUM_CAMERA_BACK : SV_ENUM_CAMERA_FRONT,
                       SV_ENUM_CAMERA_BACK};
    const int s32VisitCount = calimethod == 0 ? 4 : 3;
    for (int k = 0; k < s32VisitCount; ++k) {
        const s32 i = s32Visit[k];
        LOG(INFO) << "i=" << i;
        if (stMembers.intrinsicMap.count(i) == 0) {
            LOG(INFO) << "CALI_ERR_SRCIMAGE_ERR_E";
            return CALI_ERR_SRCIMAGE_ERR_E;
        }
        if (stMembers.tagPointMap.count(i) == 0) {
            LOG(INFO) << "CALI_ERR_TAGPOINT_LOST_E";
            return CALI_ERR_TAGPOINT_LOST_E;
        }
    }
    return ISV_RunCalibration(stMembers, s32VehicleWidth, s32VehicleLength);
}

s32 ISV_RunCalibration(const SV_CALIB_MEMBERS_S& stMembers, s32 s32VehicleWidth, s32 s32VehicleLength) {
    std::unique_ptr<mCalibrate>& g_mCaliObjectPtr = stMembers.g_mCaliObjectPtr;
    const s32 s32CaliVersion = stMembers.s32CaliVersion;
    return Guarded("RunCalibration", [&]() -> s32 {
        if (!ISV_CheckTagPoints(stMembers.tagPointMap)) return CALI_ERR_TAGPOINT_LOST_E;
        for (s32 s32Cam = 0; s32Cam < SV_CAMERA_COUNT; ++s32Cam)
            if (stMembers.srcMat.count(s32Cam) == 0) return CALI_ERR_SRCIMAGE_ERR_E;
        // One capture given for two cameras: the adjustment would explain it by another layout
        // of the markers and report a result far from the rig. Checked here, on the way in from
        // images and in every recalibration (moving corners does not give a camera its own
        // image). As after the refusals above, the images, intrinsics and corners stay for the
        // camera views, and an existing core stays.
        if (!ISV_CheckDistinctImages(stMembers.srcMat, stMembers.tagPointMap)) return CALI_ERR_SRCIMAGE_ERR_E;

        // A focal length nudged to 0 or below (or a non-finite value) would be divided by in
        // the core: refuse before the current result is given up.
        if (!intrinsicsUsable(stMembers.intrinsicMap)) {
            LOG(ERROR) << "RunCalibration: unusable intrinsics";
            return CALI_ERR_OPTIMIZE_FAILED_E;
        }

        g_mCaliObjectPtr.reset();
        std::cout << "s32CaliVersion=" << s32CaliVersion << std::endl;

        const bool bFlag = s32CaliVersion != 2 && s32CaliVersion != 3;
        // The core keeps its own copy of the intrinsics: the bundle adjustment refines that one,
        // while the calibrator's map keeps the operator's starting values.
        std::unique_ptr<mCalibrate> core(
            new (std::nothrow) mCalibrate(&stMembers.tagPointMap, &stMembers.intrinsicMap, &bFlag));
        if (!core) {
            LOG(ERROR) << "Alloc g_mCaliObjectPtr failed";
            return CALI_ERR_MALLOC_FAILED_E;
        }
        if (!core->bTagPointsOk) return CALI_ERR_OPTIMIZE_FAILED_E;

        if (core->_CalcInitCameraPoses() != 0) {
            LOG(ERROR) << "Initial camera poses failed";
            return CALI_ERR_OPTIMIZE_FAILED_E;
        }
        core->_CalcInitTageParams();
        if (core->bundleAdjust() == -1) {
            LOG(ERROR) << "Optimize Failed";
            return CALI_ERR_OPTIMIZE_FAILED_E;
        }
        core->_CalcTagWorldCorners();
        core->alignVehicle(s32VehicleWidth, s32VehicleLength);

        g_mCaliObjectPtr = std::move(core);
        return SV_SUCCESS;
    });
}
