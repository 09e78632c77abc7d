// Calibration result as a parameter set: camera records, vehicle size, display distances,
// seam angles, and the results that cannot become a set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>

#include "svmcaliresult.h"

namespace {

// The values change with c, so a record stored under the wrong camera fails the checks; the first
// array ends up as the rotation and the second as the translation (the full-rig test reads
// rotation[2] = 2 + c and translation[1] = 1 + c).
SV_CAMERA_EXTRINSIC_S Pose(s32 c) {
    return SV_CAMERA_EXTRINSIC_S{{0.1 * c, -0.2, 2.0 + c}, {0.3, 1.0 + c, -0.5 * c}};
}

// The fields run fx, fy, cx, cy, then image width and height; fx = 480 + c and cy = 530 - c give
// every camera its own camera matrix.
SV_CAMERA_INTRINSIC_S Intrinsic(s32 c) {
    return SV_CAMERA_INTRINSIC_S{480.0 + c, 481.0 + c, 950.0 + c, 530.0 - c, 1920, 1080};
}

// A result with poses and intrinsics of the given cameras, extents {180, 225, 180, 225} and
// the tool's 960 x 1080 bird's-eye image.
void Fill(InnerSV_SvmCaliResultClass* r, std::initializer_list<s32> cameras) {
    // Only the listed cameras get map entries, so a test can leave a camera out simply by not
    // naming it.
    for (s32 c : cameras) {
        r->extrinsicMap[c] = Pose(c);
        r->intrinsicMap[c] = Intrinsic(c);
    }
    const f64 aExtent[4] = {180.0, 225.0, 180.0, 225.0};
    // The extent order is width, length, width, rear length: entries 0 and 1 become s32VehicleSize
    // and entries 2 and 3 become s32VehicleSizeT, as the rounding test shows.
    std::copy(aExtent, aExtent + 4, r->f64VehicleExtent);
    r->s32BirdViewWidth = 960;
    r->s32BirdViewHeight = 1080;
}

// The tests assign the global distortion coefficient, so the fixture restores it; otherwise every
// later test would see the last value set.
class CaliResultTest : public ::testing::Test {
protected:
    void SetUp() override { m_f64Saved = g_f64DistortCoef; }
    void TearDown() override { g_f64DistortCoef = m_f64Saved; }
    f64 m_f64Saved = 0.0;
};

TEST_F(CaliResultTest, CameraRecordFromPoseAndIntrinsics) {
    g_f64DistortCoef = -0.0083;
    SV_CAMERA_PARAM_S stOut;
    // Every byte is 0x7f, so any field the builder leaves unwritten keeps a nonzero pattern and
    // fails its check.
    std::memset(&stOut, 0x7f, sizeof(stOut));  // every old value must go
    const SV_CAMERA_EXTRINSIC_S stPose = Pose(3);
    const SV_CAMERA_INTRINSIC_S stIntr{470.5, 471.5, 955.25, 533.75, 1920, 1080};
    InnerSV_BuildCameraParam(&stPose, &stIntr, &stOut);
    // The matrix is row-major: fx, 0, cx / 0, fy, cy / 0, 0, 1, so 470.5 and 471.5 sit at indexes
    // 0 and 4, and 955.25 and 533.75 at indexes 2 and 5.
    const f64 aK[9] = {470.5, 0, 955.25, 0, 471.5, 533.75, 0, 0, 1};
    for (s32 i = 0; i < 9; i++) {
        EXPECT_EQ(stOut.f64K[i], aK[i]) << i;
    }
    // Only the first distortion term comes from the global; the other three must be zero.
    EXPECT_EQ(stOut.f64Distortion[0], -0.0083);
    for (s32 i = 1; i < 4; i++) {
        EXPECT_EQ(stOut.f64Distortion[i], 0.0);
    }
    for (s32 i = 0; i < 3; i++) {
        EXPECT_EQ(stOut.f64Rotate[i], stPose.f64Rotate[i]);
        EXPECT_EQ(stOut.f64Translate[i], stPose.f64Translate[i]);
    }
    EXPECT_EQ(stOut.s32ImageSize[0], 1920);
    EXPECT_EQ(stOut.s32ImageSize[1], 1080);
}

// All six cameras: records for every camera, the rounded vehicle size, D = 99 all round for
// the 960 x 1080 image and a vehicle of {180, 225} (C = 112: trunc(|trunc(a * 1304 - 960)| / 2)),
// seam angles 0.52, everything else at its default.
TEST_F(CaliResultTest, FullRigBecomesAParameterSet) {
    g_f64DistortCoef = 0.0125;
    InnerSV_SvmCaliResultClass stResult;
    Fill(&stResult, {0, 1, 2, 3, 4, 5});
    // ASSERT stops the test here, so the field checks never read a result that failed.
    ASSERT_EQ(stResult.InnerSV_s32ReadFromCaliResult(), SV_SUCCESS);
    ASSERT_TRUE(stResult.bInitialized);
    for (s32 c = 0; c < SV_CAMERA_COUNT; c++) {
        const SV_CAMERA_PARAM_S stCam = stResult.InnerSV_GetCameraParam(c);
        EXPECT_EQ(stCam.f64K[0], 480.0 + c);
        EXPECT_EQ(stCam.f64K[5], 530.0 - c);
        EXPECT_EQ(stCam.f64Translate[1], 1.0 + c);
        EXPECT_EQ(stCam.f64Rotate[2], 2.0 + c);
        EXPECT_EQ(stCam.f64Distortion[0], 0.0125);
    }
    // Whole-number extents pass through rounding unchanged: 180 and 225 in both size pairs.
    EXPECT_EQ(stResult.s32VehicleSize[0], 180);
    EXPECT_EQ(stResult.s32VehicleSize[1], 225);
    EXPECT_EQ(stResult.s32VehicleSizeT[0], 180);
    EXPECT_EQ(stResult.s32VehicleSizeT[1], 225);
    for (s32 i = 0; i < 4; i++) {
        // All four sides get the same distance because both the front and the back cameras are
        // present.
        EXPECT_EQ(stResult.s32DisplayDistence[i], 99) << i;
        EXPECT_FLOAT_EQ(stResult.f32OverlayAngle[i], 0.52f) << i;
    }
    // Defaults of what a calibration does not set.
    EXPECT_EQ(stResult.s32WheelBase, 300);
    // The calibration sets neither the wheel base nor the rear offset, so these are the class
    // defaults.
    EXPECT_EQ(stResult.s32RearWheelOffset, 150);
    EXPECT_FLOAT_EQ(stResult.stOutTrigle[2].f32Py, 0.75f);
}

// Cameras 0, 1, 2 without the back camera: C = 112, D = trunc(|trunc(a * 1192 - 960)| / 2) = 49
// on the left, right and front, 0 at the back; camera 3 keeps the built-in record.
TEST_F(CaliResultTest, WithoutTheBackCameraTheBackShowsNothing) {
    InnerSV_SvmCaliResultClass stResult;
    Fill(&stResult, {0, 1, 2});
    ASSERT_EQ(stResult.InnerSV_s32ReadFromCaliResult(), SV_SUCCESS);
    EXPECT_EQ(stResult.s32DisplayDistence[0], 49);
    EXPECT_EQ(stResult.s32DisplayDistence[1], 49);
    EXPECT_EQ(stResult.s32DisplayDistence[2], 49);
    EXPECT_EQ(stResult.s32DisplayDistence[3], 0);
    const SV_CAMERA_PARAM_S stBack = stResult.InnerSV_GetCameraParam(SV_ENUM_CAMERA_BACK);
    // The missing camera is not zeroed; it holds the built-in K and row 3 of the built-in
    // rotations.
    EXPECT_EQ(stBack.f64K[0], stResult.f64DefaultK[0]);
    EXPECT_EQ(stBack.f64Rotate[0], stResult.f64DefaultRotate[3][0]);
}

// Only the back camera of the two: front 0.
TEST_F(CaliResultTest, WithoutTheFrontCameraTheFrontShowsNothing) {
    InnerSV_SvmCaliResultClass stResult;
    Fill(&stResult, {0, 1, 3});
    ASSERT_EQ(stResult.InnerSV_s32ReadFromCaliResult(), SV_SUCCESS);
    // Display distance index 2 is the front and index 3 the back.
    EXPECT_EQ(stResult.s32DisplayDistence[2], 0);
    EXPECT_EQ(stResult.s32DisplayDistence[3], 49);
}

// trunc(x + 0.5): 2.5 gives 3, 2.49 gives 2.
TEST_F(CaliResultTest, ExtentsAreRoundedHalfUp) {
    InnerSV_SvmCaliResultClass stResult;
    Fill(&stResult, {0, 1, 2, 3});
    // The half-up rule gives 250.5 -> 251 and 599.4999 -> 599.
    const f64 aExtent[4] = {2.5, 2.49, 250.5, 599.4999};
    std::copy(aExtent, aExtent + 4, stResult.f64VehicleExtent);
    ASSERT_EQ(stResult.InnerSV_s32ReadFromCaliResult(), SV_SUCCESS);
    EXPECT_EQ(stResult.s32VehicleSize[0], 3);
    EXPECT_EQ(stResult.s32VehicleSize[1], 2);
    EXPECT_EQ(stResult.s32VehicleSizeT[0], 251);
    EXPECT_EQ(stResult.s32VehicleSizeT[1], 599);
}

// Poses and intrinsics are separate lists, so a case can give the two maps different counts or
// different keys.
struct FailureCase {
    const char* name;
    std::initializer_list<s32> poses;
    std::initializer_list<s32> intrinsics;
    f64 extent[4];
    s32 birdW, birdH;
};

// Deriving from CaliResultTest keeps the distortion-coefficient restore for every parameter row.
class CaliResultFailureTest : public CaliResultTest,
                              public ::testing::WithParamInterface<FailureCase> {};

// A result that cannot become a set leaves it uninitialised and untouched.
TEST_P(CaliResultFailureTest, FailsAndLeavesTheSetUninitialised) {
    const FailureCase& stCase = GetParam();
    InnerSV_SvmCaliResultClass stResult;
    for (s32 c : stCase.poses) {
        stResult.extrinsicMap[c] = Pose(c);
    }
    for (s32 c : stCase.intrinsics) {
        stResult.intrinsicMap[c] = Intrinsic(c);
    }
    std::copy(stCase.extent, stCase.extent + 4, stResult.f64VehicleExtent);
    stResult.s32BirdViewWidth = stCase.birdW;
    stResult.s32BirdViewHeight = stCase.birdH;
    EXPECT_EQ(stResult.InnerSV_s32ReadFromCaliResult(), SV_FAILURE);
    EXPECT_FALSE(stResult.bInitialized);
    // A failed read must not write the sizes; -1 is what the result holds before any successful
    // read.
    EXPECT_EQ(stResult.s32VehicleSize[0], -1);
    EXPECT_EQ(stResult.s32VehicleSizeT[1], -1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaliResultFailureTest,
    ::testing::Values(
        FailureCase{"NoFrontNorBack", {0, 1}, {0, 1}, {180, 225, 180, 225}, 960, 1080},
        FailureCase{"DifferentCounts", {0, 1, 2}, {0, 1, 2, 3}, {180, 225, 180, 225}, 960, 1080},
        FailureCase{"SameCountOtherKeys", {0, 1, 2}, {0, 1, 3}, {180, 225, 180, 225}, 960, 1080},
        FailureCase{"NotACamera", {0, 1, 2, 6}, {0, 1, 2, 6}, {180, 225, 180, 225}, 960, 1080},
        FailureCase{"WidthRoundsToZero", {0, 1, 2}, {0, 1, 2}, {0.49, 225, 180, 225}, 960, 1080},
        FailureCase{"NegativeRearLength", {0, 1, 2}, {0, 1, 2}, {180, 225, 180, -3}, 960, 1080},
        FailureCase{"NotFinite", {0, 1, 2}, {0, 1, 2}, {180, std::numeric_limits<f64>::infinity(), 180, 225}, 960, 1080},
        FailureCase{"NoBirdViewHeight", {0, 1, 2}, {0, 1, 2}, {180, 225, 180, 225}, 960, 0}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
