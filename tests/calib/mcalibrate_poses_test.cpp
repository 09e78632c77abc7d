// Initial camera poses (chained around the ring) and initial marker ground poses, on exact
// sightings of a known scene.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>

#include "mcalibrate.h"
#include "temp_dir.h"

namespace {

using norvale::sv_avm::svmnewcalibrate::mCalibrate;
using norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T;
namespace fs = std::filesystem;

constexpr double kPi = 3.141592653589793;

// A known scene in the core's world frame (marker 0's frame: origin at its first corner, x along
// its first edge, z up). Six cameras 200 units above the ground look down at their two markers
// through an ideal equidistant fisheye (r = f * theta), for which the core's normalisation is
// exact.
struct Scene {
    struct Marker { double x, y, yaw; };
    struct Camera { cv::Matx33d R; cv::Vec3d t, centre; double f, cx, cy; };

    // Markers 0..5: rear left, rear right, right, front right, front left, left. Marker 5's
    // first edge points along +y (yaw pi/2), marker 4's along -x (yaw pi).
    Marker markers[6] = {{0, 0, 0}, {600, 0, 2.0}, {600, 500, 0.2}, {600, 1000, -kPi / 2},
                         {0, 1000, kPi}, {0, 500, kPi / 2}};
    // Marker seen in each camera's slot 0 and slot 1 (the core's key table).
    const int slots[6][2] = {{5, 4}, {3, 2}, {4, 3}, {1, 0}, {0, 5}, {2, 1}};
    Camera cameras[6];

    Scene() {
        const cv::Vec3d positions[6] = {{175, 750, 200}, {425, 750, 200}, {300, 1150, 200},
                                        {300, -150, 200}, {175, 250, 200}, {425, 250, 200}};
        const cv::Vec3d targets[6] = {{39, 750, 0}, {561, 750, 0}, {300, 1000, 0},
                                      {300, 20, 0}, {39, 250, 0}, {561, 250, 0}};
        for (int c = 0; c < 6; ++c) {
            const cv::Vec3d z = cv::normalize(targets[c] - positions[c]);
            const cv::Vec3d x = cv::normalize(z.cross(cv::Vec3d(0, 0, 1)));
            const cv::Vec3d y = z.cross(x);
            Camera& cam = cameras[c];
            cam.R = cv::Matx33d(x[0], x[1], x[2], y[0], y[1], y[2], z[0], z[1], z[2]);
            cam.centre = positions[c];
            cam.t = -(cam.R * positions[c]);
            cam.f = 480.0 + c;
            cam.cx = 955.0 + 3 * c;
            cam.cy = 532.0 - 2 * c;
        }
    }

    cv::Point3d corner(int m, int k) const {
        const double model[4][2] = {{0, 0}, {78, 0}, {78, 78}, {0, 78}};
        const Marker& mk = markers[m];
        const double c = std::cos(mk.yaw), s = std::sin(mk.yaw);
        return {mk.x + c * model[k][0] - s * model[k][1], mk.y + s * model[k][0] + c * model[k][1], 0.0};
    }

    cv::Point2d project(int c, const cv::Point3d& p) const {
        const Camera& cam = cameras[c];
        const cv::Vec3d q = cam.R * cv::Vec3d(p.x, p.y, p.z) + cam.t;
        const double r = std::hypot(q[0], q[1]);
        const double theta = std::atan2(r, q[2]);
        return {cam.cx + cam.f * theta * q[0] / r, cam.cy + cam.f * theta * q[1] / r};
    }

    std::map<int, SV_TAG_POINTS_T> tagPoints() const {
        std::map<int, SV_TAG_POINTS_T> points;
        for (int c = 0; c < 6; ++c) {
            for (int s = 0; s < 2; ++s) {
                for (int k = 0; k < 4; ++k) {
                    const cv::Point2d px = project(c, corner(slots[c][s], k));
                    points[c][8 * s + 2 * k] = px.x;
                    points[c][8 * s + 2 * k + 1] = px.y;
                }
            }
        }
        return points;
    }

    std::map<int, SV_CAMERA_INTRINSIC_S> intrinsics() const {
        std::map<int, SV_CAMERA_INTRINSIC_S> map;
        for (int c = 0; c < 6; ++c) {
            map[c] = {cameras[c].f, cameras[c].f, cameras[c].cx, cameras[c].cy, 1920, 1080};
        }
        return map;
    }
};

// Runs the test in a fresh temporary working directory (the core writes its diagnostic file
// there).
class InitPoses : public svtest::InTempWorkingDir {
protected:
    std::unique_ptr<mCalibrate> Build(const std::map<int, SV_TAG_POINTS_T>& points) const {
        const auto intrinsics = scene.intrinsics();
        const bool flag = false;
        return std::make_unique<mCalibrate>(&points, &intrinsics, &flag);
    }

    // Rotation angle (radians) and translation distance between a pose and camera c's truth.
    std::pair<double, double> PoseError(const SV_CAMERA_EXTRINSIC_S& pose, int c) const {
        cv::Matx33d R;
        cv::Rodrigues(cv::Vec3d(pose.f64Rotate), R);
        cv::Vec3d d;
        cv::Rodrigues(R * scene.cameras[c].R.t(), d);
        return {cv::norm(d), cv::norm(cv::Vec3d(pose.f64Translate) - scene.cameras[c].t)};
    }
    std::pair<double, double> PoseError(const cv::Mat& T, int c) const {
        SV_CAMERA_EXTRINSIC_S pose;
        cv::Mat rvec;
        cv::Rodrigues(T(cv::Rect(0, 0, 3, 3)), rvec);
        for (int k = 0; k < 3; ++k) {
            pose.f64Rotate[k] = rvec.at<double>(k);
            pose.f64Translate[k] = T.at<double>(k, 3);
        }
        return PoseError(pose, c);
    }

    Scene scene;
};

TEST_F(InitPoses, ExactSightingsGiveEveryCameraItsPoseInMarkerZerosFrame) {
    fs::create_directory("res");
    auto core = Build(scene.tagPoints());
    ASSERT_TRUE(core->bTagPointsOk);
    ASSERT_EQ(core->_CalcInitCameraPoses(), 0);

    const std::set<std::string> keys = {"Pose00", "Pose04", "Pose05", "Pose10", "Pose12", "Pose13",
                                        "Pose20", "Pose23", "Pose24", "Pose30", "Pose31", "Pose40",
                                        "Pose45", "Pose50", "Pose51", "Pose52"};
    std::set<std::string> poseKeys, invKeys;
    for (const auto& e : core->CameraPoses) poseKeys.insert(e.first);
    for (const auto& e : core->InvCameraPoses) invKeys.insert(e.first);
    EXPECT_EQ(poseKeys, keys);
    EXPECT_EQ(invKeys, keys);
    for (const std::string& key : keys) {
        const cv::Mat product = core->CameraPoses.at(key) * core->InvCameraPoses.at(key);
        EXPECT_LT(cv::norm(product, cv::Mat::eye(4, 4, CV_64F), cv::NORM_INF), 1e-9) << key;
    }

    // Every camera, chained around the ring 4, 0, 2, 1, 5, 3, lands on its true pose.
    ASSERT_EQ(core->CameraExtrinsics.size(), 6u);
    for (int c = 0; c < 6; ++c) {
        const auto [angle, distance] = PoseError(core->CameraExtrinsics.at(c), c);
        EXPECT_LT(angle, 1e-6) << "camera " << c;
        EXPECT_LT(distance, 1e-3) << "camera " << c;
    }

    // An observation pose maps its marker's frame into the camera: marker 4 in camera 2.
    const Scene::Marker& m4 = scene.markers[4];
    const cv::Matx44d markerToWorld(std::cos(m4.yaw), -std::sin(m4.yaw), 0, m4.x,
                                    std::sin(m4.yaw), std::cos(m4.yaw), 0, m4.y, 0, 0, 1, 0, 0, 0, 0, 1);
    const cv::Mat worldToCamera = core->CameraPoses.at("Pose20");
    const cv::Mat expected = worldToCamera * cv::Mat(markerToWorld);
    EXPECT_LT(cv::norm(core->CameraPoses.at("Pose24"), expected, cv::NORM_INF), 1e-3);

    // The diagnostic files hold every pose under its key, in key order.
    for (const char* file : {"./res/CameraPoses.xml", "./res/InvCameraPoses.xml"}) {
        cv::FileStorage storage(file, cv::FileStorage::READ);
        ASSERT_TRUE(storage.isOpened()) << file;
        std::vector<std::string> names;
        for (const cv::FileNode& node : storage.root()) names.push_back(node.name());
        EXPECT_EQ(names, std::vector<std::string>(keys.begin(), keys.end())) << file;
        cv::Mat m;
        storage["Pose50"] >> m;
        const cv::Mat& held = std::string(file).find("Inv") != std::string::npos ? core->InvCameraPoses.at("Pose50")
                                                                                  : core->CameraPoses.at("Pose50");
        EXPECT_EQ(cv::norm(m, held, cv::NORM_INF), 0.0) << file;
    }
}

TEST_F(InitPoses, CameraThreeTakesTheRingPoseOverItsOwnSightingOfMarkerZero) {
    auto points = scene.tagPoints();
    for (int i = 8; i < 16; i += 2) points[3][i] += 25.0;  // camera 3's view of marker 0, shifted
    auto core = Build(points);
    ASSERT_EQ(core->_CalcInitCameraPoses(), 0);
    EXPECT_LT(PoseError(core->CameraPoses.at("Pose30"), 3).first, 1e-6);
    EXPECT_LT(PoseError(core->CameraPoses.at("Pose40"), 4).first, 1e-6);  // direct
    // The direct estimate from the shifted corners is off; the ring's is not.
    auto direct = Build(points);
    ASSERT_EQ(direct->_CalcTagPose("Tag30"), 0);
    EXPECT_GT(PoseError(direct->CameraPoses.at("Pose30"), 3).first, 1e-2);
}

TEST_F(InitPoses, WithoutAResFolderOnlyTheObservationFileIsWritten) {
    auto core = Build(scene.tagPoints());
    ASSERT_EQ(core->_CalcInitCameraPoses(), 0);
    EXPECT_TRUE(fs::exists("TagPointUnditor.xml"));
    EXPECT_FALSE(fs::exists("res"));
    EXPECT_EQ(core->CameraExtrinsics.size(), 6u);
}

TEST_F(InitPoses, UnusableSightingsFailTheStep) {
    // solvePnP reports success with a non-finite pose for a corner that is not finite.
    auto core = Build(scene.tagPoints());
    ASSERT_TRUE(core->bTagPointsOk);
    core->TagPointsUndistorNormaize.at("Tag13").at<double>(2, 0) = std::nan("");
    EXPECT_EQ(core->_CalcInitCameraPoses(), -1);

    // Observations the construction refused: nothing to estimate from (no abort on the
    // missing normalised keys).
    auto noIntrinsics = scene.intrinsics();
    noIntrinsics.erase(2);
    const auto points = scene.tagPoints();
    mCalibrate refused(&points, &noIntrinsics, nullptr);
    ASSERT_FALSE(refused.bTagPointsOk);
    EXPECT_EQ(refused._CalcInitCameraPoses(), -1);

    // Five cameras: the ring cannot close.
    auto five = scene.tagPoints();
    five.erase(5);
    auto intrinsics = scene.intrinsics();
    intrinsics.erase(5);
    mCalibrate partial(&five, &intrinsics, nullptr);
    ASSERT_TRUE(partial.bTagPointsOk);
    EXPECT_EQ(partial._CalcInitCameraPoses(), -1);
}

TEST_F(InitPoses, GroundPosesReproduceTheMarkerPlacements) {
    auto core = Build(scene.tagPoints());
    ASSERT_EQ(core->_CalcInitCameraPoses(), 0);
    core->_CalcInitTageParams();
    ASSERT_EQ(core->TagParams.size(), 18u);

    auto expectMarker = [&](const std::string& key, int m) {
        const auto& p = core->TagParams.at(key);
        EXPECT_NEAR(p[0], scene.markers[m].x, 1e-3) << key;
        EXPECT_NEAR(p[1], scene.markers[m].y, 1e-3) << key;
        EXPECT_NEAR(std::remainder(p[2] - scene.markers[m].yaw, 2 * kPi), 0.0, 1e-6) << key;
    };
    for (int c = 0; c < 6; ++c) {
        for (int s = 0; s < 2; ++s) {
            const int m = scene.slots[c][s];
            expectMarker("Tag" + std::to_string(c) + std::to_string(m), m);
        }
    }
    for (int m = 1; m < 6; ++m) expectMarker("Tag" + std::to_string(m), m);
    EXPECT_EQ(core->TagParams.at("Tag0"), (std::array<double, 3>{0, 0, 0}));
    EXPECT_NEAR(core->TagParams.at("Tag5")[2], kPi / 2, 1e-6);
    EXPECT_NEAR(std::abs(core->TagParams.at("Tag4")[2]), kPi, 1e-6);
    // Each marker takes the sighting of the camera nearer camera 4 along the ring.
    EXPECT_EQ(core->TagParams.at("Tag2"), core->TagParams.at("Tag12"));
    EXPECT_EQ(core->TagParams.at("Tag1"), core->TagParams.at("Tag51"));
    EXPECT_EQ(core->TagParams.at("Tag3"), core->TagParams.at("Tag23"));
    EXPECT_EQ(core->TagParams.at("Tag4"), core->TagParams.at("Tag04"));
    EXPECT_EQ(core->TagParams.at("Tag5"), core->TagParams.at("Tag45"));
}

TEST_F(InitPoses, AMarkerFallsBackToItsOtherSighting) {
    auto core = Build(scene.tagPoints());
    ASSERT_EQ(core->_CalcInitCameraPoses(), 0);
    const cv::Mat camera1 = core->InvCameraPoses.at("Pose10").clone();

    struct Case {
        const char* what;
        std::function<void(std::map<std::string, cv::Mat>&)> change;
        bool fromOther;  // Tag2 from Tag52; otherwise {0, 0, 0}
    };
    const Case cases[] = {
        {"camera 1 has no world pose", [](std::map<std::string, cv::Mat>& inv) { inv.erase("Pose10"); }, true},
        {"camera 1 below the ground: its rays meet it behind the camera",
         [&](std::map<std::string, cv::Mat>& inv) { inv["Pose10"] = camera1.clone(); inv["Pose10"].at<double>(2, 3) *= -1; }, true},
        {"camera 1 on the ground: its rays meet it nowhere",
         [&](std::map<std::string, cv::Mat>& inv) { inv["Pose10"] = camera1.clone(); inv["Pose10"].at<double>(2, 3) = 0.0; }, true},
        {"neither camera 1 nor camera 5 has a world pose",
         [](std::map<std::string, cv::Mat>& inv) { inv.erase("Pose10"); inv.erase("Pose50"); }, false},
    };
    for (const Case& c : cases) {
        auto inv = core->InvCameraPoses;
        c.change(core->InvCameraPoses);
        core->TagParams.clear();
        core->_CalcInitTageParams();
        EXPECT_EQ(core->TagParams.count("Tag12"), 0u) << c.what;
        if (c.fromOther) {
            ASSERT_EQ(core->TagParams.count("Tag52"), 1u) << c.what;
            EXPECT_EQ(core->TagParams.at("Tag2"), core->TagParams.at("Tag52")) << c.what;
            EXPECT_NEAR(core->TagParams.at("Tag2")[0], scene.markers[2].x, 1e-3) << c.what;
        } else {
            EXPECT_EQ(core->TagParams.at("Tag2"), (std::array<double, 3>{0, 0, 0})) << c.what;
        }
        core->InvCameraPoses = inv;
    }
}

}  // namespace
