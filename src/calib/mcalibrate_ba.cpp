// Bundle adjustment of the six cameras: poses, focal lengths, image centres and the shared
// lens parameter p, refined together against the two sightings of every ground marker.
// Frames and units as in mcalibrate.h; the residual is described in mcalibrate_residual.h.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include <ceres/ceres.h>
#include <glog/logging.h>

#include "mcalibrate.h"
#include "mcalibrate_ba_stats.h"
#include "mcalibrate_residual.h"

s32 g_s32CostEvalCount = 0;

namespace norvale {
namespace sv_avm {
namespace svmnewcalibrate {

namespace {

constexpr int kPassCount = 10;
constexpr int kMarkerCount = 6;

}  // namespace

// Largest disagreement of the two sightings of one marker corner on the ground that an
// adjustment may leave, in marker sides (_CalcSightingDisagreement); 0.12 is about 9 units,
// 9 cm on a rig of 78 cm markers. An adjustment always ends, also on input that no rig can
// explain (images swapped, mirrored or turned, a marker taken for another, a large focal
// nudge), and what it leaves then has some marker's two sightings far apart; good rigs and a
// careful operator's corner corrections leave them close. The bound lies between the two,
// about as far from either by ratio. Corrections rougher than a careful operator's may be
// refused. Figures: tools/sighting_figures, its good, edit and bad groups;
// docs/measurements.md, "The bound on the two sightings' disagreement".
const f64 mCalibrate::kMaxSightingDisagreement = 0.12;

namespace {

std::vector<SV_BA_PASS_STATS_S> g_vecLastPassStats;

ceres::Solver::Options makeSolverOptions() {
    ceres::Solver::Options options;
    options.linear_solver_type = ceres::ITERATIVE_SCHUR;
    options.preconditioner_type = ceres::SCHUR_JACOBI;
    options.max_num_iterations = 200000;
    options.function_tolerance = 1e-25;
    options.gradient_tolerance = 1e-25;
    options.parameter_tolerance = 1e-25;
    options.minimizer_progress_to_stdout = false;
    return options;
}

// The two sightings of one marker: camera digit and the four corners (u, v) in pixels.
struct Sighting {
    int s32Cam;
    f64 f64Corners[8];
};

// Walks the observations in key order and takes the first two of marker i ("Tag" + camera
// digit + marker digit). false when the marker has fewer than two sightings or a corner
// matrix is not 4x2 doubles.
bool findSightings(const std::map<std::string, cv::Mat>& tagPoints, int s32Marker, Sighting out[2]) {
    int s32Found = 0;
    for (const auto& entry : tagPoints) {
        const std::string& s8Key = entry.first;
        if (s8Key.size() != 5 || s8Key[4] != static_cast<char>('0' + s32Marker)) continue;
        const cv::Mat& mCorners = entry.second;
        if (mCorners.rows != 4 || mCorners.cols != 2 || mCorners.type() != CV_64F) return false;
        out[s32Found].s32Cam = s8Key[3] - '0';
        for (int r = 0; r < 4; ++r) {
            out[s32Found].f64Corners[2 * r] = mCorners.at<f64>(r, 0);
            out[s32Found].f64Corners[2 * r + 1] = mCorners.at<f64>(r, 1);
        }
        if (++s32Found == 2) return true;
    }
    return false;
}

}  // namespace

const std::vector<SV_BA_PASS_STATS_S>& ISV_GetLastBundleAdjustStats() { return g_vecLastPassStats; }

void mCalibrate::_BuildCamPoseWithIntrinsic() {
    for (const auto& entry : CameraExtrinsics) {
        const int s32Cam = entry.first;
        const SV_CAMERA_EXTRINSIC_S& stPose = entry.second;
        const SV_CAMERA_INTRINSIC_S& stIntr = intrinsicMap[s32Cam];  // zeros when absent
        std::array<f64, 10> block{};
        for (int i = 0; i < 3; ++i) {
            block[i] = stPose.f64Rotate[i];
            block[3 + i] = stPose.f64Translate[i];
        }
        block[6] = stIntr.f64Fx;
        block[7] = stIntr.f64Cx;
        block[8] = stIntr.f64Cy;
        CamPoseWithIntrinsic[s32Cam] = block;
    }
}

int mCalibrate::bundleAdjust() {
    g_vecLastPassStats.clear();
    _BuildCamPoseWithIntrinsic();
    f64SharedParams[0] = static_cast<f64>(-1000.0f);
    f64SharedParams[1] = CamPoseWithIntrinsic[0][6];  // a block of zeros when camera 0 has none

    // Both sightings of every marker; the pairing does not change between passes.
    Sighting stPairs[kMarkerCount][2];
    for (int i = 0; i < kMarkerCount; ++i) {
        if (!findSightings(TagPoints, i, stPairs[i])) {
            LOG(ERROR) << "bundleAdjust: marker " << i << " lacks two sightings";
            return -1;
        }
        for (const Sighting& stSight : stPairs[i]) {
            if (CamPoseWithIntrinsic.count(stSight.s32Cam) == 0) {
                LOG(ERROR) << "bundleAdjust: camera " << stSight.s32Cam << " has no pose";
                return -1;
            }
        }
    }

    const ceres::Solver::Options options = makeSolverOptions();
    ceres::Problem problem;
    for (int s32Pass = 0; s32Pass < kPassCount; ++s32Pass) {
        // Every pass adds the six blocks again: pass k solves 6k blocks. The counter restarts
        // with every block added, so every solve starts the weight schedule afresh.
        for (int i = 0; i < kMarkerCount; ++i) {
            const Sighting& a = stPairs[i][0];
            const Sighting& b = stPairs[i][1];
            ceres::CostFunction* pCost = ISV_CamReprojecttionError::Create(a.f64Corners, b.f64Corners);
            g_s32CostEvalCount = 0;
            problem.AddResidualBlock(pCost, new ceres::HuberLoss(10.0),
                                     CamPoseWithIntrinsic[a.s32Cam].data(),
                                     CamPoseWithIntrinsic[b.s32Cam].data(), f64SharedParams);
        }
        ceres::Solver::Summary summary;
        ceres::Solve(options, &problem, &summary);

        SV_BA_PASS_STATS_S stStats;
        stStats.s32Blocks = problem.NumResidualBlocks();
        stStats.s32Iterations = static_cast<s32>(summary.iterations.size());
        stStats.s64BlockEvaluations = g_s32CostEvalCount;
        stStats.s32ResidualEvaluations = summary.num_residual_evaluations;
        stStats.s32JacobianEvaluations = summary.num_jacobian_evaluations;
        stStats.f64Seconds = summary.total_time_in_seconds;
        stStats.f64FinalCost = summary.final_cost;
        stStats.s32Termination = static_cast<s32>(summary.termination_type);
        g_vecLastPassStats.push_back(stStats);

        if (summary.termination_type == ceres::FAILURE) return -1;
    }

    // p is free and unbounded: a p of 0 or any non-finite value must not become the lens
    // coefficient of the saved cameras.
    bool bUsable = std::isfinite(f64SharedParams[0]) && f64SharedParams[0] != 0.0;
    for (const auto& entry : CamPoseWithIntrinsic)
        for (int i = 0; i < 9; ++i) bUsable = bUsable && std::isfinite(entry.second[i]);
    if (!bUsable) {
        LOG(ERROR) << "bundleAdjust: unusable result, p=" << f64SharedParams[0];
        return -1;
    }
    // An adjustment always ends, also on images or corrections that no rig can explain; what
    // it leaves then has the two sightings of some marker far apart on the ground.
    int s32Marker = -1;
    const f64 f64Disagreement = _CalcSightingDisagreement(&s32Marker);
    if (!(f64Disagreement <= kMaxSightingDisagreement)) {
        LOG(ERROR) << "bundleAdjust: the two sightings of marker " << s32Marker << " lie "
                   << f64Disagreement << " marker sides apart on the ground";
        return -1;
    }
    // Sightings that agree can still come from a layout no rig has: with a wrong image for one
    // camera the adjustment may lay the markers out elsewhere and put that camera where it
    // cannot be mounted.
    const SV_PLACE_JUDGEMENT_S stPlaces = _JudgeCameraPlaces();
    if (!stPlaces.vecBreaches.empty()) {
        for (const SV_PLACE_BREACH_S& stBreach : stPlaces.vecBreaches)
            LOG(ERROR) << "bundleAdjust: " << stBreach.strText;
        return -1;
    }

    g_f64DistortCoef = 1.0 / f64SharedParams[0];
    _UpdateOptimizedParams();
    return 0;
}

f64 mCalibrate::_CalcSightingDisagreement(int* pMarker) const {
    const f64 f64Side = mTagModel.at<f64>(1, 0);  // the model's first edge: 78
    f64 f64Worst = 0.0;
    int s32Worst = -1;
    for (int i = 0; i < kMarkerCount; ++i) {
        Sighting stPair[2];
        f64 f64Ground[2][4][2];
        bool bOk = findSightings(TagPoints, i, stPair);
        for (int k = 0; bOk && k < 2; ++k) {
            const auto it = CamPoseWithIntrinsic.find(stPair[k].s32Cam);
            bOk = it != CamPoseWithIntrinsic.end() &&
                  ISV_CamReprojecttionError::ISV_CornersToGround(it->second.data(), f64SharedParams[0],
                                                                 stPair[k].f64Corners, f64Ground[k]);
        }
        f64 f64Marker = 0.0;
        for (int j = 0; bOk && j < 4; ++j)
            f64Marker = std::max(f64Marker, std::hypot(f64Ground[0][j][0] - f64Ground[1][j][0],
                                                       f64Ground[0][j][1] - f64Ground[1][j][1]));
        f64Marker = bOk && std::isfinite(f64Marker) ? f64Marker / f64Side : HUGE_VAL;
        if (s32Worst < 0 || f64Marker > f64Worst) {
            f64Worst = f64Marker;
            s32Worst = i;
        }
    }
    if (pMarker != nullptr) *pMarker = s32Worst;
    return f64Worst;
}

SV_PLACE_JUDGEMENT_S mCalibrate::_JudgeCameraPlaces() const {
    std::map<int, SV_CAMERA_EXTRINSIC_S> poses;
    for (const auto& entry : CamPoseWithIntrinsic) {
        SV_CAMERA_EXTRINSIC_S& stPose = poses[entry.first];
        for (int i = 0; i < 3; ++i) {
            stPose.f64Rotate[i] = entry.second[i];
            stPose.f64Translate[i] = entry.second[3 + i];
        }
    }
    return ISV_JudgeCameraPlaces(poses);
}

void mCalibrate::_UpdateOptimizedParams() {
    LOG(INFO) << "====CamPoseWithIntrinsicNeede: " << CamPoseWithIntrinsic.size();
    for (const auto& entry : CamPoseWithIntrinsic) {
        const std::array<f64, 10>& block = entry.second;
        std::ostringstream os;
        os << "[";
        for (std::size_t i = 0; i < block.size(); ++i) os << (i ? ", " : "") << block[i];
        os << "]";
        LOG(INFO) << "Optimze Pose=" << os.str();

        SV_CAMERA_EXTRINSIC_S& stPose = CameraExtrinsics[entry.first];
        for (int i = 0; i < 3; ++i) {
            stPose.f64Rotate[i] = block[i];
            stPose.f64Translate[i] = block[3 + i];
        }
        SV_CAMERA_INTRINSIC_S& stIntr = intrinsicMap[entry.first];
        stIntr.f64Fx = block[6];
        stIntr.f64Fy = block[6];
        stIntr.f64Cx = block[7];
        stIntr.f64Cy = block[8];
    }
}

void mCalibrate::_CalcTagWorldCorners() {
    TagWorldCorners.clear();
    for (const auto& entry : TagParams) {
        if (entry.first.size() != 4) continue;  // "Tag0" .. "Tag5", not the observation keys
        const f64 x = entry.second[0], y = entry.second[1], yaw = entry.second[2];
        const f64 c = std::cos(yaw), s = std::sin(yaw);
        cv::Mat mW(3, 4, CV_64F);
        for (int k = 0; k < 4; ++k) {
            const f64 mx = mTagModel.at<f64>(k, 0), my = mTagModel.at<f64>(k, 1);
            const f64 mz = mTagModel.at<f64>(k, 2);
            mW.at<f64>(0, k) = c * mx - s * my + x;
            mW.at<f64>(1, k) = s * mx + c * my + y;
            mW.at<f64>(2, k) = mz;
        }
        TagWorldCorners[entry.first] = mW;
    }
}

}  // namespace svmnewcalibrate
}  // namespace sv_avm
}  // namespace norvale
