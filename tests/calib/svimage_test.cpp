// Image files load as packed R, G, B records; unreadable files leave a cleared record.
#include "svimage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "temp_dir.h"

namespace {

bool isCleared(const SV_CALI_IMAGE_S& r) {
    SV_CALI_IMAGE_S zero;
    std::memset(&zero, 0, sizeof(zero));
    return std::memcmp(&r, &zero, sizeof(r)) == 0;
}

SV_CALI_IMAGE_S dirtyRecord() {
    SV_CALI_IMAGE_S r;
    std::memset(&r, 0x5a, sizeof(r));
    return r;
}

}  // namespace

TEST(SvImage, JpegLoadsAsRgbOfTheRightSize) {
    // Left half pure red, right half pure blue, in OpenCV's B, G, R order.
    cv::Mat bgr(1080, 1920, CV_8UC3, cv::Scalar(0, 0, 255));
    bgr(cv::Rect(960, 0, 960, 1080)).setTo(cv::Scalar(255, 0, 0));
    const svtest::TempDir dir("svimage");
    const std::string path = dir.File("rig.jpg");
    ASSERT_TRUE(cv::imwrite(path, bgr));

    SV_CALI_IMAGE_S img = dirtyRecord();
    ASSERT_EQ(SV_LoadImageFile(&path, &img), 0);
    EXPECT_EQ(img.s32Channel, 3);
    EXPECT_EQ(img.s32Width, 1920);
    EXPECT_EQ(img.s32Height, 1080);
    EXPECT_EQ(img.s32Reserved0, 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(img.s32Reserved[i], 0);
    ASSERT_NE(img.pu8Data, nullptr);

    // Red at the left (R, G, B = 255, 0, 0), blue at the right; JPEG rounds a little.
    const u8* left = img.pu8Data + (540 * 1920 + 100) * 3;
    EXPECT_NEAR(left[0], 255, 4);
    EXPECT_NEAR(left[1], 0, 4);
    EXPECT_NEAR(left[2], 0, 4);
    const u8* right = img.pu8Data + (540 * 1920 + 1800) * 3;
    EXPECT_NEAR(right[0], 0, 4);
    EXPECT_NEAR(right[2], 255, 4);
    // The last byte of the packed buffer is addressable (6 220 800 bytes).
    EXPECT_NEAR(img.pu8Data[1920 * 1080 * 3 - 1], 255, 4);

    SV_FreeImage(&img);
    EXPECT_EQ(img.pu8Data, nullptr);
}

TEST(SvImage, UnreadableFilesGiveMinusOneAndAClearedRecord) {
    const svtest::TempDir dir("svimage");
    const std::string missing = dir.File("does_not_exist.jpg");
    const std::string garbage = dir.File("garbage.jpg");
    svtest::WriteText(garbage, "\xff\xd8\xff\xe0 this is not really a jpeg");
    const std::string empty;
    for (const std::string* path : {&missing, &garbage, &empty}) {
        SV_CALI_IMAGE_S img = dirtyRecord();
        EXPECT_EQ(SV_LoadImageFile(path, &img), -1) << *path;
        EXPECT_TRUE(isCleared(img)) << *path;
    }
    SV_CALI_IMAGE_S img = dirtyRecord();
    EXPECT_EQ(SV_LoadImageFile(nullptr, &img), -1);
    EXPECT_TRUE(isCleared(img));
    EXPECT_EQ(SV_LoadImageFile(&missing, nullptr), -1);
}

TEST(SvImage, FreeOnAClearedRecordDoesNothing) {
    SV_CALI_IMAGE_S img;
    std::memset(&img, 0, sizeof(img));
    SV_FreeImage(&img);
    SV_FreeImage(nullptr);
    EXPECT_TRUE(isCleared(img));
}
