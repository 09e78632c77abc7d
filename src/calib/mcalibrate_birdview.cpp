// Calibration core: the camera poses in the normalised vehicle frame and the bird's-eye image.
//
// After the alignment the core's world is the vehicle frame in marker-model units. The saved
// poses and the look-up tables use the normalised vehicle frame instead (lengths times
// s = 2 / max(vehicle width, total length)), and each camera's pose maps from its own turned
// copy of it (see lut.h): with M_k the turn of camera k (vehicle frame -> turned frame) and
// T = [R | s * t] the scaled world -> camera pose, the saved pose is P = T * M_k^-1.
#include <glog/logging.h>

#include <algorithm>

#include <opencv2/calib3d.hpp>

#include "mcalibrate.h"
#include "svmcaliresult.h"

namespace norvale {
namespace sv_avm {
namespace svmnewcalibrate {

namespace {

// The info-log line that marks a finished composition; its text is part of the tool's fixed
// output and stays as it stands.
constexpr const char* kComposedLogLine = "bbbbb";

// Rotation part of M_k (vehicle frame -> camera k's turned frame); M_k has no translation.
// False for an index that is not a camera.
bool ISV_CameraTurn(int s32Camera, cv::Matx33d* pmTurn) {
    switch (s32Camera) {
        case SV_ENUM_CAMERA_LEFT:
        case SV_ENUM_CAMERA_EXTEND1:  // (x, y) -> (y, -x)
            *pmTurn = cv::Matx33d(0, 1, 0, -1, 0, 0, 0, 0, 1);
            return true;
        case SV_ENUM_CAMERA_RIGHT:
        case SV_ENUM_CAMERA_EXTEND2:  // (x, y) -> (-y, x)
            *pmTurn = cv::Matx33d(0, -1, 0, 1, 0, 0, 0, 0, 1);
            return true;
        case SV_ENUM_CAMERA_FRONT:  // (x, y) -> (x, y)
            *pmTurn = cv::Matx33d::eye();
            return true;
        case SV_ENUM_CAMERA_BACK:  // (x, y) -> (-x, -y)
            *pmTurn = cv::Matx33d(-1, 0, 0, 0, -1, 0, 0, 0, 1);
            return true;
        default:
            return false;
    }
}

}  // namespace

std::map<int, SV_CAMERA_EXTRINSIC_S> mCalibrate::getVehiclePoses() {
    const f64 f64Scale = 2.0 / std::max(f64VehicleExtent[0], f64TotalLength);
    VehiclePoses.clear();
    for (const auto& stEntry : CameraExtrinsics) {
        cv::Matx33d mTurn;
        if (!ISV_CameraTurn(stEntry.first, &mTurn)) {
            continue;
        }
        const SV_CAMERA_EXTRINSIC_S& stPose = stEntry.second;
        const cv::Vec3d vRvec(stPose.f64Rotate[0], stPose.f64Rotate[1], stPose.f64Rotate[2]);
        cv::Matx33d mR;
        cv::Rodrigues(vRvec, mR);
        // M_k is orthonormal, so M_k^-1 = M_k^T; its entries are 0 and +-1, so the product is
        // exact and the translation column of P is s * t unchanged.
        const cv::Matx33d mP = mR * mTurn.t();
        cv::Vec3d vPRvec;
        cv::Rodrigues(mP, vPRvec);
        SV_CAMERA_EXTRINSIC_S stVehicle;
        for (s32 s32I = 0; s32I < 3; s32I++) {
            stVehicle.f64Rotate[s32I] = vPRvec[s32I];
            stVehicle.f64Translate[s32I] = f64Scale * stPose.f64Translate[s32I];
        }
        VehiclePoses[stEntry.first] = stVehicle;
    }
    return VehiclePoses;
}

int mCalibrate::buildBirdViewLuts(SV_BIRDVIEW_LUT_S* luts) {
    InnerSV_SvmCaliResultClass stResult;
    stResult.extrinsicMap = getVehiclePoses();
    for (s32 s32I = 0; s32I < 4; s32I++) {
        stResult.f64VehicleExtent[s32I] = f64VehicleExtent[s32I];
    }
    stResult.intrinsicMap = intrinsicMap;
    stResult.s32BirdViewWidth = s32BirdViewWidth;
    stResult.s32BirdViewHeight = s32BirdViewHeight;
    // An unusable result (no front or back camera, a vehicle of no size) leaves the set
    // uninitialised, and the table builder's getters would end the program on it.
    if (stResult.InnerSV_s32ReadFromCaliResult() != SV_SUCCESS) {
        LOG(ERROR) << "makeBirdView: the calibration result gives no parameter set";
        return -1;
    }
    SV_LUT_INPUT_S stIn;
    stIn.pstParam = &stResult;
    stIn.s32Width = s32BirdViewWidth;
    stIn.s32Height = s32BirdViewHeight;
    ISV_BuildLuts(&stIn, luts);
    return 0;
}

int mCalibrate::makeBirdView(const cv::Mat images[6], cv::Mat* out, SV_RECT_S* vehicleRect) {
    if (s32BirdViewWidth <= 0 || s32BirdViewHeight <= 0) {
        LOG(ERROR) << "makeBirdView: bird's-eye size " << s32BirdViewWidth << " x "
                   << s32BirdViewHeight;
        return -1;
    }
    // Cleared and refilled in place: images handed out earlier keep pointing at it.
    mBirdView.create(s32BirdViewHeight, s32BirdViewWidth, CV_8UC3);
    mBirdView.setTo(cv::Scalar::all(0));

    SV_BIRDVIEW_LUT_S stLuts;
    if (buildBirdViewLuts(&stLuts) != 0) return -1;
    if (images != nullptr) {
        ISV_ApplyLuts(&stLuts, images, &mBirdView);
    }
    LOG(INFO) << kComposedLogLine;

    // The scales of the vehicle-frame steps; a rectangle without area gives none, and the
    // previous ones stay.
    const SV_RECT_S& stRect = stLuts.stVehiclePixSize;
    if (stRect.s32Width > 0 && stRect.s32Height > 0) {
        f32WorldPerPixX = static_cast<f32>(f64TotalWidth / stRect.s32Width);
        f32WorldPerPixY = static_cast<f32>(f64TotalLength / stRect.s32Height);
    } else {
        LOG(WARNING) << "makeBirdView: vehicle rectangle " << stRect.s32Width << " x "
                     << stRect.s32Height << ", scales kept";
    }
    if (vehicleRect != nullptr) {
        *vehicleRect = stRect;
    }
    if (out != nullptr) {
        *out = mBirdView;
    }
    return 0;
}

}  // namespace svmnewcalibrate
}  // namespace sv_avm
}  // namespace norvale
