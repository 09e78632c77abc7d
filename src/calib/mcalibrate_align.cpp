// Alignment of the calibrated world onto the vehicle, and the operator's later corrections
// of the vehicle frame (turn, shift, length and width steps).
//
// Before the alignment the world is the frame of ground marker 0; afterwards its origin lies
// on the ground at the vehicle centre, y runs from the back camera towards the front camera,
// x across, z = 0 is the ground. Units stay those of the marker model (a side is 78). Poses
// map world points into the camera (x_cam = R x + t); a camera centre is C = -R^T t.
#include <cmath>
#include <limits>

#include <glog/logging.h>
#include <opencv2/calib3d.hpp>

#include "mcalibrate.h"

namespace norvale {
namespace sv_avm {
namespace svmnewcalibrate {

namespace {

// A quarter degree, the step of the yaw search.
constexpr double kYawStep = 0.004363323129985824;
// Steps per search pass: a full turn. The separation of two distinct references is a
// sinusoid of the turn, so a pass that still climbs after a full turn never ends otherwise.
constexpr int kMaxYawSteps = 1440;

cv::Mat rotationOf(const SV_CAMERA_EXTRINSIC_S& stPose) {
    cv::Mat mR;
    cv::Rodrigues(cv::Mat(3, 1, CV_64F, const_cast<f64*>(stPose.f64Rotate)), mR);
    return mR;
}

cv::Mat translationOf(const SV_CAMERA_EXTRINSIC_S& stPose) {
    return cv::Mat(3, 1, CV_64F, const_cast<f64*>(stPose.f64Translate)).clone();
}

// C = -R^T t, 3x1.
cv::Mat centreOf(const SV_CAMERA_EXTRINSIC_S& stPose) {
    return -(rotationOf(stPose).t() * translationOf(stPose));
}

// Front reference y minus back reference y; NaN when a reference is missing.
f64 separation(const std::map<int, cv::Mat>& centres) {
    f64 f64Front[2], f64Back[2];
    if (!ISV_VehicleEndReference(centres, SV_ENUM_CAMERA_FRONT, f64Front) ||
        !ISV_VehicleEndReference(centres, SV_ENUM_CAMERA_BACK, f64Back))
        return std::numeric_limits<f64>::quiet_NaN();
    return f64Front[1] - f64Back[1];
}

// One coordinate of a camera centre; 0 for a camera without a centre (the calibrator runs the
// alignment only with every camera present, so this only keeps a bad call from crashing).
f64 centreCoord(const std::map<int, cv::Mat>& centres, int s32Cam, int s32Axis) {
    auto it = centres.find(s32Cam);
    if (it == centres.end() || it->second.total() != 3) return 0.0;
    return it->second.at<f64>(s32Axis);
}

std::map<int, cv::Mat> cloneCentres(const std::map<int, cv::Mat>& centres) {
    std::map<int, cv::Mat> copy;
    for (const auto& entry : centres) copy[entry.first] = entry.second.clone();
    return copy;
}

}  // namespace

bool ISV_VehicleEndReference(const std::map<int, cv::Mat>& centres, int s32Cam, f64 out[2]) {
    auto it = centres.find(s32Cam);
    if (it != centres.end()) {
        out[0] = it->second.at<f64>(0);
        out[1] = it->second.at<f64>(1);
        return true;
    }
    auto c0 = centres.find(0), c1 = centres.find(1);
    if (c0 == centres.end() || c1 == centres.end()) return false;
    out[0] = (c0->second.at<f64>(0) + c1->second.at<f64>(0)) * 0.5;
    out[1] = (c0->second.at<f64>(1) + c1->second.at<f64>(1)) * 0.5;
    return true;
}

cv::Mat mCalibrate::getMeanCameraCenter() {
    cv::Mat mSum = cv::Mat::zeros(3, 1, CV_64F);
    if (CameraExtrinsics.empty()) return mSum;
    for (const auto& entry : CameraExtrinsics) mSum += centreOf(entry.second);
    return mSum / static_cast<double>(CameraExtrinsics.size());
}

void mCalibrate::moveWorldOrigin(cv::Mat& origin) {
    origin.at<f64>(2) = 0.0;
    for (auto& entry : CameraExtrinsics) {
        SV_CAMERA_EXTRINSIC_S& stPose = entry.second;
        const cv::Mat mR = rotationOf(stPose);
        // The inverse of [R^T | C - o] keeps R and has the translation -R (C - o) = t + R o.
        const cv::Mat mT = translationOf(stPose) + mR * origin;
        for (int i = 0; i < 3; ++i) stPose.f64Translate[i] = mT.at<f64>(i);
        CameraCenters[entry.first] = -(mR.t() * mT);
    }
}

cv::Mat mCalibrate::makeYawMatrix(double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    cv::Mat mYaw = cv::Mat::eye(4, 4, CV_64F);
    mYaw.at<f64>(0, 0) = c;
    mYaw.at<f64>(0, 1) = s;
    mYaw.at<f64>(1, 0) = -s;
    mYaw.at<f64>(1, 1) = c;
    return mYaw;
}

std::map<int, cv::Mat> mCalibrate::getPoseMatrices(const std::map<int, SV_CAMERA_EXTRINSIC_S>& poses) {
    std::map<int, cv::Mat> matrices;
    for (const auto& entry : poses) {
        cv::Mat mP = cv::Mat::eye(4, 4, CV_64F);
        rotationOf(entry.second).copyTo(mP(cv::Rect(0, 0, 3, 3)));
        translationOf(entry.second).copyTo(mP(cv::Rect(3, 0, 1, 3)));
        matrices[entry.first] = mP;
    }
    return matrices;
}

void mCalibrate::turnWorld(double angle, std::map<int, SV_CAMERA_EXTRINSIC_S>& poses,
                           std::map<int, cv::Mat>& centres) {
    const cv::Mat mYaw = makeYawMatrix(angle);
    for (const auto& entry : getPoseMatrices(poses)) {
        const cv::Mat mP = entry.second * mYaw;
        const cv::Mat mR = mP(cv::Rect(0, 0, 3, 3)).clone();
        const cv::Mat mT = mP(cv::Rect(3, 0, 1, 3)).clone();
        cv::Mat mRvec;
        cv::Rodrigues(mR, mRvec);
        SV_CAMERA_EXTRINSIC_S& stPose = poses[entry.first];
        for (int i = 0; i < 3; ++i) {
            stPose.f64Rotate[i] = mRvec.at<f64>(i);
            stPose.f64Translate[i] = mT.at<f64>(i);
        }
        centres[entry.first] = -(mR.t() * mT);
    }
}

void mCalibrate::searchYaw(double* angle) {
    // With coinciding (or unusable) references no turn changes the separation: nothing to find.
    f64 f64Front[2], f64Back[2];
    if (!ISV_VehicleEndReference(CameraCenters, SV_ENUM_CAMERA_FRONT, f64Front) ||
        !ISV_VehicleEndReference(CameraCenters, SV_ENUM_CAMERA_BACK, f64Back) ||
        !std::isfinite(f64Front[0]) || !std::isfinite(f64Front[1]) || !std::isfinite(f64Back[0]) ||
        !std::isfinite(f64Back[1]) || (f64Front[0] == f64Back[0] && f64Front[1] == f64Back[1])) {
        LOG(WARNING) << "searchYaw: no usable front and back reference, the world is not turned";
        return;
    }

    const double f64Steps[2] = {-kYawStep, kYawStep};
    for (int k = 0; k < 2; ++k) {
        LOG(INFO) << "k=" << k;
        f64 f64Best = separation(CameraCenters);
        std::map<int, SV_CAMERA_EXTRINSIC_S> poses = CameraExtrinsics;
        std::map<int, cv::Mat> centres = cloneCentres(CameraCenters);
        const double f64Offset = f64Steps[k];
        LOG(INFO) << "offset=" << f64Offset;
        for (int s32Step = 0; s32Step < kMaxYawSteps; ++s32Step) {
            turnWorld(f64Offset, poses, centres);
            const f64 f64Sep = separation(centres);
            // A smaller separation (or one that cannot be compared) ends the pass.
            if (!(f64Sep >= f64Best)) break;
            CameraExtrinsics = poses;
            CameraCenters = cloneCentres(centres);
            *angle += f64Offset;
            f64Best = f64Sep;
        }
    }
}

void mCalibrate::alignVehicle(int width, int length) {
    cv::Mat mS = getMeanCameraCenter();
    moveWorldOrigin(mS);  // mS.z becomes 0

    double f64Angle = 0.0;
    searchYaw(&f64Angle);

    // The markers follow the cameras into the new frame: T' = Y (T - s), Y = yaw(angle)^-1.
    const cv::Mat mY = makeYawMatrix(f64Angle)(cv::Rect(0, 0, 3, 3)).inv();
    for (auto& entry : TagWorldCorners) {
        cv::Mat& mT = entry.second;
        cv::Mat mShifted = mT.clone();
        for (int c = 0; c < mShifted.cols; ++c) mShifted.col(c) -= mS;
        mT = mY * mShifted;
    }

    fitVehicleToLength(width, length);
}

void mCalibrate::updateExtents(double vehicleLength) {
    const f64 f64HalfWidth2 = 2.0 * std::fabs(centreCoord(CameraCenters, 0, 0));
    f64VehicleExtent[0] = f64HalfWidth2;
    f64VehicleExtent[1] = vehicleLength * 0.5;
    f64VehicleExtent[2] = f64HalfWidth2;
    f64VehicleExtent[3] = vehicleLength - vehicleLength * 0.5;
    updateTotals();
}

void mCalibrate::updateTotals() {
    f64TotalWidth = f64VehicleExtent[0] + f64VehicleExtent[2];
    f64TotalLength = f64VehicleExtent[1] + f64VehicleExtent[3];
}

void mCalibrate::fitVehicleToLength(int width, int length) {
    (void)width;  // the vehicle width is measured from the cameras
    if (CameraCenters.size() > 3 && CameraCenters.count(2) && CameraCenters.count(3)) {
        const f64 f64C2y = centreCoord(CameraCenters, 2, 1), f64C3y = centreCoord(CameraCenters, 3, 1);
        // The difference truncated towards zero, compared with the given length.
        const f64 f64D = std::trunc(f64C2y - f64C3y);
        if (std::fabs(f64D) <= static_cast<f64>(length)) {
            const f64 f64X0 = (centreCoord(CameraCenters, 0, 0) + centreCoord(CameraCenters, 1, 0)) * 0.5;
            cv::Mat mO = (cv::Mat_<f64>(3, 1) << f64X0, f64C3y + length * 0.5, 0.0);
            moveWorldOrigin(mO);
            updateExtents(std::fabs(centreCoord(CameraCenters, 2, 1)) +
                          std::fabs(centreCoord(CameraCenters, 3, 1)));
            return;
        }
    }
    fitVehicleToCameras();
}

void mCalibrate::fitVehicleToCameras() {
    const f64 f64X0 = (centreCoord(CameraCenters, 0, 0) + centreCoord(CameraCenters, 1, 0)) * 0.5;
    const std::pair<f64, f64> range = _GetTagCornersYRange(TagWorldCorners);
    const bool bFront = CameraCenters.count(SV_ENUM_CAMERA_FRONT) != 0;
    f64 f64Y0;
    if (CameraCenters.size() > 3 && bFront && CameraCenters.count(SV_ENUM_CAMERA_BACK)) {
        f64Y0 = (centreCoord(CameraCenters, 2, 1) + centreCoord(CameraCenters, 3, 1)) * 0.5;
    } else if (bFront) {
        f64Y0 = (centreCoord(CameraCenters, 2, 1) + range.first) * 0.5;
    } else {
        LOG(INFO) << "posb=" << "[" << range.first << ", " << range.second << "]";
        f64Y0 = (centreCoord(CameraCenters, 3, 1) + range.second) * 0.5;
        LOG(INFO) << "YCenter=" << f64Y0;
    }
    cv::Mat mO = (cv::Mat_<f64>(3, 1) << f64X0, f64Y0, 0.0);
    moveWorldOrigin(mO);
    const f64 f64Length = 2.0 * std::fabs(centreCoord(CameraCenters, bFront ? 2 : 3, 1));
    updateExtents(f64Length);
}

void mCalibrate::rotateWorld(float angle) {
    turnWorld(angle, CameraExtrinsics, CameraCenters);
}

bool mCalibrate::shiftWorld(const int shift[2]) {
    // The shift is given in bird's-eye pixels: without a composition (scales 0) or without a
    // vehicle width there is no conversion to world units.
    const bool bScales = std::isfinite(f32WorldPerPixX) && f32WorldPerPixX != 0.0f &&
                         std::isfinite(f32WorldPerPixY) && f32WorldPerPixY != 0.0f;
    if (!bScales || !std::isfinite(f64TotalWidth) || f64TotalWidth == 0.0) {
        LOG(INFO) << "shiftWorld refused: no bird's-eye composition since the calibration";
        return false;
    }
    cv::Mat mO = (cv::Mat_<f64>(3, 1) << shift[0] * static_cast<f64>(f32WorldPerPixX) *
                                             f64VehicleExtent[0] / f64TotalWidth,
                  shift[1] * static_cast<f64>(f32WorldPerPixY), 0.0);
    moveWorldOrigin(mO);
    return true;
}

bool mCalibrate::stepExtents(int first, int second, double step) {
    if (!std::isfinite(step) || f64VehicleExtent[first] + step <= 0.0 ||
        f64VehicleExtent[second] + step <= 0.0) {
        return false;
    }
    f64VehicleExtent[first] += step;
    f64VehicleExtent[second] += step;
    updateTotals();
    return true;
}

int mCalibrate::setVehicleLengthOffset(int n) {
    // Refused without a scale, and when the step would leave a length extent at 0 or below.
    if (f32WorldPerPixY == 0.0f || !stepExtents(1, 3, n * static_cast<f64>(f32WorldPerPixY))) {
        LOG(INFO) << "setVehicleLengthOffset RETURN FALIURE";
        return -1;
    }
    return 0;
}

int mCalibrate::setVehicleWidththOffset(int n) {
    if (f32WorldPerPixX == 0.0f || !stepExtents(0, 2, n * static_cast<f64>(f32WorldPerPixX))) {
        LOG(INFO) << "setVehicleWidththOffset RETURN FALIURE";
        return -1;
    }
    return 0;
}

}  // namespace svmnewcalibrate
}  // namespace sv_avm
}  // namespace norvale
