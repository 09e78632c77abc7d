// Initial camera poses and initial marker ground poses.
//
// Every observation's marker pose in its camera comes from the four corners on the ideal
// pinhole plane (identity camera matrix, no distortion). The cameras are then carried into the
// frame of marker 0 around the ring 4, 0, 2, 1, 5, 3: camera 4 sees marker 0 directly, and
// each further camera goes through the marker it shares with the camera before it. Any error
// gathered around the ring shows up between cameras 3 and 4; a sighting seen very flat (a side
// camera's marker far off the middle of a long vehicle) can start every pose after it far off
// (docs/measurements.md, "The first poses chained through a flat sighting").
//
// Pose matrices are 4x4 CV_64F [R t; 0 0 0 1]: CameraPoses maps marker frame -> camera frame,
// InvCameraPoses camera frame -> marker frame (its last column is the camera centre).
#include <cmath>
#include <filesystem>
#include <system_error>

#include <glog/logging.h>
#include <opencv2/calib3d.hpp>

#include "mcalibrate.h"

namespace norvale {
namespace sv_avm {
namespace svmnewcalibrate {

namespace {

// One link of the ring: InvCameraPoses[target] := Inv[via] * Cam[shared] * Inv[own].
struct RingLink {
    const char* target;  // world pose of the camera being placed
    const char* via;     // world pose of its neighbour, placed before
    const char* shared;  // neighbour's sighting of the shared marker
    const char* own;     // the camera's own sighting of the shared marker
};

// Camera 0 through camera 4 (marker 5), 2 through 0 (marker 4), 1 through 2 (marker 3),
// 5 through 1 (marker 2), 3 through 5 (marker 1); the last replaces camera 3's direct pose.
const RingLink kRing[] = {
    {"Pose00", "Pose40", "Pose45", "Pose05"},
    {"Pose20", "Pose00", "Pose04", "Pose24"},
    {"Pose10", "Pose20", "Pose23", "Pose13"},
    {"Pose50", "Pose10", "Pose12", "Pose52"},
    {"Pose30", "Pose50", "Pose51", "Pose31"},
};

// Writes every matrix of the map as a node named after its key; a file that cannot be opened
// is skipped (the core never creates a folder).
void DumpMatrices(const std::map<std::string, cv::Mat>& matrices, const char* fileName) {
    // A missing folder is the usual case outside a prepared working directory: skip it quietly
    // (OpenCV would log its failed open).
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::path(fileName).parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder, error)) return;
    try {
        cv::FileStorage fs(fileName, cv::FileStorage::WRITE);
        if (!fs.isOpened()) return;
        for (const auto& entry : matrices) fs << entry.first << entry.second;
        fs.release();
    } catch (const cv::Exception&) {
        // diagnostic only
    }
}

}  // namespace

s32 mCalibrate::_CalcTagPose(const std::string& s8TagKey) {
    CHECK(TagPointsUndistorNormaize.count(s8TagKey)!=0);
    const cv::Mat& mImagePoints = TagPointsUndistorNormaize[s8TagKey];

    // The corners are normalised and free of lens distortion already.
    const cv::Mat mIdentity = cv::Mat::eye(3, 3, CV_64F);
    const cv::Mat mNoDistortion = cv::Mat::zeros(1, 5, CV_64F);
    cv::Mat rvec;
    cv::Mat tvec;
    try {
        if (!cv::solvePnP(mTagModel, mImagePoints, mIdentity, mNoDistortion, rvec, tvec, false,
                          cv::SOLVEPNP_ITERATIVE)) {
            return SV_FAILURE;
        }
    } catch (const cv::Exception&) {
        return SV_FAILURE;  // degenerate corners
    }
    if (rvec.total() != 3 || tvec.total() != 3 || !cv::checkRange(rvec) || !cv::checkRange(tvec)) {
        return SV_FAILURE;
    }
    rvec.convertTo(rvec, CV_64F);
    tvec.convertTo(tvec, CV_64F);

    // Nearest rotation of the Rodrigues matrix (R = U W V^T -> U V^T).
    cv::Mat R;
    cv::Rodrigues(rvec, R);
    cv::SVD svd(R);
    R = svd.u * svd.vt;

    cv::Mat T = cv::Mat::eye(4, 4, CV_64F);
    R.copyTo(T(cv::Rect(0, 0, 3, 3)));
    tvec.reshape(1, 3).copyTo(T(cv::Rect(3, 0, 1, 3)));

    const std::string s8PoseKey = s8PosePrefix + s8TagKey.substr(3, 2);  // "Tag24" -> "Pose24"
    CameraPoses[s8PoseKey] = T;
    InvCameraPoses[s8PoseKey] = T.inv();
    return SV_SUCCESS;
}

s32 mCalibrate::_CalcInitCameraPoses() {
    if (!bTagPointsOk) return SV_FAILURE;  // no normalised observations to estimate from

    // 1. Marker pose per observation.
    for (const auto& entry : TagPoints) {
        if (_CalcTagPose(entry.first) != SV_SUCCESS) {
            LOG(ERROR) << "solvePnP failed for " << entry.first;
            return SV_FAILURE;
        }
    }

    // 2. Chain the cameras around the ring into marker 0's frame.
    for (const RingLink& link : kRing) {
        if (InvCameraPoses.count(link.via) == 0 || CameraPoses.count(link.shared) == 0 ||
            InvCameraPoses.count(link.own) == 0) {
            LOG(ERROR) << "camera ring broken at " << link.target;  // the ring needs all six cameras
            return SV_FAILURE;
        }
        const cv::Mat mInv = InvCameraPoses[link.via] * CameraPoses[link.shared] * InvCameraPoses[link.own];
        InvCameraPoses[link.target] = mInv;
        CameraPoses[link.target] = mInv.inv();
    }

    // 3. Diagnostic files.
    _DumpCameraPoses();
    _DumpInvCameraPoses();

    // 4. World poses of the cameras.
    for (int c = 0; c < SV_CAMERA_COUNT; ++c) {
        const auto it = CameraPoses.find(s8PoseKeys[c]);
        if (it == CameraPoses.end()) continue;
        const cv::Mat& T = it->second;
        cv::Mat rvec;
        cv::Rodrigues(T(cv::Rect(0, 0, 3, 3)), rvec);
        SV_CAMERA_EXTRINSIC_S stExtrinsic;
        for (int k = 0; k < 3; ++k) {
            stExtrinsic.f64Rotate[k] = rvec.at<f64>(k);
            stExtrinsic.f64Translate[k] = T.at<f64>(k, 3);
        }
        CameraExtrinsics[c] = stExtrinsic;
        LOG(INFO) << "CAM: " << c << "(" << stExtrinsic.f64Rotate[0] << "," << stExtrinsic.f64Rotate[1] << ","
                  << stExtrinsic.f64Rotate[2] << "," << stExtrinsic.f64Translate[0] << ","
                  << stExtrinsic.f64Translate[1] << "," << stExtrinsic.f64Translate[2] << ")";
    }
    return SV_SUCCESS;
}

void mCalibrate::_DumpTagPointUndistor() { DumpMatrices(TagPointsUndistorNormaize, "TagPointUnditor.xml"); }

void mCalibrate::_DumpCameraPoses() { DumpMatrices(CameraPoses, "./res/CameraPoses.xml"); }

void mCalibrate::_DumpInvCameraPoses() { DumpMatrices(InvCameraPoses, "./res/InvCameraPoses.xml"); }

void mCalibrate::_CalcInitTageParams() {
    // 1. One ground estimate per sighting: the rays through the four corners meet the plane z = 0
    //    of marker 0's frame; the first corner gives the position, the first edge the yaw.
    for (const auto& entry : TagPointsUndistorNormaize) {
        const std::string& s8TagKey = entry.first;
        const std::string s8PoseKey = s8PosePrefix + s8TagKey.substr(3, 1) + "0";  // "Tag24" -> "Pose20"
        const auto itPose = InvCameraPoses.find(s8PoseKey);
        if (itPose == InvCameraPoses.end()) continue;

        cv::Mat m3 = cv::Mat::ones(3, entry.second.rows, CV_64F);
        cv::Mat(entry.second.t()).copyTo(m3(cv::Rect(0, 0, entry.second.rows, 2)));
        CV_Assert(m3.cols==4);

        const cv::Mat Rinv = itPose->second(cv::Rect(0, 0, 3, 3));
        const cv::Mat C = itPose->second(cv::Rect(3, 0, 1, 3));
        const cv::Mat D = Rinv * m3;

        // P = D / s + C with s = -D.z / C.z: the ray from C along D meets z = 0 at the parameter
        // 1 / s. A sighting whose corner ray meets the ground behind the camera (1 / s <= 0) or
        // nowhere (non-finite) is no estimate; the marker's other sighting applies.
        bool bUsable = true;
        cv::Point2d P[4];
        for (int i = 0; i < 4 && bUsable; ++i) {
            const f64 s = -D.at<f64>(2, i) / C.at<f64>(2);
            const f64 px = D.at<f64>(0, i) / s + C.at<f64>(0);
            const f64 py = D.at<f64>(1, i) / s + C.at<f64>(1);
            bUsable = std::isfinite(s) && s > 0.0 && std::isfinite(px) && std::isfinite(py);
            P[i] = cv::Point2d(px, py);
        }
        if (!bUsable) {
            LOG(WARNING) << "ground estimate of " << s8TagKey << " skipped";
            continue;
        }
        TagParams[s8TagKey] = {P[0].x, P[0].y, std::atan2(P[1].y - P[0].y, P[1].x - P[0].x)};
    }

    // 2. One value per marker: marker 0 defines the world; each other marker takes the sighting
    //    of the camera fewer links from camera 4 along the ring, else its other sighting.
    TagParams["Tag0"] = {0.0, 0.0, 0.0};
    static const char* const kChoice[][3] = {
        {"Tag2", "Tag12", "Tag52"}, {"Tag1", "Tag51", "Tag31"}, {"Tag3", "Tag23", "Tag13"},
        {"Tag4", "Tag04", "Tag24"}, {"Tag5", "Tag45", "Tag05"},
    };
    for (const auto& choice : kChoice) {
        auto it = TagParams.find(choice[1]);
        if (it == TagParams.end()) it = TagParams.find(choice[2]);
        TagParams[choice[0]] = (it != TagParams.end()) ? it->second : std::array<f64, 3>{0.0, 0.0, 0.0};
    }
}

}  // namespace svmnewcalibrate
}  // namespace sv_avm
}  // namespace norvale
