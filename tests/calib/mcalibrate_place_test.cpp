// The rules of the cameras' places on the vehicle, on hand-made poses: a bus, short cars, cars
// whose end cameras are set off the centre line and turned, and rigs whose side cameras reach
// past the end faces keep them, in a world turned and moved away from the vehicle frame as the
// marker world is; each rule is broken by a camera put where no rig has it; a camera looking
// straight down passes, one leaning inwards or (an end camera) sideways beyond the bound does
// not, judged against the side cameras' axis, which the end cameras do not turn; a side camera
// reaching past its end camera within the bound passes, beyond it does not; a missing front
// camera is judged against the alignment's substitute reference.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include "mcalibrate_place.h"

namespace {

using namespace norvale::sv_avm::svmnewcalibrate;

constexpr double kDeg = 3.14159265358979323846 / 180.0;

// One camera in the vehicle frame (x right, y forwards, z up): centre, heading of the optical
// axis on the ground (degrees from +x towards +y) and tilt below the horizon (degrees).
struct Mount {
    cv::Vec3d C;
    double headingDeg, tiltDeg;
};

// World-to-camera pose of a mount, in a world that is the vehicle frame turned by yaw about z
// and moved by shift on the ground (the calibrated world is marker 0's frame, not the
// vehicle's).
SV_CAMERA_EXTRINSIC_S pose(const Mount& m, double yaw, const cv::Vec3d& shift) {
    const double h = m.headingDeg * kDeg, t = m.tiltDeg * kDeg;
    const cv::Vec3d z(std::cos(t) * std::cos(h), std::cos(t) * std::sin(h), -std::sin(t));
    const cv::Vec3d x(std::sin(h), -std::cos(h), 0.0);
    const cv::Vec3d y = z.cross(x);
    const cv::Matx33d rVehicle(x[0], x[1], x[2], y[0], y[1], y[2], z[0], z[1], z[2]);
    const cv::Matx33d rYaw(std::cos(yaw), -std::sin(yaw), 0, std::sin(yaw), std::cos(yaw), 0, 0, 0, 1);
    // World point w = Yaw v + shift: x_cam = Rv (v - C) = Rv Yaw^T (w - shift - Yaw C).
    const cv::Matx33d R = rVehicle * rYaw.t();
    const cv::Vec3d centre = rYaw * m.C + shift;
    cv::Vec3d r;
    cv::Rodrigues(R, r);
    const cv::Vec3d tv = -(R * centre);
    SV_CAMERA_EXTRINSIC_S e;
    for (int i = 0; i < 3; ++i) {
        e.f64Rotate[i] = r[i];
        e.f64Translate[i] = tv[i];
    }
    return e;
}

// A rig of the layout: side cameras on mirrors at +-l/4, turned 35 degrees towards their end,
// front and back cameras on the faces; w x l the footprint.
std::map<int, Mount> ring(double w, double l, double sideTilt = 45.0, double endTilt = 40.0) {
    const double x = w / 2 + 15, y = l / 4;
    return {{0, {{-x, y, 250}, 145, sideTilt}},  {1, {{x, y, 250}, 35, sideTilt}},
            {2, {{0, l / 2 + 10, 180}, 90, endTilt}}, {3, {{0, -l / 2 - 10, 250}, -90, endTilt}},
            {4, {{-x, -y, 250}, 215, sideTilt}}, {5, {{x, -y, 250}, -35, sideTilt}}};
}

// The bus with its front side cameras in mirror heads on arms `ahead` of the front face, 30
// out from the body and 200 up, looking 70 degrees down and 20 back along the side.
std::map<int, Mount> mirrorBus(double ahead) {
    auto mounts = ring(250, 1200);
    mounts[0] = {{-155, 600 + ahead, 200}, 200, 70};
    mounts[1] = {{155, 600 + ahead, 200}, -20, 70};
    return mounts;
}

// A car w x l with its end cameras set `across` off the centre line in opposite directions (the
// front one to the right, the back one to the left) and turned `turn` degrees by their mounts
// the way that adds to the vehicle frame's turn, looking `tilt` degrees down: the vehicle frame
// runs from the back camera to the front one, so it turns by atan(2 across / (l + 20)) and both
// end cameras look that much plus `turn` off it, but only `turn` off the side cameras' axis.
std::map<int, Mount> carWithEndsOff(double across, double turn, double tilt, double w = 180, double l = 450) {
    auto mounts = ring(w, l, 45, tilt);
    mounts[2].C[0] = across;
    mounts[2].headingDeg = 90 + turn;
    mounts[3].C[0] = -across;
    mounts[3].headingDeg = -90 + turn;
    return mounts;
}

// The bus with its rear side cameras at the rear corners, `behind` the rear face.
std::map<int, Mount> cornerBus(double behind) {
    auto mounts = ring(250, 1200);
    mounts[4] = {{-140, -600 - behind, 250}, 235, 45};
    mounts[5] = {{140, -600 - behind, 250}, -55, 45};
    return mounts;
}

SV_PLACE_JUDGEMENT_S judge(const std::map<int, Mount>& mounts, double yaw = 2.1, cv::Vec3d shift = {-410, 760, 0}) {
    std::map<int, SV_CAMERA_EXTRINSIC_S> poses;
    for (const auto& m : mounts) poses[m.first] = pose(m.second, yaw, shift);
    return ISV_JudgeCameraPlaces(poses);
}

std::string texts(const SV_PLACE_JUDGEMENT_S& j) {
    std::string s;
    for (const auto& b : j.vecBreaches) s += b.strText + "\n";
    return s;
}

TEST(CameraPlaces, RigsOfTheLayoutKeepEveryRule) {
    const struct {
        const char* what;
        std::map<int, Mount> mounts;
        double yaw;
    } kRigs[] = {
        {"bus", ring(250, 1200), 2.1},
        {"short car", ring(180, 420, 60, 30), -0.7},
        {"long bus, steep side cameras", ring(260, 1800, 70, 20), 3.0},
        {"bus with mirror arms 60 ahead of the front camera", mirrorBus(70), 1.2},
        {"bus with rear side cameras 20 behind the back camera", cornerBus(30), -2.5},
        {"car with end cameras 40 off the centre line, turned 5 degrees", carWithEndsOff(40, 5, 15), 0.4},
        {"the same looking steeply down", carWithEndsOff(40, 5, 70), -1.9},
        // The vehicle frame turns by 15.5 degrees: with the turn the end cameras look 20.5
        // degrees off it.
        {"360 car with end cameras 50 off the centre line, turned 5 degrees", carWithEndsOff(50, 5, 15, 160, 360), 2.7},
    };
    for (const auto& rig : kRigs) {
        const SV_PLACE_JUDGEMENT_S j = judge(rig.mounts, rig.yaw);
        EXPECT_TRUE(j.vecBreaches.empty()) << rig.what << ": " << texts(j);
        for (int r = 0; r < SV_PLACE_RULE_COUNT; ++r) EXPECT_GT(j.f64Margin[r], 0.0) << rig.what << " rule " << r;
    }
    // The margins are the distances of the closest pairs: on the bus, the sides 2 x 140, the
    // order along a side 600, the front the 910 from camera 2 to cameras 4 and 5 (and the back
    // from camera 3 to cameras 0 and 1); the outward rule keeps the bound plus the least outward
    // lean, the side cameras' 35.4 degrees (their axes 35 degrees off across, 45 down).
    const SV_PLACE_JUDGEMENT_S bus = judge(ring(250, 1200));
    EXPECT_NEAR(bus.f64Margin[SV_PLACE_SIDES], 280.0, 1e-6);
    EXPECT_NEAR(bus.f64Margin[SV_PLACE_ORDER], 600.0, 1e-6);
    EXPECT_NEAR(bus.f64Margin[SV_PLACE_FRONT], 910.0, 1e-6);
    EXPECT_NEAR(bus.f64Margin[SV_PLACE_BACK], 910.0, 1e-6);
    const double sideLean = -std::asin(std::cos(35 * kDeg) * std::cos(45 * kDeg)) / kDeg;
    EXPECT_NEAR(bus.f64MaxInwardLeanDeg, sideLean, 1e-9);
    EXPECT_NEAR(bus.f64Margin[SV_PLACE_OUTWARD], kMaxInwardLeanDeg - sideLean, 1e-9);
    // The bus's end cameras look straight along it; the cars' look 5 degrees off the side
    // cameras' axis (and atan(2 across / (l + 20)) + 5 off the vehicle frame), 15 degrees down.
    EXPECT_NEAR(bus.f64MaxSidewaysLeanDeg, 0.0, 1e-9);
    EXPECT_NEAR(bus.f64Margin[SV_PLACE_ALONG], kMaxSidewaysLeanDeg, 1e-9);
    const double carLean = std::asin(std::cos(15 * kDeg) * std::sin(5 * kDeg)) / kDeg;
    EXPECT_NEAR(judge(carWithEndsOff(40, 5, 15)).f64MaxSidewaysLeanDeg, carLean, 1e-6);
    EXPECT_NEAR(judge(carWithEndsOff(50, 5, 15, 160, 360)).f64MaxSidewaysLeanDeg, carLean, 1e-6);
    // The side cameras reach past their end cameras by their share of the end cameras' distance:
    // on the bus short of them by 310 of 1220, with mirror arms 60 past the front camera, with
    // rear corner cameras 20 behind the back camera.
    EXPECT_NEAR(bus.f64MaxSideReachShare, -310.0 / 1220.0, 1e-9);
    EXPECT_NEAR(bus.f64Margin[SV_PLACE_REACH], kMaxSideReachShare + 310.0 / 1220.0, 1e-9);
    EXPECT_NEAR(judge(mirrorBus(70)).f64MaxSideReachShare, 60.0 / 1220.0, 1e-9);
    EXPECT_NEAR(judge(cornerBus(30)).f64MaxSideReachShare, 20.0 / 1220.0, 1e-9);
}

// A camera looking straight down leans neither way; one leaning inwards by less than the
// bound passes, beyond it is refused. The lean of a camera looking down at 90 - a degrees
// towards the inside is a.
TEST(CameraPlaces, StraightDownPassesAndTheLeanBoundHolds) {
    for (int c = 0; c < 6; ++c) {
        auto mounts = ring(250, 1200);
        mounts[c].tiltDeg = 90.0;
        const SV_PLACE_JUDGEMENT_S j = judge(mounts);
        EXPECT_TRUE(j.vecBreaches.empty()) << "camera " << c << ": " << texts(j);
    }
    auto down = ring(250, 1200);
    for (auto& m : down) m.second.tiltDeg = 90.0;
    EXPECT_TRUE(judge(down).vecBreaches.empty()) << texts(judge(down));

    // Camera 1 (right) faces +x; inwards is across to the left, heading 180.
    const struct {
        int cam;
        double inwardHeading;
    } kLeans[] = {{0, 0}, {1, 180}, {2, -90}, {3, 90}, {4, 0}, {5, 180}};
    for (const auto& k : kLeans) {
        for (double lean : {kMaxInwardLeanDeg - 1.0, kMaxInwardLeanDeg + 1.0}) {
            auto mounts = ring(250, 1200);
            mounts[k.cam].headingDeg = k.inwardHeading;
            mounts[k.cam].tiltDeg = 90.0 - lean;
            const SV_PLACE_JUDGEMENT_S j = judge(mounts);
            EXPECT_NEAR(j.f64MaxInwardLeanDeg, lean, 1e-6) << k.cam;
            if (lean < kMaxInwardLeanDeg) {
                EXPECT_TRUE(j.vecBreaches.empty()) << k.cam << ": " << texts(j);
            } else {
                ASSERT_EQ(j.vecBreaches.size(), 1u) << k.cam << ": " << texts(j);
                EXPECT_EQ(j.vecBreaches[0].eRule, SV_PLACE_OUTWARD);
                EXPECT_EQ(j.vecBreaches[0].s32Camera, k.cam);
            }
        }
    }
}

// An end camera's axis turned h off the vehicle's on the ground and tilted p down leans
// asin(cos p sin h) sideways: one looking straight down leans by nothing whatever its heading,
// one turned so that it leans just within the bound passes, just beyond it is refused, either
// way.
TEST(CameraPlaces, EndCamerasLookAlongTheVehicleUpToTheSidewaysLeanBound) {
    for (int c : {2, 3}) {
        for (double heading : {0.0, 45.0, 90.0, 180.0}) {
            auto mounts = ring(250, 1200);
            mounts[c].headingDeg = heading;
            mounts[c].tiltDeg = 90.0;
            const SV_PLACE_JUDGEMENT_S j = judge(mounts);
            EXPECT_TRUE(j.vecBreaches.empty()) << "camera " << c << " heading " << heading << ": " << texts(j);
        }
        for (double tilt : {10.0, 40.0, 65.0})
            for (double side : {-1.0, 1.0})
                for (double lean : {kMaxSidewaysLeanDeg - 1.0, kMaxSidewaysLeanDeg + 1.0}) {
                    auto mounts = ring(250, 1200);
                    const double turn = std::asin(std::sin(lean * kDeg) / std::cos(tilt * kDeg)) / kDeg;
                    mounts[c].headingDeg += side * turn;
                    mounts[c].tiltDeg = tilt;
                    const SV_PLACE_JUDGEMENT_S j = judge(mounts);
                    EXPECT_NEAR(j.f64MaxSidewaysLeanDeg, lean, 1e-6) << c;
                    if (lean < kMaxSidewaysLeanDeg) {
                        EXPECT_TRUE(j.vecBreaches.empty()) << c << ": " << texts(j);
                    } else {
                        ASSERT_EQ(j.vecBreaches.size(), 1u) << c << ": " << texts(j);
                        EXPECT_EQ(j.vecBreaches[0].eRule, SV_PLACE_ALONG);
                        EXPECT_EQ(j.vecBreaches[0].s32Camera, c);
                    }
                }
    }
}

// The along rule's axis is the side cameras': the line between the midpoints of the two side
// pairs, or square to the one pair present, or without side pairs the vehicle frame's y. End
// cameras that look straight along a bus lean by the angle that axis makes with them, whatever
// the end cameras' own places.
TEST(CameraPlaces, TheAlongRuleJudgesTheEndCamerasAgainstTheSideCamerasAxis) {
    // The side cameras' places turned by `deg` about the vehicle's centre; the end cameras stay.
    auto sidesTurned = [](double deg) {
        auto mounts = ring(250, 1200);
        const double a = deg * kDeg;
        for (int c : {0, 1, 4, 5}) {
            const cv::Vec3d C = mounts[c].C;
            mounts[c].C = cv::Vec3d(std::cos(a) * C[0] - std::sin(a) * C[1], std::sin(a) * C[0] + std::cos(a) * C[1], C[2]);
            mounts[c].headingDeg += deg;
        }
        return mounts;
    };
    const double lean10 = std::asin(std::cos(40 * kDeg) * std::sin(10 * kDeg)) / kDeg;
    const struct {
        const char* what;
        std::map<int, Mount> mounts;
        std::vector<int> removed;
        double lean;
    } kCases[] = {
        {"both pairs turned 10 degrees", sidesTurned(10), {}, lean10},
        {"the front pair alone, turned", sidesTurned(10), {4, 5}, lean10},
        {"the rear pair alone, turned", sidesTurned(-10), {0, 1}, lean10},
        {"no whole pair: the vehicle frame's axis", sidesTurned(10), {1, 4}, 0.0},
        {"end cameras 100 off the centre line, side pairs in place", carWithEndsOff(100, 0, 40, 250, 1200), {}, 0.0},
    };
    for (const auto& k : kCases) {
        auto mounts = k.mounts;
        for (int c : k.removed) mounts.erase(c);
        const SV_PLACE_JUDGEMENT_S j = judge(mounts);
        EXPECT_NEAR(j.f64MaxSidewaysLeanDeg, k.lean, 1e-6) << k.what;
    }
    // Side cameras turned beyond the bound off the end cameras: the end cameras are refused.
    const SV_PLACE_JUDGEMENT_S j = judge(sidesTurned(40));
    ASSERT_FALSE(j.vecBreaches.empty());
    EXPECT_EQ(j.vecBreaches.back().eRule, SV_PLACE_ALONG) << texts(j);
}

// Each rule broken by one camera put out of its place: the rule, the camera and the line.
TEST(CameraPlaces, EachRuleIsBrokenByACameraOutOfPlace) {
    const struct {
        const char* what;
        int cam;
        Mount mount;
        SV_PLACE_RULE_E rule;
        const char* text;
    } kCases[] = {
        {"camera 4 on the right side", 4, {{150, -300, 250}, -35, 45}, SV_PLACE_SIDES,
         "camera 4 (second left) is not left of camera 1 (right): it lies 10.0 units right of it"},
        {"camera 0 behind camera 4", 0, {{-140, -400, 250}, 145, 45}, SV_PLACE_ORDER,
         "camera 0 (left) is not ahead of camera 4 (second left): it lies 100.0 units behind it"},
        {"camera 5 ahead of camera 1", 5, {{140, 350, 250}, -35, 45}, SV_PLACE_ORDER,
         "camera 1 (right) is not ahead of camera 5 (second right): it lies 50.0 units behind it"},
        {"the front camera behind cameras 4 and 5", 2, {{0, -350, 180}, 90, 40}, SV_PLACE_FRONT,
         "camera 2 (front) is not ahead of camera 4 (second left): it lies 50.0 units behind it"},
        {"the back camera ahead of cameras 0 and 1", 3, {{0, 350, 250}, -90, 40}, SV_PLACE_BACK,
         "camera 3 (back) is not behind camera 0 (left): it lies 50.0 units ahead of it"},
        {"the back camera looking forwards", 3, {{0, -610, 250}, 90, 40}, SV_PLACE_OUTWARD,
         "camera 3 (back) looks back over the vehicle: its optical axis leans 50.0 degrees forwards"},
        {"the front camera looking backwards", 2, {{0, 610, 180}, -90, 20}, SV_PLACE_OUTWARD,
         "camera 2 (front) looks back over the vehicle: its optical axis leans 70.0 degrees backwards"},
        {"camera 0 looking across to the right", 0, {{-140, 300, 250}, 35, 20}, SV_PLACE_OUTWARD,
         "camera 0 (left) looks back over the vehicle: its optical axis leans 50.3 degrees across to the right"},
        {"camera 5 looking across to the left", 5, {{140, -300, 250}, 180, 30}, SV_PLACE_OUTWARD,
         "camera 5 (second right) looks back over the vehicle: its optical axis leans 60.0 degrees across to the "
         "left"},
        // Heading 90 is forwards: turned 60 towards the left (heading 150) and 40 degrees down.
        {"the front camera looking sideways", 2, {{0, 610, 180}, 150, 40}, SV_PLACE_ALONG,
         "camera 2 (front) does not look along the vehicle: its optical axis leans 41.6 degrees sideways, to the "
         "vehicle's left (at most 15.0 pass)"},
        {"the back camera looking sideways", 3, {{0, -610, 250}, -60, 20}, SV_PLACE_ALONG,
         "camera 3 (back) does not look along the vehicle: its optical axis leans 28.0 degrees sideways, to the "
         "vehicle's right"},
        // The end cameras 1220 apart: the bound lets a side camera reach 244 past its end camera.
        {"camera 5 far behind the back camera", 5, {{140, -1000, 250}, -35, 45}, SV_PLACE_REACH,
         "camera 5 (second right) reaches 390.0 units behind camera 3 (back), 32.0 % of the end cameras' distance "
         "(at most 20.0 % pass)"},
        {"camera 0 far ahead of the front camera", 0, {{-140, 1000, 250}, 145, 45}, SV_PLACE_REACH,
         "camera 0 (left) reaches 390.0 units ahead of camera 2 (front), 32.0 % of the end cameras' distance"},
    };
    for (const auto& k : kCases) {
        auto mounts = ring(250, 1200);
        mounts[k.cam] = k.mount;
        const SV_PLACE_JUDGEMENT_S j = judge(mounts);
        ASSERT_FALSE(j.vecBreaches.empty()) << k.what;
        // The outward rule's line ends with the bound; the others are given whole.
        EXPECT_EQ(j.vecBreaches[0].eRule, k.rule) << k.what << ": " << texts(j);
        EXPECT_EQ(j.vecBreaches[0].strText.compare(0, std::string(k.text).size(), k.text), 0)
            << k.what << ": " << texts(j);
        EXPECT_LT(j.f64Margin[k.rule], 0.0) << k.what;
    }
}

// Without the front camera the vehicle's front is the mean of cameras 0 and 1, as in the
// alignment: a rig without it keeps the rules of the cameras present, and its back camera is
// still judged. Without either end there is no direction to judge by.
TEST(CameraPlaces, AMissingEndCameraIsReplacedByTheAlignmentsReference) {
    auto mounts = ring(250, 1200);
    mounts.erase(2);
    SV_PLACE_JUDGEMENT_S j = judge(mounts);
    EXPECT_TRUE(j.vecBreaches.empty()) << texts(j);
    EXPECT_NEAR(j.f64Margin[SV_PLACE_BACK], 910.0, 1e-6);  // camera 3 behind cameras 0 and 1
    EXPECT_TRUE(std::isinf(j.f64Margin[SV_PLACE_FRONT]));

    // Camera 3 ahead of camera 0, both behind the front reference midway between 0 and 1.
    mounts[0].C = cv::Vec3d(-140, 100, 250);
    mounts[3].C = cv::Vec3d(0, 150, 250);
    j = judge(mounts);
    ASSERT_EQ(j.vecBreaches.size(), 1u) << texts(j);
    EXPECT_EQ(j.vecBreaches[0].strText, "camera 3 (back) is not behind camera 0 (left): it lies 50.0 units ahead of it");

    mounts.erase(3);
    j = judge(mounts);
    ASSERT_EQ(j.vecBreaches.size(), 1u);
    EXPECT_EQ(j.vecBreaches[0].eRule, SV_PLACE_FRONT);
    EXPECT_EQ(j.vecBreaches[0].strText.find("no direction along the vehicle"), 0u)
        << j.vecBreaches[0].strText;
}

}  // namespace
