// Composing an image from ready bird's-eye tables.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "lut.h"

namespace {

// Composition from hand-made tables on a 4 x 1 output: a single entry copies its source pixel,
// a blended one is (wA * a + wB * b) >> 5 per channel, entries with an index outside an image
// and records whose camera has no usable image are skipped, and a camera image that is a view
// into a larger one is indexed by its own rows.
TEST(LutApplyTest, TablesComposeTheImage) {
    cv::Mat images[SV_CAMERA_COUNT];
    const cv::Mat mWide(2, 4, CV_8UC3, cv::Scalar(0, 0, 0));
    images[0] = mWide(cv::Rect(1, 0, 2, 2));  // 2 x 2 view, rows not packed
    images[0].at<cv::Vec3b>(1, 0) = cv::Vec3b(10, 20, 30);
    images[0].at<cv::Vec3b>(0, 1) = cv::Vec3b(200, 100, 7);
    images[2] = cv::Mat(2, 2, CV_8UC3, cv::Scalar(255, 40, 0));
    images[3] = cv::Mat(2, 2, CV_8UC1, cv::Scalar(9));  // not an RGB image

    SV_BIRDVIEW_LUT_S stLuts{};
    stLuts.s32Width = 4;
    stLuts.s32Height = 1;
    SV_LUT_SINGLE_S stSingle{};
    stSingle.s32Chn = 0;
    stSingle.stEntry = {{0, 2}, {3, 4}};  // pixel 0 from (0, 1); source 4 lies outside
    SV_LUT_SINGLE_S stNoImage{};
    stNoImage.s32Chn = 3;
    stNoImage.stEntry = {{3, 0}};
    stLuts.stSingleLut = {stSingle, stNoImage};
    SV_LUT_OVERLAP_S stPair{};
    stPair.s32Chn[0] = 0;
    stPair.s32Chn[1] = 2;
    stPair.stEntry = {{1, 1, 3, 24, 8}, {2, 1, 0, 0, 32}, {4, 0, 0, 16, 16}};
    SV_LUT_OVERLAP_S stPairNoImage = stPair;
    stPairNoImage.s32Chn[1] = 3;
    stPairNoImage.stEntry = {{3, 0, 0, 16, 16}};
    stLuts.stOverlapLut = {stPair, stPairNoImage};

    cv::Mat mOut(1, 4, CV_8UC3, cv::Scalar(1, 2, 3));
    ISV_ApplyLuts(&stLuts, images, &mOut);
    EXPECT_EQ(mOut.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 30));
    // (24 * 200 + 8 * 255) >> 5 = 213, (24 * 100 + 8 * 40) >> 5 = 85, (24 * 7 + 0) >> 5 = 5.
    EXPECT_EQ(mOut.at<cv::Vec3b>(0, 1), cv::Vec3b(213, 85, 5));
    EXPECT_EQ(mOut.at<cv::Vec3b>(0, 2), cv::Vec3b(255, 40, 0));
    EXPECT_EQ(mOut.at<cv::Vec3b>(0, 3), cv::Vec3b(1, 2, 3));  // every entry for it skipped
}

}  // namespace
