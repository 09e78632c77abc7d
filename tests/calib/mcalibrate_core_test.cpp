// Calibration core: keys, storing and normalising the observations, the diagnostic file and the
// corner range.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "core_testutil.h"
#include "mcalibrate.h"
#include "temp_dir.h"

namespace {

using norvale::sv_avm::svmnewcalibrate::mCalibrate;
using norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T;
namespace fs = std::filesystem;

// The core writes its diagnostic file into the working directory: keep it out of the caller's.
using InTempDir = svtest::InTempWorkingDir;

SV_CAMERA_INTRINSIC_S Intrinsic(double f, double cx, double cy) {
    return SV_CAMERA_INTRINSIC_S{f, f, cx, cy, 1920, 1080};
}

// Camera c's corners: value i is 300 + 10 c + i (inside the lens field).
std::map<int, SV_TAG_POINTS_T> DistinctPoints(std::initializer_list<int> cameras) {
    std::map<int, SV_TAG_POINTS_T> points;
    for (const int c : cameras) {
        for (int i = 0; i < 16; ++i) points[c][i] = 300.0 + 10.0 * c + i;
    }
    return points;
}

std::map<int, SV_CAMERA_INTRINSIC_S> Intrinsics(std::initializer_list<int> cameras) {
    std::map<int, SV_CAMERA_INTRINSIC_S> intrinsics;
    for (const int c : cameras) intrinsics[c] = Intrinsic(480.0, 960.0, 540.0);
    return intrinsics;
}

// Node names of an OpenCV XML file, in file order.
std::vector<std::string> NodeNames(const std::string& file) {
    cv::FileStorage fs(file, cv::FileStorage::READ);
    std::vector<std::string> names;
    for (const cv::FileNode& node : fs.root()) names.push_back(node.name());
    return names;
}

// Six cameras with two keys each give twelve entries, and the flag is handed over by address.
TEST_F(InTempDir, SixCamerasGiveTwelveObservationsUnderTheirKeys) {
    const auto points = DistinctPoints({0, 1, 2, 3, 4, 5});
    const bool flag = true;
    const auto intrinsics = Intrinsics({0, 1, 2, 3, 4, 5});
    mCalibrate core(&points, &intrinsics, &flag);

    ASSERT_TRUE(core.bTagPointsOk);
    // Camera c's first four corners go under its first key, the last four under its second.
    const char* const keys[6][2] = {{"Tag05", "Tag04"}, {"Tag13", "Tag12"}, {"Tag24", "Tag23"},
                                    {"Tag31", "Tag30"}, {"Tag40", "Tag45"}, {"Tag52", "Tag51"}};
    ASSERT_EQ(core.TagPoints.size(), 12u);
    ASSERT_EQ(core.TagPointsUndistorNormaize.size(), 12u);
    for (int c = 0; c < 6; ++c) {
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(core.s8TagKeys[2 * c + k], keys[c][k]);
            const cv::Mat& m = core.TagPoints.at(keys[c][k]);
            ASSERT_EQ(m.type(), CV_64F);
            ASSERT_EQ(m.size(), cv::Size(2, 4));
            // Key k of a camera takes its eight values from 8k on, read row by row into four (x,
            // y) rows; for camera 1 and k = 1, row 0 holds values 8 and 9, that is 318 and 319.
            for (int i = 0; i < 8; ++i) EXPECT_EQ(m.at<double>(i / 2, i % 2), points.at(c)[8 * k + i]);
            EXPECT_EQ(core.TagPointsUndistorNormaize.count(keys[c][k]), 1u);
        }
        EXPECT_EQ(core.s8PoseKeys[c], "Pose" + std::to_string(c) + "0");
    }
    EXPECT_EQ(core.s8PosePrefix, "Pose");
    // The model is a square with sides of 78, in the z = 0 plane, listed corner by corner round
    // its edge.
    const cv::Mat model = (cv::Mat_<double>(4, 3) << 0, 0, 0, 78, 0, 0, 78, 78, 0, 0, 78, 0);
    EXPECT_EQ(cv::norm(core.mTagModel, model, cv::NORM_INF), 0.0);
    EXPECT_EQ(core.s32BirdViewWidth, 960);
    EXPECT_EQ(core.s32BirdViewHeight, 1080);
    EXPECT_TRUE(core.CameraPoses.empty() && core.InvCameraPoses.empty() && core.TagParams.empty() &&
                core.CameraExtrinsics.empty() && core.mBirdView.empty());
    EXPECT_EQ(core.f64TotalWidth, 0.0);
    EXPECT_EQ(core.f64TotalLength, 0.0);

    // The diagnostic file holds the twelve normalised matrices in ascending key order.
    const std::vector<std::string> expected = {"Tag04", "Tag05", "Tag12", "Tag13", "Tag23", "Tag24",
                                               "Tag30", "Tag31", "Tag40", "Tag45", "Tag51", "Tag52"};
    // The names come out ascending, not in camera order; Tag05 and Tag04 swap places, for
    // instance.
    EXPECT_EQ(NodeNames("TagPointUnditor.xml"), expected);
    cv::FileStorage fs("TagPointUnditor.xml", cv::FileStorage::READ);
    cv::Mat stored;
    fs["Tag24"] >> stored;
    EXPECT_EQ(cv::norm(stored, core.TagPointsUndistorNormaize.at("Tag24"), cv::NORM_INF), 0.0);
}

TEST_F(InTempDir, NormalisationMovesCornersOntoThePinholePlane) {
    // These values are uneven so that a swapped focal length and principal point, or a rounded
    // one, would change the results.
    const double f = 480.3, cx = 955.25, cy = 531.5;
    // Single-precision reciprocals, as the core uses them.
    const double inv = static_cast<float>(1.0 / f);
    SV_TAG_POINTS_T points;
    const double corners[8][2] = {
        {cx + f, cy},        // one radian off axis along x: (tan 1, 0)
        {cx, cy + 0.5 * f},  // half a radian along y
        {cx, cy},            // on the principal point: stays at (0, 0)
        {cx - 0.3 * f, cy + 0.4 * f},
        {cx + 10, cy}, {cx + 20, cy}, {cx + 30, cy}, {cx + 40, cy},
    };
    // The observations interleave x and y: value 2i is corner i's x and value 2i + 1 its y.
    for (int i = 0; i < 8; ++i) {
        points[2 * i] = corners[i][0];
        points[2 * i + 1] = corners[i][1];
    }
    const std::map<int, SV_TAG_POINTS_T> map = {{2, points}};
    const std::map<int, SV_CAMERA_INTRINSIC_S> intrinsics = {{2, Intrinsic(f, cx, cy)}};
    // Camera 2's first four corners land under Tag24, so the corners above fill that key's matrix;
    // a null flag is accepted.
    mCalibrate core(&map, &intrinsics, nullptr);
    ASSERT_TRUE(core.bTagPointsOk);

    const cv::Mat& first = core.TagPointsUndistorNormaize.at("Tag24");
    EXPECT_NEAR(first.at<double>(0, 0), 1.5574, 1e-4);
    EXPECT_DOUBLE_EQ(first.at<double>(0, 0), std::tan(f * inv));
    EXPECT_EQ(first.at<double>(0, 1), 0.0);
    EXPECT_EQ(first.at<double>(1, 0), 0.0);
    EXPECT_DOUBLE_EQ(first.at<double>(1, 1), std::tan(0.5 * f * inv));
    EXPECT_EQ(first.at<double>(2, 0), 0.0);
    EXPECT_EQ(first.at<double>(2, 1), 0.0);
    // The corner lies r = 0.5 rad off axis and is scaled by tan(r) / r, about 1.0926, giving about
    // (-0.3278, 0.4370).
    const double x = -0.3 * f * inv, y = 0.4 * f * inv, r = std::hypot(x, y);
    EXPECT_DOUBLE_EQ(first.at<double>(3, 0), x * std::tan(r) / r);
    EXPECT_DOUBLE_EQ(first.at<double>(3, 1), y * std::tan(r) / r);
    // The pixel observations stay as they were.
    EXPECT_EQ(core.TagPoints.at("Tag24").at<double>(0, 0), cx + f);
}

TEST_F(InTempDir, UnusableObservationsLeaveNoNormalisedMapAndNoFile) {
    struct Case {
        const char* what;
        std::map<int, SV_TAG_POINTS_T> points;
        std::map<int, SV_CAMERA_INTRINSIC_S> intrinsics;
    };
    // Every case must fail as a whole, with nothing normalised and no file written.
    std::vector<Case> cases = {
        {"a camera without intrinsics", DistinctPoints({0, 1, 2}), Intrinsics({0, 1})},
        {"intrinsics without corners", DistinctPoints({0}), Intrinsics({0, 1})},
        {"corners of one camera, intrinsics of another", DistinctPoints({0, 3}), Intrinsics({0, 4})},
        {"a focal length of 0", DistinctPoints({0}), {{0, Intrinsic(0.0, 960, 540)}}},
    };
    // A corner 90 degrees or more off axis has no image on the pinhole plane.
    for (const double angle : {1.5708, 1.6, 2.5}) {
        Case c{"a corner at or beyond 90 degrees", DistinctPoints({1}), Intrinsics({1})};
        // Values 10 and 11 are corner 5, the second corner under the camera's second key; with f
        // 480 at (960, 540) it lies exactly `angle` radians along x. 1.5708 already lies just past
        // pi / 2.
        c.points[1][10] = 960.0 + 480.0 * angle;
        c.points[1][11] = 540.0;
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        mCalibrate core(&c.points, &c.intrinsics, nullptr);
        EXPECT_FALSE(core.bTagPointsOk) << c.what;
        EXPECT_TRUE(core.TagPointsUndistorNormaize.empty()) << c.what;
        // All cases share one temporary directory, so a file written by any earlier case would
        // also fail the later ones.
        EXPECT_FALSE(fs::exists("TagPointUnditor.xml")) << c.what;
    }
    // Just inside 90 degrees is still usable.
    auto points = DistinctPoints({1});
    // At 1.5 rad the scale tan(1.5) / 1.5 is about 9.4, large but finite.
    points[1][10] = 960.0 + 480.0 * 1.5;
    const auto intrinsics = Intrinsics({1});
    mCalibrate core(&points, &intrinsics, nullptr);
    EXPECT_TRUE(core.bTagPointsOk);
}

TEST(TagCornersYRange, SpansRowOneOfEveryMatrix) {
    // No camera data is needed: the range is worked out from the matrices passed in.
    const auto core = coretest::EmptyCore();

    auto corners = [](double y0, double y1, double y2, double y3) {
        // Only row 1 carries the y values; rows 0 and 2 hold values up to 9e6 that would take over
        // the range if another row were read.
        return cv::Mat((cv::Mat_<double>(3, 4) << 1e6, -1e6, 0, 0, y0, y1, y2, y3, 9e6, -9e6, 0, 0));
    };
    // With no matrices the result stays at its start values, max for the least y and lowest for
    // the greatest, so it is an inverted range.
    const auto empty = core->_GetTagCornersYRange({});
    EXPECT_EQ(empty.first, std::numeric_limits<double>::max());
    EXPECT_EQ(empty.second, std::numeric_limits<double>::lowest());

    const auto negative = core->_GetTagCornersYRange({{"Tag0", corners(-50, -20, -35, -80)},
                                                     {"Tag1", corners(-300, -120, -150, -290)}});
    EXPECT_EQ(negative.first, -300.0);
    EXPECT_EQ(negative.second, -20.0);  // the least negative

    const auto mixed = core->_GetTagCornersYRange({{"Tag3", corners(10, 700, 40, 20)},
                                                  {"Tag5", corners(-600, 5, 6, 7)}});
    // Each end of the range can come from a different matrix and a different column: -600 from
    // Tag5, 700 from Tag3.
    EXPECT_EQ(mixed.first, -600.0);
    EXPECT_EQ(mixed.second, 700.0);
}

}  // namespace
