// The parameter set: construction, built-in defaults, checked accessors (including the fatal
// checks), pattern blocks and the default virtual views.
#include "svmparam.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "svmparam_testutil.h"

namespace {

// A constructed set is not yet initialised, but every field already holds a set value: six
// cameras, -1 in both size pairs, pattern kind 2 with no block on each camera, and zeroed camera
// tables. Later tests rely on this to tell a value that was read from one that was left over.
TEST(SvmParamSet, FreshSetIsUninitialisedWithDefinedValues) {
    InnerSV_SvmParamClass set;
    EXPECT_FALSE(set.bInitialized);
    EXPECT_EQ(set.s32CamNumber, 6);
    EXPECT_EQ(set.s32VehicleSize[0], -1);
    EXPECT_EQ(set.s32VehicleSize[1], -1);
    EXPECT_EQ(set.s32VehicleSizeT[0], -1);
    EXPECT_EQ(set.s32VehicleSizeT[1], -1);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(set.s32CaiMethod[i], 2);
        EXPECT_EQ(set.pstCaliPatern[i], nullptr);
        EXPECT_EQ(set.stCameraParam[i].f64K[0], 0.0);
        EXPECT_EQ(set.stCameraParam[i].s32ImageSize[1], 0);
    }
    // Values a read may keep start at zero rather than indeterminate.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(set.f32OverlayAngle[i], 0.0f);
        EXPECT_EQ(set.s32DisplayDistence[i], 0);
        EXPECT_EQ(set.stVirtualView[i].f32PositionZ, 0.0f);
        EXPECT_EQ(set.stOutTrigle[i].s32Lenth, 0);
    }
    EXPECT_EQ(set.pReadFileStorage, nullptr);
    EXPECT_EQ(set.pWriteFileStorage, nullptr);
    // The node-name table is probed at its first entry and at entries 12 and 22, so a shifted or
    // reordered table changes at least one of these strings.
    EXPECT_STREQ(set.ps8NodeName[0], "K");
    EXPECT_STREQ(set.ps8NodeName[12], "ImagePoints");
    EXPECT_STREQ(set.ps8NodeName[22], "VirtualViewCameraRotateAngle");
}

// InitDefault is what sets bInitialized; every checked accessor used below depends on it, and the
// death cases further down show those accessors end the program without it.
TEST(SvmParamSet, InitDefaultLoadsTheBuiltInTables) {
    InnerSV_SvmParamClass set;
    set.InnerSV_InitDefault();
    ASSERT_TRUE(set.bInitialized);

    // GetVehicleSize does not hand back s32VehicleSize unchanged. Its second value adds the second
    // entry of s32VehicleSizeT, so the default file's VehicleSize of 280 660 comes back here with
    // a length of 1320.
    s32 size[2] = {0, 0};
    set.InnerSV_GetVehicleSize(size);
    EXPECT_EQ(size[0], 280);
    EXPECT_EQ(size[1], 1320);

    // One intrinsic matrix is shared by all six cameras. EXPECT_EQ on doubles means the built-in
    // table must hold these literals bit for bit.
    const double k[9] = {504.958992, 0, 991.2572498892991, 0, 479.5669576746, 549.7217371188,
                         0, 0, 1};
    for (s32 cam = 0; cam < 6; ++cam) {
        const SV_CAMERA_PARAM_S param = set.InnerSV_GetCameraParam(cam);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(param.f64K[i], k[i]) << "camera " << cam;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(param.f64Distortion[i], 0.0);
        EXPECT_EQ(param.s32ImageSize[0], 1920);
        EXPECT_EQ(param.s32ImageSize[1], 1080);
    }
    // Cameras 4 and 5 repeat the poses of cameras 0 and 1.
    for (s32 cam = 4; cam < 6; ++cam) {
        const SV_CAMERA_PARAM_S extra = set.InnerSV_GetCameraParam(cam);
        const SV_CAMERA_PARAM_S base = set.InnerSV_GetCameraParam(cam - 4);
        EXPECT_EQ(0, std::memcmp(extra.f64Rotate, base.f64Rotate, sizeof(base.f64Rotate)));
        EXPECT_EQ(0, std::memcmp(extra.f64Translate, base.f64Translate, sizeof(base.f64Translate)));
    }
    // Two single pose values pin cameras 3 and 2, which the repetition check above does not cover.
    EXPECT_EQ(set.InnerSV_GetCameraParam(3).f64Rotate[2], -2.8571070380253665);
    EXPECT_EQ(set.InnerSV_GetCameraParam(2).f64Translate[1], 1.1181995368952447);

    // The four out-triangles differ only in Py: the first two sit at 0.25 and the last two at
    // 0.75.
    const float py[4] = {0.25f, 0.25f, 0.75f, 0.75f};
    for (s32 i = 0; i < 4; ++i) {
        EXPECT_EQ(set.InnerSV_GetOverlayAngle(i), 0.87f);
        EXPECT_EQ(set.stOutTrigle[i].f32Py, py[i]);
        EXPECT_EQ(set.stOutTrigle[i].s32Lenth, 150);
        EXPECT_EQ(set.stOutTrigle[i].s32Width, 33);
        EXPECT_EQ(set.stOutTrigle[i].s32Visable, 1);
        EXPECT_EQ(set.stVirtualView[i].f32RotateAngleY, 0.0f);
    }
    EXPECT_EQ(set.s32WheelBase, 300);
    EXPECT_EQ(set.s32RearWheelOffset, 150);
    EXPECT_EQ(set.s32BackwardRgnOffset, 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(set.s32CaiMethod[i], 2);
}

// The getter logs its index and result on one INFO line. The LogCapture must exist before the
// call, or the line is not caught.
TEST(SvmParamSet, DisplayDistanceIsLoggedAsOneLine) {
    InnerSV_SvmParamClass set;
    set.InnerSV_InitDefault();
    svtest::LogCapture log;
    EXPECT_EQ(set.InnerSV_GetDisplayDistance(2), 330);
    EXPECT_TRUE(log.Has(google::GLOG_INFO, "s32DisplayDistence[2]:330")) << log.Dump(google::GLOG_INFO);
}

// Each setter overwrites only the slot it names, so camera 5's edit leaves camera 4 at the default
// focal value.
TEST(SvmParamSet, SettersReplaceTheirMembers) {
    InnerSV_SvmParamClass set;
    set.InnerSV_InitDefault();
    SV_CAMERA_PARAM_S param = set.InnerSV_GetCameraParam(5);
    param.f64K[0] = 777.0;
    param.s32ImageSize[0] = 1280;
    set.InnerSV_SetCameraParam(5, param);
    EXPECT_EQ(set.stCameraParam[5].f64K[0], 777.0);
    EXPECT_EQ(set.stCameraParam[5].s32ImageSize[0], 1280);
    EXPECT_EQ(set.stCameraParam[4].f64K[0], 504.958992);

    const f32 angles[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    const s32 distances[4] = {11, 12, 13, 14};
    // SetDisplayRegion takes both four-entry arrays in one call: angles go to f32OverlayAngle and
    // distances to s32DisplayDistence.
    set.InnerSV_SetDisplayRegion(angles, distances);
    EXPECT_EQ(set.InnerSV_GetOverlayAngle(3), 0.4f);
    EXPECT_EQ(set.s32DisplayDistence[0], 11);

    SV_VIRTUAL_VIEW_PARAMS_S views[4];
    SV_Display3D_GetDefaultVirtualViews(views);
    set.InnerSV_SetVirtualViewParams(views);
    EXPECT_EQ(set.stVirtualView[3].f32PositionY, 1.0f);

    // The four arguments land as 200 and 400 in s32VehicleSize and as 190 and 120 in
    // s32VehicleSizeT. The getter then reports a length of 400 + 120 = 520.
    set.InnerSV_SetVehicleSize(200, 400, 190, 120);
    s32 size[2];
    set.InnerSV_GetVehicleSize(size);
    EXPECT_EQ(size[0], 200);
    EXPECT_EQ(size[1], 520);
    EXPECT_EQ(set.s32VehicleSizeT[0], 190);
}

// The array is first filled with 0x7f bytes, so any field the function leaves unwritten reads as a
// large nonzero float instead of an expected value. The function returns 1.
TEST(SvmParamSet, DefaultVirtualViews) {
    SV_VIRTUAL_VIEW_PARAMS_S views[4];
    std::memset(views, 0x7f, sizeof(views));
    EXPECT_EQ(SV_Display3D_GetDefaultVirtualViews(views), 1);
    // Columns are PositionX, PositionY, PositionZ, RotateAngleX and RotateAngleY. Only the third
    // view's Y rotation and the fourth view's Y and Z positions differ from the first view.
    const float expected[4][5] = {{0.0f, 0.1f, -3.0f, -1.57f, -0.75f},
                                  {0.0f, 0.1f, -3.0f, -1.57f, -0.75f},
                                  {0.0f, 0.1f, -3.0f, -1.57f, -0.85f},
                                  {0.0f, 1.0f, -2.7f, -1.57f, -0.75f}};
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(views[v].f32PositionX, expected[v][0]) << "view " << v;
        EXPECT_EQ(views[v].f32PositionY, expected[v][1]) << "view " << v;
        EXPECT_EQ(views[v].f32PositionZ, expected[v][2]) << "view " << v;
        EXPECT_EQ(views[v].f32RotateAngleX, expected[v][3]) << "view " << v;
        EXPECT_EQ(views[v].f32RotateAngleY, expected[v][4]) << "view " << v;
    }
}

// ---------------------------------------------------------------------------------------
// Pattern blocks

class SvmParamPatern : public ::testing::Test {
protected:
    // Every pattern test starts from an initialised set, because the pattern accessors check
    // bInitialized.
    void SetUp() override { set.InnerSV_InitDefault(); }

    // Kind 0 selects the chessboard block. The aggregate fills its fields in declaration order,
    // and only the position differs between calls.
    s32 SetChess(s32 cam, s32 position) {
        SV_CALI_UCHESSBOARD_PATERN_S chess = {position, {10, 20}, {30, 40}, 5};
        const s32 kind = 0;
        return set.InnerSV_s32SetCaliPatern(&kind, &cam, &chess);
    }
    // Kind 1 selects the U8 block. Point i is (first + i, -first - i), so with first = 2.5 point 7
    // is (9.5, -9.5).
    s32 SetU8(s32 cam, float first) {
        SV_CALI_U8P_PATERN_S u8 = {};
        u8.s32PatternSize = 8;
        for (int i = 0; i < 8; ++i) {
            u8.stf32ImagePoints[i][0] = first + i;
            u8.stf32ImagePoints[i][1] = -first - i;
        }
        const s32 kind = 1;
        return set.InnerSV_s32SetCaliPatern(&kind, &cam, &u8);
    }

    InnerSV_SvmParamClass set;
};

// A second chessboard on the same camera is written into the block already attached, so its
// address stays the same. Switching the camera to U8 gives it a different block and kind 1.
TEST_F(SvmParamPatern, ChessboardTwiceReusesTheBlockAndU8ReplacesIt) {
    ASSERT_EQ(SetChess(1, 3), 0);
    void* const first = set.pstCaliPatern[1];
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(SetChess(1, 4), 0);
    EXPECT_EQ(set.pstCaliPatern[1], first);
    EXPECT_EQ(static_cast<SV_CALI_UCHESSBOARD_PATERN_S*>(first)->s32Position, 4);
    EXPECT_EQ(set.s32CaiMethod[1], 0);

    ASSERT_EQ(SetU8(1, 2.5f), 0);
    EXPECT_NE(set.pstCaliPatern[1], first);
    EXPECT_EQ(set.s32CaiMethod[1], 1);
    EXPECT_EQ(static_cast<SV_CALI_U8P_PATERN_S*>(set.pstCaliPatern[1])->stf32ImagePoints[7][1],
              -9.5f);
}

// The getter returns a fresh copy rather than the attached block. The caller owns that copy and
// releases it with std::free.
TEST_F(SvmParamPatern, GetHandsOutAnOwnCopy) {
    ASSERT_EQ(SetU8(3, 1.0f), 0);
    const s32 cam = 3;
    void* block = nullptr;
    s32 kind = -9;
    ASSERT_EQ(set.InnerSV_s32GetCaliPatern(&cam, &block, &kind), 0);
    EXPECT_EQ(kind, 1);
    ASSERT_NE(block, nullptr);
    EXPECT_NE(block, set.pstCaliPatern[3]);
    EXPECT_EQ(0, std::memcmp(block, set.pstCaliPatern[3], sizeof(SV_CALI_U8P_PATERN_S)));
    std::free(block);
}

// Kind 2 changes only s32CaiMethod; the chessboard block stays attached. On get, kind 2 hands out
// no block and leaves the caller's pointer as it was, which the sentinel address shows.
TEST_F(SvmParamPatern, KindNoneKeepsTheBlockAndHandsOutNothing) {
    ASSERT_EQ(SetChess(0, 1), 0);
    void* const attached = set.pstCaliPatern[0];
    const s32 cam = 0;
    const s32 none = 2;
    ASSERT_EQ(set.InnerSV_s32SetCaliPatern(&none, &cam, nullptr), 0);
    EXPECT_EQ(set.s32CaiMethod[0], 2);
    EXPECT_EQ(set.pstCaliPatern[0], attached);  // released by the destructor

    int untouched = 0;
    void* block = &untouched;
    s32 kind = -1;
    ASSERT_EQ(set.InnerSV_s32GetCaliPatern(&cam, &block, &kind), 0);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(block, &untouched);
}

// ---------------------------------------------------------------------------------------
// Fatal checks. Each case runs in a child process that must die with its message.

struct DeathCase {
    const char* name;
    bool initialised;
    std::function<void(InnerSV_SvmParamClass&)> call;
    const char* message;
};

// EXPECT_DEATH reads these messages as regular expressions. These need no escaping, unlike the
// brackets in the pstCaliPatern row.
const char kUninit[] = "Check failed: SV_TRUE==bInitialized ";
const char kCamRange[] = "Check failed: s32Ch<=SV_ENUM_CAMERA_EXTEND2 ";
const char kPaternRange[] = "Check failed: s32Ch<=SV_ENUM_CAMERA_BACK ";
const char kUsedBeforeInit[] = "InnerSV_SvmParamClass Used Befor Init";

// These are zeroed arguments for the setter rows. Each such row expects a check to end the
// program, so the values are only passed along.
SV_CAMERA_PARAM_S g_stParam = {};
const f32 g_f32Angles[4] = {};
const s32 g_s32Distances[4] = {};
SV_VIRTUAL_VIEW_PARAMS_S g_stViews[4] = {};

// Camera 6 and the negative indices fail with the same upper-bound message. INT_MIN is spelled
// -2147483647 - 1 because 2147483648 does not fit in an int. The pattern accessors stop at
// SV_ENUM_CAMERA_BACK, so camera 4 is refused there. GetPaternKindWithoutBlock sets kind 0 on a
// camera with no block attached.
const DeathCase kDeathCases[] = {
    {"GetCameraParamUninitialised", false, [](InnerSV_SvmParamClass& s) { s.InnerSV_GetCameraParam(0); }, kUninit},
    {"SetCameraParamUninitialised", false, [](InnerSV_SvmParamClass& s) { s.InnerSV_SetCameraParam(0, g_stParam); }, kUninit},
    {"GetOverlayAngleUninitialised", false, [](InnerSV_SvmParamClass& s) { s.InnerSV_GetOverlayAngle(0); }, kUninit},
    {"GetDisplayDistanceUninitialised", false, [](InnerSV_SvmParamClass& s) { s.InnerSV_GetDisplayDistance(0); }, kUninit},
    {"SetDisplayRegionUninitialised", false, [](InnerSV_SvmParamClass& s) { s.InnerSV_SetDisplayRegion(g_f32Angles, g_s32Distances); }, kUninit},
    {"SetVirtualViewsUninitialised", false, [](InnerSV_SvmParamClass& s) { s.InnerSV_SetVirtualViewParams(g_stViews); }, kUninit},
    {"GetCameraParamIndex6", true, [](InnerSV_SvmParamClass& s) { s.InnerSV_GetCameraParam(6); }, kCamRange},
    {"GetCameraParamIndexNegative", true, [](InnerSV_SvmParamClass& s) { s.InnerSV_GetCameraParam(-1); }, kCamRange},
    {"SetCameraParamIndex6", true, [](InnerSV_SvmParamClass& s) { s.InnerSV_SetCameraParam(6, g_stParam); }, kCamRange},
    {"SetCameraParamIndexNegative", true, [](InnerSV_SvmParamClass& s) { s.InnerSV_SetCameraParam(-2147483647 - 1, g_stParam); }, kCamRange},
    {"GetOverlayAngleIndex4", true, [](InnerSV_SvmParamClass& s) { s.InnerSV_GetOverlayAngle(4); }, "Check failed: s32Index<=3 "},
    {"GetDisplayDistanceIndexNegative", true, [](InnerSV_SvmParamClass& s) { s.InnerSV_GetDisplayDistance(-1); }, "Check failed: s32Index<=3 "},
    {"GetPaternCamera4", true, [](InnerSV_SvmParamClass& s) { const s32 c = 4; void* b; s32 k; s.InnerSV_s32GetCaliPatern(&c, &b, &k); }, kPaternRange},
    {"SetPaternCameraNegative", true, [](InnerSV_SvmParamClass& s) { const s32 c = -1, k = 2; s.InnerSV_s32SetCaliPatern(&k, &c, nullptr); }, kPaternRange},
    {"GetPaternUninitialised", false, [](InnerSV_SvmParamClass& s) { const s32 c = 0; void* b; s32 k; s.InnerSV_s32GetCaliPatern(&c, &b, &k); }, kUninit},
    {"GetPaternKindWithoutBlock", true, [](InnerSV_SvmParamClass& s) { const s32 c = 2; void* b; s32 k; s.s32CaiMethod[2] = 0; s.InnerSV_s32GetCaliPatern(&c, &b, &k); }, "Check failed: pstCaliPatern\\[s32Ch\\]!=NULL "},
    // These two print to standard output; the child sends it to the standard error that the
    // death test reads.
    {"GetVehicleSizeUninitialised", false, [](InnerSV_SvmParamClass& s) { dup2(2, 1); s32 v[2]; s.InnerSV_GetVehicleSize(v); }, kUsedBeforeInit},
    {"SetVehicleSizeUninitialised", false, [](InnerSV_SvmParamClass& s) { dup2(2, 1); s.InnerSV_SetVehicleSize(1, 2, 3, 4); }, kUsedBeforeInit},
};

class SvmParamDeathTest : public ::testing::TestWithParam<DeathCase> {};

TEST_P(SvmParamDeathTest, EndsTheProgramWithItsMessage) {
    // The threadsafe style re-executes the test binary for each child instead of forking the
    // running process, so each child runs the test in a newly started process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const DeathCase& c = GetParam();
    InnerSV_SvmParamClass set;
    if (c.initialised) set.InnerSV_InitDefault();
    EXPECT_DEATH(c.call(set), c.message);
}

// The row name ends each test name, as in
// FatalChecks/SvmParamDeathTest.EndsTheProgramWithItsMessage/GetCameraParamIndex6, so names must
// be unique and use only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(FatalChecks, SvmParamDeathTest, ::testing::ValuesIn(kDeathCases),
                         [](const ::testing::TestParamInfo<DeathCase>& info) {
                             return std::string(info.param.name);
                         });

// The checks pass for every valid camera index at both ends of the range.
TEST(SvmParamSet, EveryValidCameraIndexPassesTheChecks) {
    InnerSV_SvmParamClass set;
    set.InnerSV_InitDefault();
    // Each camera's parameters go through get and set from SV_ENUM_CAMERA_LEFT through
    // SV_ENUM_CAMERA_EXTEND2 without tripping a check.
    for (s32 cam = SV_ENUM_CAMERA_LEFT; cam <= SV_ENUM_CAMERA_EXTEND2; ++cam) {
        set.InnerSV_SetCameraParam(cam, set.InnerSV_GetCameraParam(cam));
    }
    for (s32 cam = 0; cam <= SV_ENUM_CAMERA_BACK; ++cam) {
        void* block = nullptr;
        s32 kind = 0;
        // After InitDefault no block is attached, so every pattern get in range succeeds and
        // reports kind 2.
        EXPECT_EQ(set.InnerSV_s32GetCaliPatern(&cam, &block, &kind), 0);
        EXPECT_EQ(kind, 2);
    }
}

}  // namespace
