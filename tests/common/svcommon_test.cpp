// The shared records and codes keep the values and layouts that callers and files rely on.
#include "svcommon.h"

#include <gtest/gtest.h>

// Pins the status codes: success is 0, generic failure is -1, calibration errors run from -2 to
// -5, and the memory and file errors keep their hexadecimal values.
TEST(SvCommon, StatusCodesAndCameraIndices) {
    EXPECT_EQ(SV_SUCCESS, 0);
    EXPECT_EQ(SV_FAILURE, -1);
    EXPECT_EQ(CALI_ERR_OPTIMIZE_FAILED_E, -2);
    EXPECT_EQ(CALI_ERR_MALLOC_FAILED_E, -3);
    EXPECT_EQ(CALI_ERR_TAGPOINT_LOST_E, -4);
    EXPECT_EQ(CALI_ERR_SRCIMAGE_ERR_E, -5);
    EXPECT_EQ(SV_ERR_MALLOC_FAILED, 0x1011);
    EXPECT_EQ(SV_ERR_FILE_OPEN_READ, 0x2010);
    EXPECT_EQ(SV_ERR_FILE_OPEN_WRITE, 0x2011);
    EXPECT_EQ(SV_ERR_FILENODE_LOST, 0x2012);

    // Each camera enumerator must equal its position in this list, starting with left, so camera i
    // is enumerator i.
    const int order[] = {SV_ENUM_CAMERA_LEFT,  SV_ENUM_CAMERA_RIGHT,   SV_ENUM_CAMERA_FRONT,
                         SV_ENUM_CAMERA_BACK, SV_ENUM_CAMERA_EXTEND1, SV_ENUM_CAMERA_EXTEND2};
    for (int i = 0; i < SV_CAMERA_COUNT; ++i) EXPECT_EQ(order[i], i);
}

// The globals' starting values: the distortion coefficient is zero, and the first four view image
// names follow the camera order left, right, front, back.
TEST(SvCommon, GlobalsStartAtTheirInitialValues) {
    EXPECT_EQ(g_f64DistortCoef, 0.0);
    EXPECT_EQ(ViewImageNames[0], "left_view.png");
    EXPECT_EQ(ViewImageNames[1], "right_view.png");
    EXPECT_EQ(ViewImageNames[2], "front_view.png");
    EXPECT_EQ(ViewImageNames[3], "back_view.png");
}
