// Calibration core: camera poses in their turned vehicle frames, and the bird's-eye image
// composed from the synthetic rig's true camera poses.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "core_testutil.h"
#include "mcalibrate.h"
#include "synthetic_rig.h"

namespace {

using coretest::EmptyCore;
using coretest::SetExtents;
using norvale::sv_avm::svmnewcalibrate::mCalibrate;

// Vehicle-frame point (x, y) in camera k's turned frame.
cv::Vec3d Turned(int k, const cv::Vec3d& p) {
    switch (k) {
        case 0:
        case 4:
            return {p[1], -p[0], p[2]};
        case 1:
        case 5:
            return {-p[1], p[0], p[2]};
        case 2:
            return p;
        default:
            return {-p[0], -p[1], p[2]};
    }
}

cv::Vec3d Apply(const SV_CAMERA_EXTRINSIC_S& pose, const cv::Vec3d& p) {
    cv::Matx33d mR;
    cv::Rodrigues(cv::Vec3d(pose.f64Rotate), mR);
    return mR * p + cv::Vec3d(pose.f64Translate);
}

struct NormCase {
    const char* name;
    f64 extent[4];
    f64 scale;  // expected normalisation
};

class VehiclePosesTest : public ::testing::TestWithParam<NormCase> {};

// A vehicle-frame point X (world units) seen by camera k through its world pose is the turned,
// normalised point s * X seen through the returned pose, scaled by s: the camera frame shrinks
// with the world. s = 2 / max(front width, total length); the total width plays no part.
TEST_P(VehiclePosesTest, PosesMapTheTurnedNormalisedFrameIntoEachCamera) {
    const NormCase& stCase = GetParam();
    std::unique_ptr<mCalibrate> core = EmptyCore();
    SetExtents(*core, stCase.extent[0], stCase.extent[1], stCase.extent[2], stCase.extent[3]);
    for (int k = 0; k < SV_CAMERA_COUNT; k++) {
        core->CameraExtrinsics[k] = SV_CAMERA_EXTRINSIC_S{
            {0.3 + 0.2 * k, -1.1 + 0.1 * k, 0.7 - 0.3 * k}, {40.0 * k - 90.0, 15.0 - 7.0 * k, 230.0}};
    }
    const std::map<int, SV_CAMERA_EXTRINSIC_S> stPoses = core->getVehiclePoses();
    ASSERT_EQ(stPoses.size(), 6u);
    const std::vector<cv::Vec3d> stPoints = {{0, 0, 0}, {120, -340, 0}, {-610, 75, 0}, {33, 800, 12}};
    for (int k = 0; k < SV_CAMERA_COUNT; k++) {
        for (const cv::Vec3d& X : stPoints) {
            const cv::Vec3d vWorld = stCase.scale * Apply(core->CameraExtrinsics[k], X);
            const cv::Vec3d vVehicle = Apply(stPoses.at(k), Turned(k, stCase.scale * X));
            EXPECT_LT(cv::norm(vWorld - vVehicle), 1e-9) << "camera " << k;
        }
    }
    // The member keeps the last result; a camera gone from the poses is gone from it.
    core->CameraExtrinsics.erase(5);
    EXPECT_EQ(core->getVehiclePoses().size(), 5u);
    EXPECT_EQ(core->VehiclePoses.count(5), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VehiclePosesTest,
    ::testing::Values(NormCase{"LengthLonger", {280, 610, 280, 590}, 2.0 / 1200.0},
                      NormCase{"WidthLonger", {900, 300, 5000, 300}, 2.0 / 900.0}),
    [](const ::testing::TestParamInfo<NormCase>& info) { return std::string(info.param.name); });

// A result that gives no parameter set (no front or back camera, a vehicle of no size) is
// refused: -1, the scales stay, and the buffer is black.
TEST(BirdViewTest, UnusableResultIsRefused) {
    std::unique_ptr<mCalibrate> core = EmptyCore();
    SetExtents(*core, 280, 600, 280, 600);
    core->f32WorldPerPixX = 1.5f;
    core->f32WorldPerPixY = 2.5f;
    core->CameraExtrinsics[0] = SV_CAMERA_EXTRINSIC_S{{0, 0, 0}, {0, 0, 1}};
    core->intrinsicMap[0] = SV_CAMERA_INTRINSIC_S{480, 480, 960, 540, 1920, 1080};
    const cv::Mat images[6];
    cv::Mat mOut;
    SV_RECT_S stRect{7, 7, 7, 7};
    EXPECT_EQ(core->makeBirdView(images, &mOut, &stRect), -1);  // no camera 2 nor 3
    EXPECT_EQ(stRect.s32X, 7);
    EXPECT_EQ(core->f32WorldPerPixX, 1.5f);
    EXPECT_EQ(core->f32WorldPerPixY, 2.5f);

    core->CameraExtrinsics[2] = SV_CAMERA_EXTRINSIC_S{{0, 0, 0}, {0, 0, 1}};
    core->intrinsicMap[2] = SV_CAMERA_INTRINSIC_S{480, 480, 960, 540, 1920, 1080};
    SetExtents(*core, 0.0, 600, 0.0, 600);  // a vehicle without width
    EXPECT_EQ(core->makeBirdView(images, &mOut, &stRect), -1);
    EXPECT_EQ(core->f32WorldPerPixX, 1.5f);
    EXPECT_EQ(cv::countNonZero(core->mBirdView.reshape(1)), 0);
}

// A vehicle rectangle without width gives no scale across: the previous scales stay.
TEST(BirdViewTest, RectangleWithoutAreaKeepsTheScales) {
    std::unique_ptr<mCalibrate> core = EmptyCore();
    // Width 1 against a length of 100000: the vehicle is 0.04 pixels wide.
    SetExtents(*core, 1.0, 50000.0, 1.0, 50000.0);
    core->CameraExtrinsics[2] = SV_CAMERA_EXTRINSIC_S{{0, 0, 0}, {0, 0, 1}};
    core->intrinsicMap[2] = SV_CAMERA_INTRINSIC_S{480, 480, 960, 540, 1920, 1080};
    core->f32WorldPerPixX = 1.5f;
    core->f32WorldPerPixY = 2.5f;
    const cv::Mat images[6];
    cv::Mat mOut;
    SV_RECT_S stRect{};
    ASSERT_EQ(core->makeBirdView(images, &mOut, &stRect), 0);
    EXPECT_EQ(stRect.s32Width, 0);
    EXPECT_GT(stRect.s32Height, 0);
    EXPECT_EQ(core->f32WorldPerPixX, 1.5f);
    EXPECT_EQ(core->f32WorldPerPixY, 2.5f);
    EXPECT_EQ(mOut.rows, 1080);
    EXPECT_EQ(mOut.cols, 960);
    EXPECT_EQ(mOut.type(), CV_8UC3);
}

// The synthetic rig with a 250 x 1500 vehicle: long enough for the bird's-eye view (which
// reaches 333 units beyond it) to hold the four markers at the vehicle's ends whole.
class RigBirdViewTest : public ::testing::Test {
protected:
    static constexpr f64 kWidth = 250.0;
    static constexpr f64 kLength = 1500.0;

    static void SetUpTestSuite() {
        svtest::RigOptions stOptions;
        stOptions.f64VehicleLength = kLength;
        stOptions.f64VehicleWidth = kWidth;
        s_rig = new svtest::SyntheticRig(stOptions);
    }
    static void TearDownTestSuite() {
        delete s_rig;
        s_rig = nullptr;
    }

    void SetUp() override {
        m_f64Saved = g_f64DistortCoef;
        g_f64DistortCoef = s_rig->camera(0).vD[0];
        // The true poses in the rig's world, which is the vehicle frame: origin at the
        // footprint's centre, y forwards. The extents are the footprint's.
        m_core = EmptyCore();
        SetExtents(*m_core, kWidth, 0.5 * kLength, kWidth, 0.5 * kLength);
        for (int c = 0; c < SV_CAMERA_COUNT; c++) {
            const svtest::RigCamera& cam = s_rig->camera(c);
            SV_CAMERA_EXTRINSIC_S stPose;
            for (int i = 0; i < 3; i++) {
                stPose.f64Rotate[i] = cam.vRvecWorld[i];
                stPose.f64Translate[i] = cam.vTvecWorld[i];
            }
            m_core->CameraExtrinsics[c] = stPose;
            m_core->intrinsicMap[c] = cam.intrinsic();
            m_images[c] = s_rig->image(c);
        }
    }
    void TearDown() override { g_f64DistortCoef = m_f64Saved; }

    // Bird's-eye pixel of a ground point of the vehicle frame: the display distance
    // D = trunc(|trunc(960 / 1080 * (1080 + 2 * 375) - 960)| / 2) = 333 on every side, lengths
    // scaled by 2 / 1500, the front at the top.
    static cv::Point2d BirdPixel(f64 x, f64 y) {
        const f64 s = 2.0 / kLength;
        const f64 fov = 2.0 * 333 / kLength;
        const f64 nW = kWidth * s;
        const f64 nL = kLength * s;
        const f64 ppuX = 960.0 / (2 * fov + nW);
        const f64 ppuY = 1080.0 / (2 * fov + nL);
        return {(x * s + 0.5 * nW + fov) * ppuX, (0.5 * nL + fov - y * s) * ppuY};
    }

    static svtest::SyntheticRig* s_rig;
    f64 m_f64Saved = 0.0;
    std::unique_ptr<mCalibrate> m_core;
    cv::Mat m_images[6];
};

svtest::SyntheticRig* RigBirdViewTest::s_rig = nullptr;

bool Black(const cv::Mat& img, int px, int py) {
    const cv::Vec3b v = img.at<cv::Vec3b>(py, px);
    return v[0] == 0 && v[1] == 0 && v[2] == 0;
}

// The vehicle rectangle is the footprint, black inside; everything around it is filled; the
// scales count the totals per rectangle pixel.
TEST_F(RigBirdViewTest, VehicleRectangleIsTheFootprint) {
    cv::Mat mOut;
    SV_RECT_S stRect{};
    ASSERT_EQ(m_core->makeBirdView(m_images, &mOut, &stRect), 0);
    ASSERT_EQ(mOut.data, m_core->mBirdView.data);
    const cv::Point2d stTopLeft = BirdPixel(-0.5 * kWidth, 0.5 * kLength);
    const cv::Point2d stBottomRight = BirdPixel(0.5 * kWidth, -0.5 * kLength);
    EXPECT_NEAR(stRect.s32X, stTopLeft.x, 1.0);
    EXPECT_NEAR(stRect.s32Y, stTopLeft.y, 1.0);
    // The far edges carry two truncations.
    EXPECT_NEAR(stRect.s32X + stRect.s32Width, stBottomRight.x, 2.0);
    EXPECT_NEAR(stRect.s32Y + stRect.s32Height, stBottomRight.y, 2.0);
    int s32Unfilled = 0;
    for (int py = 0; py < mOut.rows; py++) {
        for (int px = 0; px < mOut.cols; px++) {
            const bool bInside = px >= stRect.s32X && px < stRect.s32X + stRect.s32Width &&
                                 py >= stRect.s32Y && py < stRect.s32Y + stRect.s32Height;
            if (bInside) {
                ASSERT_TRUE(Black(mOut, px, py)) << px << ", " << py;
            } else {
                s32Unfilled += Black(mOut, px, py) ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(s32Unfilled, 0);
    EXPECT_FLOAT_EQ(m_core->f32WorldPerPixX, static_cast<f32>(2 * kWidth / stRect.s32Width));
    EXPECT_FLOAT_EQ(m_core->f32WorldPerPixY, static_cast<f32>(kLength / stRect.s32Height));
}

// The black squares of the four markers at the vehicle's ends lie where the truth puts them:
// every corner within 2 bird's-eye pixels (the squares are 82 x 39 pixels, the pixels not
// square). Each side of a square is measured by a line through its dark boundary pixels; the
// corners are where neighbouring sides meet.
TEST_F(RigBirdViewTest, MarkersLieWhereTheTruthPutsThem) {
    cv::Mat mOut;
    SV_RECT_S stRect{};
    ASSERT_EQ(m_core->makeBirdView(m_images, &mOut, &stRect), 0);
    const auto dark = [&](int px, int py) {
        const cv::Vec3b v = mOut.at<cv::Vec3b>(py, px);
        return v[0] + v[1] + v[2] < 3 * 130;  // half way between ink and the white ring
    };
    for (int m : {0, 1, 3, 4}) {
        const svtest::RigMarker& stMarker = s_rig->marker(m);
        std::vector<cv::Point2f> stExpected;
        for (const cv::Point3d& stC : stMarker.aCornersWorld) {
            const cv::Point2d p = BirdPixel(stC.x, stC.y);
            stExpected.emplace_back(static_cast<f32>(p.x), static_cast<f32>(p.y));
        }
        const cv::Rect stBox = cv::boundingRect(stExpected) + cv::Size(8, 8) - cv::Point(4, 4);
        ASSERT_EQ(stBox & cv::Rect(0, 0, mOut.cols, mOut.rows), stBox) << "marker " << m;
        // Boundary pixels of the dark region (dark, with a light 4-neighbour) within 3 pixels
        // of an expected side and away from its ends; the white ring around the square keeps
        // the ground out of this band.
        std::array<std::vector<cv::Point2f>, 4> astSide;
        for (int py = stBox.y; py < stBox.y + stBox.height; py++) {
            for (int px = stBox.x; px < stBox.x + stBox.width; px++) {
                if (!dark(px, py) || (dark(px - 1, py) && dark(px + 1, py) && dark(px, py - 1) &&
                                      dark(px, py + 1))) {
                    continue;
                }
                const cv::Point2f stP(static_cast<f32>(px), static_cast<f32>(py));
                for (int k = 0; k < 4; k++) {
                    const cv::Point2f a = stExpected[k];
                    const cv::Point2f d = stExpected[(k + 1) % 4] - a;
                    const f32 t = (stP - a).dot(d) / d.dot(d);
                    const f32 dist = std::fabs(d.cross(stP - a)) / std::sqrt(d.dot(d));
                    if (t > 0.15f && t < 0.85f && dist < 3.0f) {
                        astSide[k].push_back(stP);
                    }
                }
            }
        }
        std::array<cv::Vec4f, 4> astLine;
        for (int k = 0; k < 4; k++) {
            ASSERT_GT(astSide[k].size(), 15u) << "marker " << m << " side " << k;
            cv::fitLine(astSide[k], astLine[k], cv::DIST_L2, 0, 0.01, 0.01);
        }
        for (int k = 0; k < 4; k++) {
            // Corner k joins side k - 1 (ending at it) and side k (starting at it).
            const cv::Vec4f& l1 = astLine[(k + 3) % 4];
            const cv::Vec4f& l2 = astLine[k];
            const cv::Point2f d1(l1[0], l1[1]), p1(l1[2], l1[3]);
            const cv::Point2f d2(l2[0], l2[1]), p2(l2[2], l2[3]);
            const f32 t = (p2 - p1).cross(d2) / d1.cross(d2);
            const cv::Point2f stCorner = p1 + t * d1;
            EXPECT_LE(cv::norm(stCorner - stExpected[k]), 2.0)
                << "marker " << m << " corner " << k << " at " << stCorner << ", expected "
                << stExpected[k];
        }
    }
}

// Recomposing reuses the buffer: an image handed out earlier shows the latest composition,
// and two compositions without a change in between are identical.
TEST_F(RigBirdViewTest, RecompositionReusesTheBuffer) {
    cv::Mat mFirst;
    SV_RECT_S stFirst{};
    ASSERT_EQ(m_core->makeBirdView(m_images, &mFirst, &stFirst), 0);
    const cv::Mat mCopy = mFirst.clone();
    cv::Mat mSecond;
    SV_RECT_S stSecond{};
    ASSERT_EQ(m_core->makeBirdView(m_images, &mSecond, &stSecond), 0);
    EXPECT_EQ(mSecond.data, mFirst.data);
    EXPECT_EQ(cv::norm(mSecond, mCopy, cv::NORM_INF), 0.0);
    EXPECT_EQ(stSecond.s32X, stFirst.s32X);
    EXPECT_EQ(stSecond.s32Width, stFirst.s32Width);
    EXPECT_EQ(stSecond.s32Height, stFirst.s32Height);

    // Without the back camera's image its band and both back corners go black in the same
    // buffer; the front is untouched.
    cv::Mat images[6];
    std::copy(m_images, m_images + 6, images);
    images[SV_ENUM_CAMERA_BACK] = cv::Mat();
    cv::Mat mThird;
    ASSERT_EQ(m_core->makeBirdView(images, &mThird, &stSecond), 0);
    EXPECT_EQ(mThird.data, mFirst.data);
    const int s32Bottom = stSecond.s32Y + stSecond.s32Height;
    EXPECT_TRUE(Black(mFirst, 480, 1079));  // back band
    EXPECT_TRUE(Black(mFirst, 5, s32Bottom + 5));  // back-left corner, just below the vehicle
    EXPECT_TRUE(Black(mFirst, 954, s32Bottom + 5));  // back-right corner
    EXPECT_FALSE(Black(mFirst, 5, s32Bottom - 5));  // second left camera beside the vehicle
    const cv::Rect stTop(0, 0, 960, stSecond.s32Y);
    EXPECT_EQ(cv::norm(mThird(stTop), mCopy(stTop), cv::NORM_INF), 0.0);
}

// An image of another type than 8-bit RGB cannot be indexed as one: its regions stay black.
TEST_F(RigBirdViewTest, ImageOfAnotherTypeIsLeftOut) {
    cv::Mat images[6];
    std::copy(m_images, m_images + 6, images);
    cv::cvtColor(m_images[SV_ENUM_CAMERA_FRONT], images[SV_ENUM_CAMERA_FRONT], cv::COLOR_RGB2GRAY);
    cv::Mat mOut;
    SV_RECT_S stRect{};
    ASSERT_EQ(m_core->makeBirdView(images, &mOut, &stRect), 0);
    EXPECT_TRUE(Black(mOut, 480, 0));
    EXPECT_FALSE(Black(mOut, 480, 1079));
}

}  // namespace
