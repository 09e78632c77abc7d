// Rear driving aids: the static guide lines in the back camera's image and the reversing
// wheel tracks in bird's-eye pixels.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "lut.h"
#include "lut_testrig.h"
#include "svmparam.h"

namespace {

using luttest::MakeCamera;

// The ground points a guide-line build prints: two matrices of 21 points, each printed as
// "[x, y, z;" ... " x, y, z]".
std::vector<std::vector<cv::Point3f>> PrintedLists(const std::string& s8Out) {
    std::vector<std::vector<cv::Point3f>> stLists;
    size_t open = s8Out.find('[');
    while (open != std::string::npos) {
        const size_t close = s8Out.find(']', open);
        if (close == std::string::npos) {
            break;
        }
        std::string s8Body = s8Out.substr(open + 1, close - open - 1);
        std::replace(s8Body.begin(), s8Body.end(), ',', ' ');
        std::replace(s8Body.begin(), s8Body.end(), ';', ' ');
        std::istringstream stIn(s8Body);
        std::vector<cv::Point3f> stList;
        f32 x = 0.0f;
        f32 y = 0.0f;
        f32 z = 0.0f;
        while (stIn >> x >> y >> z) {
            stList.emplace_back(x, y, z);
        }
        stLists.push_back(stList);
        open = s8Out.find('[', close);
    }
    return stLists;
}

class GuideLinesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_f64Saved = g_f64DistortCoef;
        g_f64DistortCoef = -0.01;
        m_stSet.InnerSV_InitDefault();
    }
    void TearDown() override { g_f64DistortCoef = m_f64Saved; }

    // Vehicle {width, front part, rear part}; the back camera on the back edge, looking back
    // and down (its turned frame: +y backwards, +x to the vehicle's left).
    void Vehicle(s32 width, s32 front, s32 rear) {
        m_stSet.InnerSV_SetVehicleSize(width, front, width, rear);
        const f64 f64M = std::max(width, front + rear);
        m_stSet.InnerSV_SetCameraParam(
            SV_ENUM_CAMERA_BACK, MakeCamera(0.0, (front + rear) / f64M, 0.3, 0.9, 300.0, 1920, 1080));
    }

    void Build() {
        ::testing::internal::CaptureStdout();
        ISV_BuildStaticGuideLines(&m_stSet, &m_stOut);
        m_stPrinted = PrintedLists(::testing::internal::GetCapturedStdout());
    }

    // Where the back camera sees turned-frame ground point (x, y), rounded as the lines are;
    // false when outside its image.
    bool Seen(f32 x, f32 y, cv::Point* pstPix) const {
        const SV_CAMERA_PARAM_S stCam = m_stSet.InnerSV_GetCameraParam(SV_ENUM_CAMERA_BACK);
        std::vector<cv::Point3f> stIn{{x, y, 0.0f}};
        std::vector<cv::Point2f> stImg;
        cv::fisheye::projectPoints(stIn, stImg, cv::Vec3d(stCam.f64Rotate),
                                   cv::Vec3d(stCam.f64Translate), cv::Matx33d(stCam.f64K),
                                   cv::Vec4d(g_f64DistortCoef, 0, 0, 0), 0.0);
        const f64 u = stImg[0].x + 0.5;
        const f64 v = stImg[0].y + 0.5;
        if (!(u > -1.0 && u < stCam.s32ImageSize[0] && v > -1.0 && v < stCam.s32ImageSize[1])) {
            return false;
        }
        *pstPix = cv::Point(static_cast<int>(u), static_cast<int>(v));
        return true;
    }

    // Each line holds exactly the printed points the camera sees, in order, with levels 0
    // (points 0..4), 1 (5..10), 2 (11..20).
    void ExpectLinesAreThePrintedPointsSeen() const {
        ASSERT_EQ(m_stPrinted.size(), 2u);
        const std::vector<SV_LINE_POINT_S>* apLine[2] = {&m_stOut.stLeftLine, &m_stOut.stRightLine};
        for (int l = 0; l < 2; l++) {
            ASSERT_EQ(m_stPrinted[l].size(), 21u);
            std::vector<SV_LINE_POINT_S> stExpected;
            for (int k = 0; k < 21; k++) {
                cv::Point stPix;
                if (Seen(m_stPrinted[l][k].x, m_stPrinted[l][k].y, &stPix)) {
                    stExpected.push_back({stPix.x, stPix.y, k <= 4 ? 0 : (k <= 10 ? 1 : 2)});
                }
            }
            ASSERT_EQ(apLine[l]->size(), stExpected.size()) << "line " << l;
            for (size_t i = 0; i < stExpected.size(); i++) {
                EXPECT_NEAR((*apLine[l])[i].s32X, stExpected[i].s32X, 1) << "line " << l << " " << i;
                EXPECT_NEAR((*apLine[l])[i].s32Y, stExpected[i].s32Y, 1) << "line " << l << " " << i;
                EXPECT_EQ((*apLine[l])[i].s32Level, stExpected[i].s32Level) << "line " << l << " " << i;
            }
        }
    }

    f64 m_f64Saved = 0.0;
    InnerSV_SvmParamClass m_stSet;
    SV_GUIDE_LINES_S m_stOut;
    std::vector<std::vector<cv::Point3f>> m_stPrinted;
};

// A vehicle 280 wide and 660 long (330 + 330): n = 2/660, half width 0.4242, the lines start
// at y = 1.0 (the back edge) and step 0.0606 = (400 / 330) * 0.05, so the last point lies 400
// vehicle units further back, at 2.2121.
TEST_F(GuideLinesTest, LinesOfAVehicle280By660) {
    Vehicle(280, 330, 330);
    Build();
    ASSERT_EQ(m_stPrinted.size(), 2u);
    for (int l = 0; l < 2; l++) {
        ASSERT_EQ(m_stPrinted[l].size(), 21u);
        for (int k = 0; k < 21; k++) {
            EXPECT_NEAR(m_stPrinted[l][k].x, l == 0 ? 0.4242424f : -0.4242424f, 1e-5);
            EXPECT_NEAR(m_stPrinted[l][k].y, 1.0 + k * 0.0606061, 1e-5);
            EXPECT_EQ(m_stPrinted[l][k].z, 0.0f);
        }
    }
    EXPECT_NEAR(m_stPrinted[0][20].y - m_stPrinted[0][0].y, 400.0 * 2.0 / 660.0, 1e-5);
    EXPECT_EQ(m_stOut.stLeftLine.size(), 21u);
    EXPECT_EQ(m_stOut.stRightLine.size(), 21u);
    ExpectLinesAreThePrintedPointsSeen();
    // The left line (+x of the back camera's frame) lies right of the image centre.
    EXPECT_GT(m_stOut.stLeftLine[0].s32X, 960);
    EXPECT_LT(m_stOut.stRightLine[0].s32X, 960);
}

// The back camera's pose is expressed in the frame normalised by the total length, so the
// lines are laid out in it: with the default 660 + 660 vehicle the first left point is the
// vehicle's back-left corner (-0.2121, -1 in the vehicle frame), not a point twice as far out.
TEST_F(GuideLinesTest, LinesStartAtTheBackCornersOfTheWholeVehicle) {
    Vehicle(280, 660, 660);
    Build();
    ASSERT_EQ(m_stPrinted.size(), 2u);
    EXPECT_NEAR(m_stPrinted[0][0].x, 140.0 / 660.0, 1e-6);
    EXPECT_NEAR(m_stPrinted[0][0].y, 1.0, 1e-6);
    EXPECT_NEAR(m_stPrinted[0][20].y - m_stPrinted[0][0].y, 400.0 * 2.0 / 1320.0, 1e-5);
    // The corner as the look-up tables place it: nW = 280 * 2 / 1320 at y = -nL / 2.
    cv::Point stCorner;
    ASSERT_TRUE(Seen(0.5f * 280.0f * 2.0f / 1320.0f, 1.0f, &stCorner));
    ASSERT_FALSE(m_stOut.stLeftLine.empty());
    EXPECT_NEAR(m_stOut.stLeftLine[0].s32X, stCorner.x, 1);
    EXPECT_NEAR(m_stOut.stLeftLine[0].s32Y, stCorner.y, 1);
    ExpectLinesAreThePrintedPointsSeen();
}

// Shorter than 100: a reach of 40.
TEST_F(GuideLinesTest, ShortVehicleReachesForty) {
    Vehicle(40, 45, 45);
    Build();
    ASSERT_EQ(m_stPrinted.size(), 2u);
    EXPECT_NEAR(m_stPrinted[0][20].y - m_stPrinted[0][0].y, 40.0 * 2.0 / 90.0, 1e-5);
    ExpectLinesAreThePrintedPointsSeen();
}

// Points the camera does not see in its image are dropped; the rest keep their levels.
TEST_F(GuideLinesTest, PointsOutsideTheImageAreDropped) {
    Vehicle(280, 330, 330);
    SV_CAMERA_PARAM_S stBack = m_stSet.InnerSV_GetCameraParam(SV_ENUM_CAMERA_BACK);
    // The near points lie low in the image (rows 671 and 634 for the first two), the near
    // part of the left line (columns 1258 .. 1222 for points 0 .. 3) right of column 1209.
    stBack.s32ImageSize[1] = 600;
    stBack.s32ImageSize[0] = 1210;
    m_stSet.InnerSV_SetCameraParam(SV_ENUM_CAMERA_BACK, stBack);
    Build();
    EXPECT_EQ(m_stOut.stLeftLine.size(), 17u);
    EXPECT_EQ(m_stOut.stRightLine.size(), 19u);
    ASSERT_FALSE(m_stOut.stLeftLine.empty());
    EXPECT_EQ(m_stOut.stLeftLine[0].s32Level, 0);  // point 4
    EXPECT_EQ(m_stOut.stLeftLine[1].s32Level, 1);
    ExpectLinesAreThePrintedPointsSeen();
}

// A vehicle without width or length gives no lines (and no NaN pixels); old lines are cleared.
TEST_F(GuideLinesTest, NoVehicleNoLines) {
    for (const std::array<s32, 3>& stSize : {std::array<s32, 3>{0, 330, 330},
                                             std::array<s32, 3>{280, 0, 0},
                                             std::array<s32, 3>{-5, 330, 330}}) {
        m_stSet.InnerSV_SetVehicleSize(stSize[0], stSize[1], stSize[0], stSize[2]);
        m_stOut.stLeftLine.assign(3, SV_LINE_POINT_S{1, 2, 0});
        m_stOut.stRightLine.assign(3, SV_LINE_POINT_S{1, 2, 0});
        ISV_BuildStaticGuideLines(&m_stSet, &m_stOut);
        EXPECT_TRUE(m_stOut.stLeftLine.empty());
        EXPECT_TRUE(m_stOut.stRightLine.empty());
    }
}

TEST(GuideLinesDeathTest, UninitialisedSetAborts) {
    InnerSV_SvmParamClass stSet;
    SV_GUIDE_LINES_S stOut;
    // The message goes to standard output; send it where the death test looks.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            ISV_BuildStaticGuideLines(&stSet, &stOut);
        },
        ::testing::KilledBySignal(SIGABRT), "InnerSV_SvmParamClass Used Befor Init");
}

// Tracks on the default 960 x 1080 tables: vehicle 280 x 1320, wheel base 300, the tracks
// start 150 behind the rear axle and step back display distance / samples = 330 / 10 = 33.
class TrajectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_stSet.InnerSV_InitDefault();
        SV_LUT_INPUT_S stIn{&m_stSet, 960, 1080};
        ::testing::internal::CaptureStdout();
        ISV_BuildLuts(&stIn, &m_stLuts);
        ::testing::internal::GetCapturedStdout();
        for (s32 k = 0; k < 10; k++) {
            m_stLuts.stReserved.push_back(900 + 15 * k);
        }
    }

    // Bird's-eye column of a lateral track position (vehicle units).
    f64 Column(f64 value) const {
        return (value * 2.0 / 1320.0 - m_stLuts.f32MinX) * m_stLuts.f32PixPerUnitX;
    }

    void Run(f32 angle) { ISV_BuildTrajectoryLines(&m_stSet, &m_stLuts, &angle, &m_stOut); }

    InnerSV_SvmParamClass m_stSet;
    SV_BIRDVIEW_LUT_S m_stLuts;
    SV_GUIDE_LINES_S m_stOut;
};

// Angles within 1e-5 of 0 drive straight: the tracks run along the vehicle's sides (-w, +w),
// one point per sample row.
TEST_F(TrajectoryTest, StraightTracksAlongTheSides) {
    for (f32 angle : {0.0f, 0.000005f, -0.000005f}) {
        Run(angle);
        ASSERT_EQ(m_stOut.stLeftLine.size(), 10u) << angle;
        ASSERT_EQ(m_stOut.stRightLine.size(), 10u) << angle;
        for (s32 k = 0; k < 10; k++) {
            EXPECT_EQ(m_stOut.stLeftLine[k].s32X, static_cast<s32>(Column(-140.0))) << angle;
            EXPECT_EQ(m_stOut.stRightLine[k].s32X, static_cast<s32>(Column(140.0))) << angle;
            EXPECT_EQ(m_stOut.stLeftLine[k].s32Y, 900 + 15 * k);
            EXPECT_EQ(m_stOut.stRightLine[k].s32Y, 900 + 15 * k);
            EXPECT_EQ(m_stOut.stLeftLine[k].s32Level, 0);
        }
    }
    // The vehicle's sides are the edges of its rectangle.
    EXPECT_NEAR(m_stOut.stLeftLine[0].s32X, m_stLuts.stVehiclePixSize.s32X, 1);
    EXPECT_NEAR(m_stOut.stRightLine[0].s32X,
                m_stLuts.stVehiclePixSize.s32X + m_stLuts.stVehiclePixSize.s32Width, 1);
}

// Turning about a centre on the rear axle line at R = 300 / tan|angle|: a point d behind the
// axle on the circle of radius rho lies sqrt(rho^2 - d^2) - R from the centre's line. A
// positive angle bends both tracks towards +x (the outer one is the left track); a negative
// angle mirrors them.
TEST_F(TrajectoryTest, TurningTracksFollowTheirCircles) {
    for (f32 angle : {0.3f, -0.3f}) {
        Run(angle);
        const f64 R = 300.0 / std::tan(0.3);
        ASSERT_EQ(m_stOut.stLeftLine.size(), 10u);
        ASSERT_EQ(m_stOut.stRightLine.size(), 10u);
        for (s32 k = 0; k < 10; k++) {
            const f64 d = 150.0 + 33.0 * k;
            const f64 outer = std::sqrt((R + 140) * (R + 140) - d * d) - R;
            const f64 inner = std::sqrt((R - 140) * (R - 140) - d * d) - R;
            const f64 left = angle > 0 ? -outer : inner;
            const f64 right = angle > 0 ? -inner : outer;
            EXPECT_NEAR(m_stOut.stLeftLine[k].s32X, Column(left), 1.0) << angle << " " << k;
            EXPECT_NEAR(m_stOut.stRightLine[k].s32X, Column(right), 1.0) << angle << " " << k;
            EXPECT_EQ(m_stOut.stLeftLine[k].s32Y, 900 + 15 * k);
        }
        const s32 s32Dir = angle > 0 ? 1 : -1;
        EXPECT_GT(s32Dir * (m_stOut.stLeftLine[9].s32X - m_stOut.stLeftLine[0].s32X), 0);
        EXPECT_GT(s32Dir * (m_stOut.stRightLine[9].s32X - m_stOut.stRightLine[0].s32X), 0);
    }
}

// A sharp turn (angle 1.2: R = 115.8) ends the tracks where the distance behind the axle
// passes the circle: the inner one (radius 24.2) at once, the outer one (255.8) after the
// samples at 150, 183, 216, 249.
TEST_F(TrajectoryTest, SharpTurnEndsTheTracksEarly) {
    Run(1.2f);
    EXPECT_EQ(m_stOut.stLeftLine.size(), 4u);
    EXPECT_TRUE(m_stOut.stRightLine.empty());
    Run(-1.2f);
    EXPECT_TRUE(m_stOut.stLeftLine.empty());
    ASSERT_EQ(m_stOut.stRightLine.size(), 4u);
    EXPECT_EQ(m_stOut.stRightLine[3].s32Y, 900 + 15 * 3);
}

// No sample rows (as the table builder leaves them), no vehicle size, or a null argument:
// empty tracks, whatever was there before.
TEST_F(TrajectoryTest, NothingToDrawGivesEmptyTracks) {
    SV_BIRDVIEW_LUT_S stNoRows = m_stLuts;
    stNoRows.stReserved.clear();
    SV_BIRDVIEW_LUT_S stNoWidth = m_stLuts;
    stNoWidth.s32VehicleWidth = 0;
    SV_BIRDVIEW_LUT_S stNoLength = m_stLuts;
    stNoLength.s32VehicleLength = -3;
    for (const SV_BIRDVIEW_LUT_S* pstLuts : {&stNoRows, &stNoWidth, &stNoLength}) {
        for (f32 angle : {0.0f, 0.3f, -0.3f}) {
            m_stOut.stLeftLine.assign(2, SV_LINE_POINT_S{1, 1, 0});
            m_stOut.stRightLine.assign(2, SV_LINE_POINT_S{1, 1, 0});
            ISV_BuildTrajectoryLines(&m_stSet, pstLuts, &angle, &m_stOut);
            EXPECT_TRUE(m_stOut.stLeftLine.empty());
            EXPECT_TRUE(m_stOut.stRightLine.empty());
        }
    }
    m_stOut.stLeftLine.assign(2, SV_LINE_POINT_S{1, 1, 0});
    ISV_BuildTrajectoryLines(&m_stSet, &m_stLuts, nullptr, &m_stOut);
    EXPECT_TRUE(m_stOut.stLeftLine.empty());
}

}  // namespace
