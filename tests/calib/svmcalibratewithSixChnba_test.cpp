// The first steps of a calibration on the synthetic rig: image check, initial intrinsics,
// marker detection and slots, the core's initial camera poses and marker ground poses, all
// compared with the rig's truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <opencv2/calib3d.hpp>

#include "log_capture.h"
#include "mcalibrate.h"
#include "svcalibsteps.h"
#include "svmcalibratewithSixChnba.h"
#include "synthetic_rig.h"
#include "temp_dir.h"

namespace {

using norvale::sv_avm::svmnewcalibrate::mCalibrate;
using svtest::SyntheticRig;

constexpr double kPi = 3.141592653589793;

// A calibrator taken through the image check, the intrinsics and the detection.
std::unique_ptr<SV_Calibrator> Detect(const SyntheticRig& rig) {
    const s32 method = 3, version = 3;
    auto calibrator = std::make_unique<SV_Calibrator>(&method, &version);
    const CameraImageMap images = rig.imageMap();
    EXPECT_TRUE(calibrator->CheckSourceImage(&images));
    calibrator->InnerSV_InitIntrinsics();
    svtest::StdoutOf([&] { calibrator->InnerSV_DetectAllTags(); });  // a count and a slot line per camera
    return calibrator;
}

// Largest distance between a camera's stored corners and the rig's corners in the detector's
// convention; +inf when a corner is missing.
double CornerError(const SV_Calibrator& calibrator, const SyntheticRig& rig, s32 camera, int slot) {
    const auto& found = calibrator.tagPointMap.at(camera);
    const auto truth = rig.detectorCorners(camera);
    double worst = 0.0;
    for (int k = 8 * slot; k < 8 * slot + 8; k += 2) {
        if (found[k] == -1.0 || found[k + 1] == -1.0) return INFINITY;
        worst = std::max(worst, std::hypot(found[k] - truth[k], found[k + 1] - truth[k + 1]));
    }
    return worst;
}

class RigFirstSteps : public ::testing::TestWithParam<svtest::RigLens> {};

TEST_P(RigFirstSteps, EveryCameraFindsItsEightCornersInTheRightSlots) {
    svtest::RigOptions options;
    options.eLens = GetParam();
    const SyntheticRig rig(options);
    const auto calibrator = Detect(rig);
    ASSERT_EQ(calibrator->tagPointMap.size(), 6u);
    EXPECT_TRUE(calibrator->InnerSV_CheckTagPoints());
    double worst = 0.0;
    for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
        for (int slot = 0; slot < 2; ++slot) {
            const double error = CornerError(*calibrator, rig, c, slot);
            EXPECT_LT(error, 1.0) << "camera " << c << " slot " << slot;
            worst = std::max(worst, error);
        }
    }
    RecordProperty("worst_corner_error_px", std::to_string(worst));
}

TEST_P(RigFirstSteps, TheDecoyIsDetectedAndIgnored) {
    svtest::RigOptions options;
    options.eLens = GetParam();
    const SyntheticRig rig(options);
    ASSERT_NE(rig.decoy(), nullptr);
    // The front camera sees the decoy clearly between its two markers (in camera 0 the vehicle
    // body hides it).
    const s32 c = SV_ENUM_CAMERA_FRONT;
    cv::Mat gray;
    ISV_SourceToGray(rig.image(c), gray);
    std::vector<SV_TAG_RAW_DETECTION_S> raw;
    svtest::StdoutOf([&] { ASSERT_EQ(ISV_RunTagDetector(gray, 1, raw), 0); });
    bool seen = false;
    for (const auto& r : raw) seen = seen || (r.s32Id == SyntheticRig::kDecoyTagId && r.f64DecisionMargin > 99);
    ASSERT_TRUE(seen) << "the decoy should be there to be ignored";

    std::vector<SV_TAG_DETECTION_S> tags;
    const s32 method = 3, version = 3;
    SV_Calibrator calibrator(&method, &version);
    svtest::StdoutOf([&] { ASSERT_EQ(calibrator.InnerSV_DetectTags(c, gray, 1, tags), 0); });
    EXPECT_EQ(tags.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Lens, RigFirstSteps, ::testing::Values(svtest::RigLens::Default, svtest::RigLens::Strong),
                         [](const auto& info) { return info.param == svtest::RigLens::Default ? "Default" : "Strong"; });

TEST(RigHiddenMarker, TheOtherSlotKeepsMinusOne) {
    SyntheticRig rig;
    // Camera 0 without its slot-0 marker, camera 2 without its slot-1 marker.
    rig.hideMarker(SyntheticRig::kSlotMarkers[0][0], 0);
    rig.hideMarker(SyntheticRig::kSlotMarkers[2][1], 2);
    const auto calibrator = Detect(rig);
    const auto& zero = calibrator->tagPointMap.at(0);
    const auto& two = calibrator->tagPointMap.at(2);
    EXPECT_TRUE(std::all_of(zero.begin(), zero.begin() + 8, [](double v) { return v == -1.0; }));
    EXPECT_LT(CornerError(*calibrator, rig, 0, 1), 1.0);
    EXPECT_LT(CornerError(*calibrator, rig, 2, 0), 1.0);
    EXPECT_TRUE(std::all_of(two.begin() + 8, two.end(), [](double v) { return v == -1.0; }));
    for (const s32 c : {1, 3, 4, 5}) {
        EXPECT_LT(CornerError(*calibrator, rig, c, 0), 1.0) << c;
        EXPECT_LT(CornerError(*calibrator, rig, c, 1), 1.0) << c;
    }
    EXPECT_FALSE(calibrator->InnerSV_CheckTagPoints());
}

// Rotation angle (degrees) and distance (units) between an extrinsic and a camera's truth in
// marker 0's frame.
std::pair<double, double> PoseError(const SV_CAMERA_EXTRINSIC_S& pose, const svtest::RigCamera& truth) {
    cv::Matx33d R, Rt;
    cv::Rodrigues(cv::Vec3d(pose.f64Rotate), R);
    cv::Rodrigues(truth.vRvecTag0, Rt);
    cv::Vec3d d;
    cv::Rodrigues(R * Rt.t(), d);
    // Compare camera centres: the translation mixes rotation error into position.
    const cv::Vec3d centre = -(R.t() * cv::Vec3d(pose.f64Translate));
    return {cv::norm(d) * 180.0 / kPi, cv::norm(centre - truth.vCentreTag0)};
}

// The core writes its diagnostic file into the working directory: keep it out of the caller's.
class RigInitialPoses : public svtest::InTempWorkingDir {};

TEST_F(RigInitialPoses, ChainedAroundTheRingTheyAgreeWithTheTruthInMarkerZerosFrame) {
    const SyntheticRig rig;
    const auto calibrator = Detect(rig);
    ASSERT_TRUE(calibrator->InnerSV_CheckTagPoints());

    // From the engine's own first intrinsics (focal length from the image circle). The
    // normalisation takes the lens as equidistant, which the rig's lens is not quite (theta_d =
    // theta + theta^3 / p); that, not the corners, dominates the error here, and the bundle
    // adjustment removes it. (With the true focal length the mismatch is larger still: a
    // circle-derived f a little short of the truth happens to absorb part of the lens's
    // compression.) Limits for the worst camera and marker:
    const double kMaxDegrees = 2.0, kMaxDistance = 50.0;
    mCalibrate core(&calibrator->tagPointMap, &calibrator->intrinsicMap, nullptr);
    ASSERT_TRUE(core.bTagPointsOk);
    ASSERT_EQ(core._CalcInitCameraPoses(), 0);
    double worstDegrees = 0.0, worstDistance = 0.0;
    for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
        const auto [degrees, distance] = PoseError(core.CameraExtrinsics.at(c), rig.camera(c));
        EXPECT_LT(degrees, kMaxDegrees) << "camera " << c;
        EXPECT_LT(distance, 0.6 * kMaxDistance) << "camera " << c;
        worstDegrees = std::max(worstDegrees, degrees);
        worstDistance = std::max(worstDistance, distance);
    }
    std::printf("[ initial poses ] worst camera: %.3f deg, centre %.2f units\n", worstDegrees, worstDistance);

    // The ground poses reproduce the marker placements.
    core._CalcInitTageParams();
    double worstPlace = 0.0, worstYaw = 0.0;
    for (s32 m = 0; m < SyntheticRig::kMarkerCount; ++m) {
        const auto& p = core.TagParams.at("Tag" + std::to_string(m));
        const svtest::RigMarker& marker = rig.marker(m);
        const double place = std::hypot(p[0] - marker.aCornersTag0[0].x, p[1] - marker.aCornersTag0[0].y);
        const double yaw = std::abs(std::remainder(p[2] - marker.f64YawTag0, 2 * kPi)) * 180.0 / kPi;
        EXPECT_LT(place, kMaxDistance) << "marker " << m;
        EXPECT_LT(yaw, kMaxDegrees) << "marker " << m;
        worstPlace = std::max(worstPlace, place);
        worstYaw = std::max(worstYaw, yaw);
    }
    std::printf("[ ground poses ] worst marker: %.2f units, %.3f deg\n", worstPlace, worstYaw);
}

}  // namespace
