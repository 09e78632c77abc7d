// The bundle adjustment on sightings constructed to agree exactly with known camera blocks,
// its failure path, its log lines and the markers' world corners.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <ceres/rotation.h>
#include <glog/logging.h>
#include <gtest/gtest.h>

#include "core_testutil.h"
#include "log_capture.h"
#include "mcalibrate.h"
#include "mcalibrate_ba_stats.h"
#include "mcalibrate_residual.h"
#include "residual_testutil.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

using coretest::EmptyCore;
using norvale::sv_avm::svmnewcalibrate::mCalibrate;
using residualtest::Block;
using residualtest::makeCamera;
using residualtest::project;

// Six cameras around a 250 x 1200 vehicle and the six markers of the ring, in a world whose
// ground is z = 0 (x across, y forwards). Camera c sees markers kSlots[c][0] and [1].
struct Ring {
    static constexpr double kF = 480.0;
    std::map<int, Block> cams;
    std::map<int, std::array<double, 3>> markers;  // first corner x, y and yaw
    double p;

    explicit Ring(double lensP) : p(lensP) {
        const struct {
            int cam;
            double C[3], dx, dy, tilt, cx, cy;
        } kCams[] = {
            {0, {-125, 300, 250}, -1, 0.1, 0.8, 955, 545},  {1, {125, 300, 250}, 1, 0.1, 0.8, 968, 531},
            {2, {0, 600, 250}, 0, 1, 0.75, 962, 537},       {3, {0, -600, 250}, 0, -1, 0.75, 951, 548},
            {4, {-125, -300, 250}, -1, -0.1, 0.8, 957, 542}, {5, {125, -300, 250}, 1, -0.1, 0.8, 966, 533},
        };
        for (const auto& k : kCams) cams[k.cam] = makeCamera(k.C, k.dx, k.dy, k.tilt, kF, k.cx, k.cy);
        markers[0] = {-380, -760, 0.1};
        markers[1] = {330, -770, -0.05};
        markers[2] = {420, -30, 1.6};
        markers[3] = {340, 730, 0.02};
        markers[4] = {-400, 740, -0.1};
        markers[5] = {-430, 20, 1.5};
    }

    std::string key(int cam, int marker) const { return "Tag" + std::to_string(cam) + std::to_string(marker); }

    // Fills a core's observations, poses and intrinsics with the ring's truth.
    void fill(mCalibrate& core) const {
        static const int kSlots[6][2] = {{5, 4}, {3, 2}, {4, 3}, {1, 0}, {0, 5}, {2, 1}};
        core.TagPoints.clear();
        for (const auto& cam : cams) {
            for (int m : kSlots[cam.first]) {
                const auto& mk = markers.at(m);
                cv::Mat corners(4, 2, CV_64F);
                const double q[4][2] = {{0, 0}, {78, 0}, {78, 78}, {0, 78}};
                for (int j = 0; j < 4; ++j) {
                    const double P[3] = {mk[0] + std::cos(mk[2]) * q[j][0] - std::sin(mk[2]) * q[j][1],
                                         mk[1] + std::sin(mk[2]) * q[j][0] + std::cos(mk[2]) * q[j][1], 0.0};
                    project(cam.second, p, P, &corners.at<double>(j, 0), &corners.at<double>(j, 1));
                }
                core.TagPoints[key(cam.first, m)] = corners;
            }
            SV_CAMERA_EXTRINSIC_S pose;
            for (int i = 0; i < 3; ++i) {
                pose.f64Rotate[i] = cam.second[i];
                pose.f64Translate[i] = cam.second[3 + i];
            }
            core.CameraExtrinsics[cam.first] = pose;
            // fy differs on purpose: the adjustment starts from fx and writes one focal length.
            core.intrinsicMap[cam.first] = {cam.second[6], cam.second[6] + 7.0, cam.second[7], cam.second[8],
                                            1920, 1080};
        }
    }
};

double centreZ(const SV_CAMERA_EXTRINSIC_S& pose) {
    double R[9];
    ceres::AngleAxisToRotationMatrix(pose.f64Rotate, ceres::RowMajorAdapter3x3(R));
    return -(R[2] * pose.f64Translate[0] + R[5] * pose.f64Translate[1] + R[8] * pose.f64Translate[2]);
}

std::array<double, 3> centre(const SV_CAMERA_EXTRINSIC_S& pose) {
    double R[9];
    ceres::AngleAxisToRotationMatrix(pose.f64Rotate, ceres::RowMajorAdapter3x3(R));
    std::array<double, 3> c;
    for (int k = 0; k < 3; ++k)
        c[k] = -(R[k] * pose.f64Translate[0] + R[3 + k] * pose.f64Translate[1] + R[6 + k] * pose.f64Translate[2]);
    return c;
}

// Started from the truth, with p at the adjustment's own start value -1000, every residual is
// zero: the adjustment keeps everything and reports 1 / p.
TEST(BundleAdjust, ExactSightingsKeepTheTruth) {
    const Ring ring(-1000.0);
    auto core = EmptyCore();
    ring.fill(*core);
    svtest::LogCapture log;
    ASSERT_EQ(core->bundleAdjust(), 0);

    EXPECT_NEAR(g_f64DistortCoef, -0.001, 1e-12);
    EXPECT_NEAR(core->f64SharedParams[0], -1000.0, 1e-6);
    EXPECT_EQ(core->f64SharedParams[1], Ring::kF);
    for (const auto& cam : ring.cams) {
        const auto& block = core->CamPoseWithIntrinsic.at(cam.first);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(block[i], cam.second[i], 1e-7) << cam.first;
        for (int i = 3; i < 6; ++i) EXPECT_NEAR(block[i], cam.second[i], 1e-5) << cam.first;
        for (int i = 6; i < 9; ++i) EXPECT_NEAR(block[i], cam.second[i], 1e-6) << cam.first;
        EXPECT_EQ(block[9], 0.0);
        // Written back: one focal length for both axes, the size untouched.
        const SV_CAMERA_INTRINSIC_S& intr = core->intrinsicMap.at(cam.first);
        EXPECT_EQ(intr.f64Fx, block[6]);
        EXPECT_EQ(intr.f64Fy, block[6]);
        EXPECT_EQ(intr.f64Cx, block[7]);
        EXPECT_EQ(intr.f64Cy, block[8]);
        EXPECT_EQ(intr.s32Width, 1920);
        const SV_CAMERA_EXTRINSIC_S& pose = core->CameraExtrinsics.at(cam.first);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(pose.f64Rotate[i], block[i]);
            EXPECT_EQ(pose.f64Translate[i], block[3 + i]);
        }
    }

    const auto counts = log.StartingWith("====CamPoseWithIntrinsicNeede: ");
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0], "====CamPoseWithIntrinsicNeede: 6");
    const auto poses = log.StartingWith("Optimze Pose=");
    ASSERT_EQ(poses.size(), 6u);
    for (const auto& line : poses) {
        ASSERT_EQ(line.substr(0, 14), "Optimze Pose=[");
        EXPECT_EQ(line.back(), ']');
        size_t commas = 0;
        for (char ch : line) commas += ch == ',';
        EXPECT_EQ(commas, 9u) << line;
        EXPECT_EQ(line.substr(line.size() - 4), ", 0]") << line;
    }

    // Ten passes over 6, 12, ..., 60 blocks.
    const auto& stats = norvale::sv_avm::svmnewcalibrate::ISV_GetLastBundleAdjustStats();
    ASSERT_EQ(stats.size(), 10u);
    for (size_t k = 0; k < stats.size(); ++k) EXPECT_EQ(stats[k].s32Blocks, 6 * static_cast<int>(k + 1));
}

// The true lens p = -120 differs from the start value: the adjustment finds it, and the
// camera rig up to its free placement on the ground (heights, distances between centres,
// intrinsics). Units: the marker side is 78, the cameras stand 250 above the ground.
TEST(BundleAdjust, FindsTheLensFromItsStartValue) {
    // Ten full passes (some 640000 evaluations) take about two seconds here and several
    // minutes under the sanitizers; the sanitizer build covers the same code through
    // ExactSightingsKeepTheTruth, whose passes end at once.
    if (kSanitized) GTEST_SKIP() << "too slow under the sanitizers";
    const Ring ring(-120.0);
    auto core = EmptyCore();
    ring.fill(*core);
    ASSERT_EQ(core->bundleAdjust(), 0);
    // Every pass ends where the weight schedule wraps (64000 evaluations), before p is
    // resolved to the last digit: -123 is where the ten passes leave it.
    EXPECT_NEAR(core->f64SharedParams[0], -120.0, 5.0);
    EXPECT_NEAR(g_f64DistortCoef, 1.0 / core->f64SharedParams[0], 1e-15);
    std::map<int, std::array<double, 3>> truth, found;
    for (const auto& cam : ring.cams) {
        SV_CAMERA_EXTRINSIC_S pose;
        for (int i = 0; i < 3; ++i) {
            pose.f64Rotate[i] = cam.second[i];
            pose.f64Translate[i] = cam.second[3 + i];
        }
        truth[cam.first] = centre(pose);
        found[cam.first] = centre(core->CameraExtrinsics.at(cam.first));
        EXPECT_NEAR(centreZ(core->CameraExtrinsics.at(cam.first)), 250.0, 1.0) << cam.first;
        const auto& intr = core->intrinsicMap.at(cam.first);
        EXPECT_NEAR(intr.f64Fx, Ring::kF, 0.5) << cam.first;
        EXPECT_NEAR(intr.f64Cx, cam.second[7], 0.5) << cam.first;
        EXPECT_NEAR(intr.f64Cy, cam.second[8], 0.5) << cam.first;
    }
    for (int a = 0; a < 6; ++a)
        for (int b = a + 1; b < 6; ++b) {
            const double dt = std::hypot(truth[a][0] - truth[b][0], truth[a][1] - truth[b][1]);
            const double df = std::hypot(found[a][0] - found[b][0], found[a][1] - found[b][1]);
            EXPECT_NEAR(df, dt, 1.0) << a << "-" << b;
        }
}

// A start the residual cannot evaluate ends the first solve with FAILURE: -1, and the lens
// coefficient of the previous adjustment stays.
TEST(BundleAdjust, FailedSolveKeepsThePreviousLensCoefficient) {
    const Ring ring(-1000.0);
    auto core = EmptyCore();
    ring.fill(*core);
    // A corner far outside any lens: negative discriminant in every evaluation of its block.
    core->TagPoints["Tag30"].at<double>(0, 0) = 1e5;
    g_f64DistortCoef = 0.0125;
    EXPECT_EQ(core->bundleAdjust(), -1);
    EXPECT_EQ(g_f64DistortCoef, 0.0125);
    const auto& stats = norvale::sv_avm::svmnewcalibrate::ISV_GetLastBundleAdjustStats();
    ASSERT_EQ(stats.size(), 1u);
}

TEST(BundleAdjust, MarkerWithOneSightingIsRefused) {
    const Ring ring(-1000.0);
    auto core = EmptyCore();
    ring.fill(*core);
    core->TagPoints.erase("Tag52");
    g_f64DistortCoef = 0.0125;
    EXPECT_EQ(core->bundleAdjust(), -1);
    EXPECT_EQ(g_f64DistortCoef, 0.0125);
}

// Sightings that agree exactly with cameras no rig has in those places: the front camera stands
// behind the rear side cameras, or the back camera looks forwards over the vehicle. The
// adjustment keeps the blocks (every residual is zero) and refuses the result with a line
// naming the camera and the rule; the lens coefficient of the previous adjustment stays.
TEST(BundleAdjust, CamerasOutOfTheirPlacesAreRefused) {
    const double kFrontBehindRearPair[3] = {0, -400, 250}, kBackLookingForwards[3] = {0, -1000, 250};
    const struct {
        int cam;
        const double* C;
        double dx, dy;
        const char* line;
    } kCases[] = {
        {2, kFrontBehindRearPair, 0, 1,
         "bundleAdjust: camera 2 (front) is not ahead of camera 4 (second left): it lies 100.0 units behind it"},
        {3, kBackLookingForwards, 0, 1, "bundleAdjust: camera 3 (back) looks back over the vehicle: its optical axis "
                                        "leans 47.0 degrees forwards"},
    };
    for (const auto& k : kCases) {
        Ring ring(-1000.0);
        ring.cams[k.cam] = makeCamera(k.C, k.dx, k.dy, 0.75, Ring::kF, 960, 540);
        auto core = EmptyCore();
        ring.fill(*core);
        g_f64DistortCoef = 0.0125;
        svtest::LogCapture log;
        EXPECT_EQ(core->bundleAdjust(), -1) << k.line;
        EXPECT_EQ(g_f64DistortCoef, 0.0125);
        const auto lines = log.StartingWith("bundleAdjust: ");
        ASSERT_FALSE(lines.empty()) << k.line;
        EXPECT_EQ(lines[0].compare(0, std::string(k.line).size(), k.line), 0) << lines[0];
        EXPECT_EQ(log.StartingWith("Optimze Pose=").size(), 0u);
        EXPECT_NEAR(core->CamPoseWithIntrinsic.at(k.cam)[3], ring.cams.at(k.cam)[3], 1e-5);
    }
}

// The disagreement of the two sightings on the ground, through the blocks as they stand: none
// for the truth; a camera whose centre is moved by 39 units across makes both its markers'
// sightings disagree by 39 units, half a marker side; a marker without its second sighting
// cannot be measured.
TEST(SightingDisagreement, MeasuresTheGroundDistanceInMarkerSides) {
    const Ring ring(-120.0);
    auto core = EmptyCore();
    ring.fill(*core);
    core->f64SharedParams[0] = ring.p;
    for (const auto& cam : ring.cams) {
        std::array<double, 10> block{};
        std::copy(cam.second.begin(), cam.second.end(), block.begin());
        core->CamPoseWithIntrinsic[cam.first] = block;
    }
    int marker = -7;
    EXPECT_LT(core->_CalcSightingDisagreement(&marker), 1e-9);
    EXPECT_GE(marker, 0);

    // Camera 5 (markers 2 and 1) 39 units along x: x_cam = R (x - C) gives t' = t - R d.
    auto& block = core->CamPoseWithIntrinsic[5];
    double R[9];
    ceres::AngleAxisToRotationMatrix(block.data(), ceres::RowMajorAdapter3x3(R));
    for (int k = 0; k < 3; ++k) block[3 + k] -= R[3 * k] * 39.0;
    EXPECT_NEAR(core->_CalcSightingDisagreement(&marker), 0.5, 1e-9);
    EXPECT_TRUE(marker == 1 || marker == 2) << marker;

    core->TagPoints.erase("Tag31");
    EXPECT_EQ(core->_CalcSightingDisagreement(&marker), HUGE_VAL);
    EXPECT_EQ(marker, 1);
}

TEST(TagWorldCorners, PlacesTheModelByTheMarkerPoses) {
    auto core = EmptyCore();
    core->TagParams["Tag3"] = {10.0, 20.0, M_PI / 2};
    core->TagParams["Tag0"] = {0.0, 0.0, 0.0};
    core->TagParams["Tag13"] = {500.0, 500.0, 1.0};  // an observation key: not a ground marker
    core->TagWorldCorners["Tag9"] = cv::Mat::zeros(3, 4, CV_64F);  // emptied first
    core->_CalcTagWorldCorners();
    ASSERT_EQ(core->TagWorldCorners.size(), 2u);
    const cv::Mat& w = core->TagWorldCorners.at("Tag3");
    ASSERT_EQ(w.rows, 3);
    ASSERT_EQ(w.cols, 4);
    const double expected[4][3] = {{10, 20, 0}, {10, 98, 0}, {-68, 98, 0}, {-68, 20, 0}};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(w.at<double>(r, c), expected[c][r], 1e-12) << r << "," << c;
    EXPECT_NEAR(core->TagWorldCorners.at("Tag0").at<double>(0, 2), 78.0, 1e-12);
}

}  // namespace
