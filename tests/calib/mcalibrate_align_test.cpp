// Alignment of the calibrated world onto the vehicle, and the later turn, shift and size
// steps of the vehicle frame, on camera poses constructed in a known vehicle frame.
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glog/logging.h>
#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include "core_testutil.h"
#include "log_capture.h"
#include "mcalibrate.h"

namespace {

using norvale::sv_avm::svmnewcalibrate::mCalibrate;
using svtest::LogCapture;

cv::Matx33d rotZ(double a) { return cv::Matx33d(std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1); }

// A camera at C (vehicle frame: x right, y forwards, z up) looking along (dx, dy), tilted down.
cv::Matx33d lookRotation(double dx, double dy, double tilt) {
    const double n = std::hypot(dx, dy);
    dx /= n;
    dy /= n;
    const cv::Vec3d z(std::cos(tilt) * dx, std::cos(tilt) * dy, -std::sin(tilt));
    const cv::Vec3d x(dy, -dx, 0.0);
    const cv::Vec3d y = z.cross(x);
    return cv::Matx33d(x[0], x[1], x[2], y[0], y[1], y[2], z[0], z[1], z[2]);
}

SV_CAMERA_EXTRINSIC_S toExtrinsic(const cv::Matx33d& R, const cv::Vec3d& t) {
    cv::Vec3d r;
    cv::Rodrigues(R, r);
    SV_CAMERA_EXTRINSIC_S e;
    for (int i = 0; i < 3; ++i) {
        e.f64Rotate[i] = r[i];
        e.f64Translate[i] = t[i];
    }
    return e;
}

cv::Matx33d rotationOf(const SV_CAMERA_EXTRINSIC_S& e) {
    cv::Matx33d R;
    cv::Rodrigues(cv::Vec3d(e.f64Rotate[0], e.f64Rotate[1], e.f64Rotate[2]), R);
    return R;
}

cv::Vec3d centreOf(const SV_CAMERA_EXTRINSIC_S& e) {
    return -(rotationOf(e).t() * cv::Vec3d(e.f64Translate[0], e.f64Translate[1], e.f64Translate[2]));
}

double angleBetween(const cv::Matx33d& a, const cv::Matx33d& b) {
    cv::Vec3d r;
    cv::Rodrigues(a * b.t(), r);
    return cv::norm(r);
}

// Six cameras around a vehicle, given in the vehicle frame, then placed into a "marker" world
// that is the vehicle frame turned by yaw and moved by (dx, dy) on the ground.
struct Rig {
    std::map<int, cv::Vec3d> centres;    // vehicle frame
    std::map<int, cv::Matx33d> rotations;  // vehicle frame -> camera
    cv::Matx33d worldFromVehicle;
    cv::Vec3d shift;

    Rig(double yaw, double dx, double dy, double skew = 0.0) : worldFromVehicle(rotZ(yaw)), shift(dx, dy, 0) {
        // Cameras 2 and 3 sit off the centre line by `skew`, so their line is not the y axis;
        // the aligned frame follows the line, computed below.
        const struct {
            int cam;
            cv::Vec3d C;
            double dx, dy, tilt;
        } kCams[] = {{0, {-130, 310, 240}, -1, 0.1, 0.8}, {1, {128, 290, 245}, 1, 0.1, 0.8},
                     {2, {skew, 610, 250}, 0, 1, 0.75},   {3, {-skew, -590, 255}, 0, -1, 0.75},
                     {4, {-127, -300, 238}, -1, -0.1, 0.8}, {5, {126, -305, 242}, 1, -0.1, 0.8}};
        for (const auto& k : kCams) {
            centres[k.cam] = k.C;
            rotations[k.cam] = lookRotation(k.dx, k.dy, k.tilt);
        }
    }

    // Poses in the marker world.
    std::map<int, SV_CAMERA_EXTRINSIC_S> worldPoses() const {
        std::map<int, SV_CAMERA_EXTRINSIC_S> poses;
        for (const auto& c : centres) {
            const cv::Matx33d Rw = rotations.at(c.first) * worldFromVehicle.t();
            const cv::Vec3d Cw = worldFromVehicle * c.second + shift;
            poses[c.first] = toExtrinsic(Rw, -(Rw * Cw));
        }
        return poses;
    }

    // The aligned frame from the true centres: y along the ground line from camera 3 to
    // camera 2, x to its right, origin at x = (c0.x + c1.x) / 2, y = (c2.y + c3.y) / 2.
    // Returns alignedFromVehicle as rotation A and offset o: x_aligned = A x_vehicle - o.
    void alignedFrame(cv::Matx33d* A, cv::Vec3d* o) const {
        const cv::Vec3d d = centres.at(2) - centres.at(3);
        const double angle = std::atan2(d[0], d[1]);  // turn that brings d onto +y
        *A = rotZ(angle);
        std::map<int, cv::Vec3d> turned;
        for (const auto& c : centres) turned[c.first] = (*A) * c.second;
        *o = cv::Vec3d((turned[0][0] + turned[1][0]) * 0.5, (turned[2][1] + turned[3][1]) * 0.5, 0.0);
    }
};

std::unique_ptr<mCalibrate> coreWith(const std::map<int, SV_CAMERA_EXTRINSIC_S>& poses) {
    auto core = coretest::EmptyCore();
    core->CameraExtrinsics = poses;
    return core;
}

// Quarter-degree steps leave at most an eighth of a degree; at 600 units from the centre that
// is 1.3 units.
constexpr double kQuarterDeg = 0.25 * M_PI / 180.0;

TEST(AlignVehicle, SixCamerasLengthZeroCentresTheFrameBetweenTheCameras) {
    const struct {
        double yaw, dx, dy, skew;
    } kCases[] = {{0.5236, 400, -900, 0}, {-0.5236, -300, 200, 0}, {2.8, 50, 60, 15}, {0.0, 0, 0, -20}};
    for (const auto& k : kCases) {
        const Rig rig(k.yaw, k.dx, k.dy, k.skew);
        auto core = coreWith(rig.worldPoses());
        // A marker corner in the marker world, to follow into the aligned frame.
        const cv::Vec3d markerVeh(-400, -760, 0), markerVeh2(340, 730, 0);
        cv::Mat corners(3, 4, CV_64F, cv::Scalar(0));
        const cv::Vec3d w1 = rig.worldFromVehicle * markerVeh + rig.shift;
        const cv::Vec3d w2 = rig.worldFromVehicle * markerVeh2 + rig.shift;
        for (int r = 0; r < 3; ++r) {
            corners.at<double>(r, 0) = w1[r];
            corners.at<double>(r, 1) = w2[r];
        }
        core->TagWorldCorners["Tag0"] = corners;

        core->alignVehicle(250, 0);

        cv::Matx33d A;
        cv::Vec3d o;
        rig.alignedFrame(&A, &o);
        std::map<int, cv::Vec3d> c;
        for (const auto& e : core->CameraExtrinsics) {
            c[e.first] = centreOf(e.second);
            const cv::Vec3d expected = A * rig.centres.at(e.first) - o;
            EXPECT_LT(cv::norm(c[e.first] - expected), 1.5) << "camera " << e.first << " yaw " << k.yaw;
            EXPECT_NEAR(c[e.first][2], rig.centres.at(e.first)[2], 1e-6) << "height stays";
            // The orientation: the camera's rotation from the aligned frame.
            EXPECT_LT(angleBetween(rotationOf(e.second), rig.rotations.at(e.first) * A.t()), kQuarterDeg / 2 + 1e-9);
            // The stored centres follow the poses.
            EXPECT_LT(cv::norm(cv::Vec3d(core->CameraCenters.at(e.first)) - c[e.first]), 1e-6);
        }
        // Origin between the cameras, as the frame defines it (exactly, whatever the turn, up
        // to the rounding of some hundred Rodrigues round trips of the search).
        EXPECT_NEAR(c[0][0] + c[1][0], 0.0, 1e-6);
        EXPECT_NEAR(c[2][1] + c[3][1], 0.0, 1e-6);
        // y from the back camera to the front camera, within an eighth of a degree.
        EXPECT_LT(std::fabs(std::atan2(c[2][0] - c[3][0], c[2][1] - c[3][1])), kQuarterDeg / 2 + 1e-9);
        // Extents: widths 2 |c0.x|, lengths |c2.y| each.
        EXPECT_NEAR(core->f64VehicleExtent[0], 2 * std::fabs(c[0][0]), 1e-6);
        EXPECT_EQ(core->f64VehicleExtent[0], core->f64VehicleExtent[2]);
        EXPECT_NEAR(core->f64VehicleExtent[1], std::fabs(c[2][1]), 1e-6);
        EXPECT_NEAR(core->f64VehicleExtent[3], std::fabs(c[2][1]), 1e-6);
        for (double e : core->f64VehicleExtent) EXPECT_GE(e, 0.0);
        EXPECT_EQ(core->f64TotalWidth, core->f64VehicleExtent[0] + core->f64VehicleExtent[2]);
        EXPECT_EQ(core->f64TotalLength, core->f64VehicleExtent[1] + core->f64VehicleExtent[3]);
        // The markers were turned with the cameras: the vector between two marker corners
        // matches the truth in the aligned frame.
        const cv::Mat& m = core->TagWorldCorners.at("Tag0");
        const cv::Vec3d v(m.at<double>(0, 1) - m.at<double>(0, 0), m.at<double>(1, 1) - m.at<double>(1, 0), 0);
        EXPECT_LT(cv::norm(v - A * (markerVeh2 - markerVeh)), 4.0);
    }
}

TEST(AlignVehicle, GivenLengthFitsWhenTheCamerasAreThatFarApart) {
    const Rig rig(0.3, 100, 100);
    double separation;
    {
        auto probe = coreWith(rig.worldPoses());
        probe->alignVehicle(0, 0);
        separation = centreOf(probe->CameraExtrinsics.at(2))[1] - centreOf(probe->CameraExtrinsics.at(3))[1];
    }
    const int length = static_cast<int>(std::trunc(separation));  // |trunc(c2.y - c3.y)| == length
    {
        auto core = coreWith(rig.worldPoses());
        core->alignVehicle(0, length);
        const cv::Vec3d c0 = centreOf(core->CameraExtrinsics.at(0)), c1 = centreOf(core->CameraExtrinsics.at(1));
        const cv::Vec3d c2 = centreOf(core->CameraExtrinsics.at(2)), c3 = centreOf(core->CameraExtrinsics.at(3));
        EXPECT_NEAR(c0[0] + c1[0], 0.0, 1e-9);
        EXPECT_NEAR(c3[1], -length * 0.5, 1e-9);  // origin length / 2 ahead of the back camera
        const double S = std::fabs(c2[1]) + std::fabs(c3[1]);
        EXPECT_NEAR(core->f64VehicleExtent[1], S * 0.5, 1e-9);
        EXPECT_NEAR(core->f64VehicleExtent[3], S - S * 0.5, 1e-9);
    }
    {
        // One unit shorter: the cameras are farther apart than the vehicle, the camera fit runs.
        auto core = coreWith(rig.worldPoses());
        core->alignVehicle(0, length - 1);
        const cv::Vec3d c2 = centreOf(core->CameraExtrinsics.at(2)), c3 = centreOf(core->CameraExtrinsics.at(3));
        EXPECT_NEAR(c2[1] + c3[1], 0.0, 1e-9);
    }
}

// Without a front and a back camera the two references coincide: the search does not turn
// (and ends), the world is still moved onto the ground.
TEST(AlignVehicle, SearchEndsWithoutFrontAndBackCamera) {
    const Rig rig(0.4, 10, 20);
    auto poses = rig.worldPoses();
    poses.erase(2);
    poses.erase(3);
    auto core = coreWith(poses);
    core->TagWorldCorners["Tag1"] = (cv::Mat_<double>(3, 4) << 0, 78, 78, 0, -50, -50, 30, 30, 0, 0, 0, 0);
    LogCapture log;
    core->alignVehicle(0, 0);
    EXPECT_EQ(log.Count("k=0"), 0);
    for (const auto& e : core->CameraExtrinsics) {
        EXPECT_TRUE(std::isfinite(centreOf(e.second)[0]));
        // Not turned: rotations as given.
        EXPECT_LT(angleBetween(rotationOf(e.second), rotationOf(poses.at(e.first))), 1e-12);
    }
}

TEST(AlignVehicle, SearchEndsOnNonFiniteReferences) {
    const Rig rig(0.4, 10, 20);
    auto poses = rig.worldPoses();
    poses[2].f64Translate[0] = NAN;
    auto core = coreWith(poses);
    LogCapture log;
    core->alignVehicle(0, 0);  // ends; the values are whatever the NaN spreads into
    EXPECT_EQ(log.Count("k=0"), 0);
}

TEST(AlignVehicle, BothSearchPassesLogTheirSteps) {
    const Rig rig(0.2, 0, 0);
    auto core = coreWith(rig.worldPoses());
    LogCapture log;
    core->alignVehicle(0, 0);
    EXPECT_EQ(log.Count("k=0"), 1);
    EXPECT_EQ(log.Count("k=1"), 1);
    EXPECT_EQ(log.Count("offset=-0.00436332"), 1);
    EXPECT_EQ(log.Count("offset=0.00436332"), 1);
}

class VehicleFrame : public ::testing::Test {
protected:
    void SetUp() override {
        core = coreWith(Rig(0.3, 40, -70).worldPoses());
        core->alignVehicle(0, 0);
        for (const auto& e : core->CameraExtrinsics) before[e.first] = e.second;
    }
    std::unique_ptr<mCalibrate> core;
    std::map<int, SV_CAMERA_EXTRINSIC_S> before;
};

TEST_F(VehicleFrame, RotateTurnsTheWorldAboutTheVerticalAxis) {
    core->rotateWorld(0.0f);
    for (const auto& e : core->CameraExtrinsics)
        EXPECT_LT(cv::norm(centreOf(e.second) - centreOf(before[e.first])), 1e-9);

    const float a = 0.1f;
    core->rotateWorld(a);
    for (const auto& e : core->CameraExtrinsics) {
        // Fixed points turn counter-clockwise by a seen from above.
        const cv::Vec3d expected = rotZ(a) * centreOf(before[e.first]);
        EXPECT_LT(cv::norm(centreOf(e.second) - expected), 1e-9) << e.first;
        EXPECT_LT(cv::norm(cv::Vec3d(core->CameraCenters.at(e.first)) - expected), 1e-9);
    }
    core->rotateWorld(-a);
    for (const auto& e : core->CameraExtrinsics) {
        EXPECT_LT(cv::norm(centreOf(e.second) - centreOf(before[e.first])), 1e-9);
        EXPECT_LT(angleBetween(rotationOf(e.second), rotationOf(before[e.first])), 1e-12);
    }
    EXPECT_GT(core->f64TotalLength, 0.0);  // extents stay
}

TEST_F(VehicleFrame, ShiftMovesByBirdViewPixels) {
    const int shift[2] = {10, -4};
    EXPECT_FALSE(core->shiftWorld(shift));  // no composition yet: scales 0, refused
    for (const auto& e : core->CameraExtrinsics)
        EXPECT_LT(cv::norm(centreOf(e.second) - centreOf(before[e.first])), 1e-12);

    core->f32WorldPerPixX = 2.5f;
    core->f32WorldPerPixY = 1.5f;
    EXPECT_TRUE(core->shiftWorld(shift));
    const cv::Vec3d move(10 * 2.5 * core->f64VehicleExtent[0] / core->f64TotalWidth, -4 * 1.5, 0);
    for (const auto& e : core->CameraExtrinsics)
        EXPECT_LT(cv::norm(centreOf(e.second) - (centreOf(before[e.first]) - move)), 1e-9);

    core->f64TotalWidth = 0.0;  // no width to divide by: refused
    const auto now = core->CameraExtrinsics;
    EXPECT_FALSE(core->shiftWorld(shift));
    for (const auto& e : core->CameraExtrinsics)
        EXPECT_LT(cv::norm(centreOf(e.second) - centreOf(now.at(e.first))), 1e-12);
}

TEST_F(VehicleFrame, LengthAndWidthSteps) {
    struct Case {
        bool length;      // length step, else width step
        float scale;      // world units per pixel
        double extent;    // both extents of that kind before the step
        int n;
        int result;
    };
    const Case kCases[] = {
        {true, 2.0f, 100.0, 5, 0},    {true, 2.0f, 100.0, -5, 0},   {true, 2.0f, 100.0, -50, -1},
        {true, 2.0f, 100.0, -60, -1}, {true, 0.0f, 100.0, 5, -1},   {true, 2.0f, 0.0, -1, -1},
        {false, 3.0f, 90.0, 4, 0},    {false, 3.0f, 90.0, -29, 0},  {false, 3.0f, 90.0, -30, -1},
        {false, 0.0f, 90.0, 1, -1},
    };
    for (const Case& k : kCases) {
        const int a = k.length ? 1 : 0, b = k.length ? 3 : 2;
        core->f64VehicleExtent[0] = core->f64VehicleExtent[2] = 80.0;
        core->f64VehicleExtent[1] = core->f64VehicleExtent[3] = 120.0;
        core->f64VehicleExtent[a] = core->f64VehicleExtent[b] = k.extent;
        core->f32WorldPerPixX = core->f32WorldPerPixY = k.scale;
        double saved[4];
        std::copy(core->f64VehicleExtent, core->f64VehicleExtent + 4, saved);
        LogCapture log;
        const int r = k.length ? core->setVehicleLengthOffset(k.n) : core->setVehicleWidththOffset(k.n);
        EXPECT_EQ(r, k.result) << (k.length ? "length " : "width ") << k.n;
        if (r == 0) {
            EXPECT_DOUBLE_EQ(core->f64VehicleExtent[a], k.extent + k.n * k.scale);
            EXPECT_DOUBLE_EQ(core->f64VehicleExtent[b], k.extent + k.n * k.scale);
        } else {
            for (int i = 0; i < 4; ++i) EXPECT_EQ(core->f64VehicleExtent[i], saved[i]);
            EXPECT_EQ(log.Count(k.length ? "setVehicleLengthOffset RETURN FALIURE"
                                         : "setVehicleWidththOffset RETURN FALIURE"),
                      1);
        }
        if (r == 0) {
            EXPECT_EQ(core->f64TotalWidth, core->f64VehicleExtent[0] + core->f64VehicleExtent[2]);
            EXPECT_EQ(core->f64TotalLength, core->f64VehicleExtent[1] + core->f64VehicleExtent[3]);
        }
    }
}

}  // namespace
