// Initial intrinsics from the lens's image circle, and the diagonal fallback.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "svcalibsteps.h"
#include "svmcalibratewithSixChnba.h"
#include "synthetic_rig.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Focal length the estimate gives for a circle of radius r.
double FocalOfRadius(double r) { return (r - 31.0) * 2.0 / kPi; }

SV_CAMERA_INTRINSIC_S Estimate(const cv::Mat& image, s32* result) {
    cv::Mat copy = image.clone();
    SV_CAMERA_INTRINSIC_S out = {};
    *result = ISV_EstimateImageCircle(copy, &out, 15);
    return out;
}

TEST(ImageCircle, SingleWhitePixelAtTheSeedFallsBackToTheDiagonal) {
    cv::Mat image(1080, 1920, CV_8UC3, cv::Scalar::all(0));
    image.at<cv::Vec3b>(541, 961) = cv::Vec3b(255, 255, 255);  // the seed point
    s32 result = 0;
    Estimate(image, &result);
    EXPECT_EQ(result, -1);

    std::map<s32, cv::Mat> src = {{2, image}};
    std::map<s32, SV_CAMERA_INTRINSIC_S> intrinsics;
    ISV_InitIntrinsics(src, intrinsics);
    ASSERT_EQ(intrinsics.count(2), 1u);
    EXPECT_NEAR(intrinsics[2].f64Fx, 2.0 * std::sqrt(960.0 * 960.0 + 540.0 * 540.0) / kPi, 1e-9);
    EXPECT_NEAR(intrinsics[2].f64Fx, 701.2, 0.05);
    EXPECT_EQ(intrinsics[2].f64Fy, intrinsics[2].f64Fx);
    EXPECT_EQ(intrinsics[2].f64Cx, 960.0);
    EXPECT_EQ(intrinsics[2].f64Cy, 540.0);
    EXPECT_EQ(intrinsics[2].s32Width, 1920);
    EXPECT_EQ(intrinsics[2].s32Height, 1080);
}

struct CircleCase {
    const char* what;
    cv::Mat image;
    double radius;     // expected circle radius
    double tolerance;  // pixels
};

TEST(ImageCircle, FindsTheBrightDisc) {
    cv::Mat black(1080, 1920, CV_8UC3, cv::Scalar::all(0));
    cv::Mat disc = black.clone();
    cv::circle(disc, cv::Point(960, 540), 531, cv::Scalar::all(255), cv::FILLED, cv::LINE_8);
    cv::Mat white(1080, 1920, CV_8UC3, cv::Scalar::all(255));
    const CircleCase cases[] = {
        // The fill paints the whole mask disc (radius 541 about the centre).
        {"all black", black, 541.0, 1.5},
        {"white disc of radius 531", disc, 531.0, 1.5},
        // The largest contour is the frame of the image inside the 30-pixel border: the
        // circle encloses the image corners.
        {"all white", white, std::hypot(959.5, 539.5), 1.5},
    };
    for (const CircleCase& c : cases) {
        s32 result = -1;
        const SV_CAMERA_INTRINSIC_S out = Estimate(c.image, &result);
        ASSERT_EQ(result, 0) << c.what;
        EXPECT_NEAR(out.f64Fx, FocalOfRadius(c.radius), c.tolerance * 2.0 / kPi) << c.what;
        EXPECT_EQ(out.f64Fy, out.f64Fx) << c.what;
        EXPECT_NEAR(out.f64Cx, 959.5, 1.0) << c.what;
        EXPECT_NEAR(out.f64Cy, 539.5, 1.0) << c.what;
        EXPECT_EQ(out.s32Width, 1920) << c.what;
        EXPECT_EQ(out.s32Height, 1080) << c.what;
    }
    s32 result = -1;
    EXPECT_NEAR(Estimate(black, &result).f64Fx, 324.7, 0.7);
    EXPECT_NEAR(Estimate(disc, &result).f64Fx, 318.3, 0.7);
}

TEST(ImageCircle, UnusableImagesLeaveTheOutputUntouched) {
    // Below 3 x 3 the seed would lie outside the image; a circle of radius 31 or less gives
    // no positive focal length (a 40 x 40 black image fills a disc of radius 21).
    const cv::Size sizes[] = {{2, 2}, {1, 5}, {5, 1}, {2, 100}, {100, 2}, {40, 40}};
    for (const cv::Size size : sizes) {
        cv::Mat image(size, CV_8UC3, cv::Scalar::all(0));
        SV_CAMERA_INTRINSIC_S out = {};
        out.f64Fx = 123.0;
        EXPECT_EQ(ISV_EstimateImageCircle(image, &out, 15), -1) << size;
        EXPECT_EQ(out.f64Fx, 123.0) << size;

        std::map<s32, cv::Mat> src = {{0, image}};
        std::map<s32, SV_CAMERA_INTRINSIC_S> intrinsics;
        ISV_InitIntrinsics(src, intrinsics);
        const SV_CAMERA_INTRINSIC_S diagonal = ISV_DiagonalIntrinsics(size.width, size.height);
        EXPECT_EQ(intrinsics[0].f64Fx, diagonal.f64Fx) << size;
        EXPECT_EQ(intrinsics[0].f64Cx, size.width * 0.5) << size;
        EXPECT_EQ(intrinsics[0].f64Cy, size.height * 0.5) << size;
    }
    // 3 x 3 is the smallest image the fill can start in: it paints the image, and its circle
    // is still far too small to give a focal length.
    cv::Mat tiny(3, 3, CV_8UC3, cv::Scalar::all(0));
    SV_CAMERA_INTRINSIC_S out = {};
    EXPECT_EQ(ISV_EstimateImageCircle(tiny, &out, 15), -1);
    EXPECT_GT(cv::countNonZero(tiny.reshape(1)), 0) << "the fill did not run";
}

TEST(ImageCircle, TheCalibratorEstimatesOnCopies) {
    const s32 method = 3, version = 3;
    SV_Calibrator calibrator(&method, &version);
    cv::Mat black(1080, 1920, CV_8UC3, cv::Scalar::all(0));
    calibrator.srcMat[0] = black;
    calibrator.srcMat[4] = black.clone();
    calibrator.intrinsicMap[4].f64Fx = 1.0;  // replaced
    calibrator.InnerSV_InitIntrinsics();
    EXPECT_EQ(cv::countNonZero(black.reshape(1)), 0);  // the fill painted a copy
    ASSERT_EQ(calibrator.intrinsicMap.size(), 2u);
    EXPECT_NEAR(calibrator.intrinsicMap[4].f64Fx, 324.7, 0.7);

    // The estimate itself paints into what it is given.
    SV_CAMERA_INTRINSIC_S out = {};
    EXPECT_EQ(SV_Calibrator::InnerSV_EstimateImageCircle(black, &out, 15), 0);
    EXPECT_GT(cv::countNonZero(black.reshape(1)), 0);
}

// The rig's lens circles: left and right arcs inside the frame, cut by its top and bottom.
TEST(ImageCircle, OnTheRigFindsPrincipalPointAndFocalLength) {
    for (const svtest::RigLens lens : {svtest::RigLens::Default, svtest::RigLens::Strong}) {
        svtest::RigOptions options;
        options.eLens = lens;
        const svtest::SyntheticRig rig(options);
        std::map<s32, cv::Mat> src;
        for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) src[c] = rig.image(c);
        std::map<s32, SV_CAMERA_INTRINSIC_S> intrinsics;
        ISV_InitIntrinsics(src, intrinsics);
        for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
            const svtest::RigCamera& truth = rig.camera(c);
            const SV_CAMERA_INTRINSIC_S& found = intrinsics[c];
            SCOPED_TRACE(::testing::Message() << "lens " << int(lens) << " camera " << c);
            EXPECT_NEAR(found.f64Cx, truth.f64Cx, 1.0);
            EXPECT_NEAR(found.f64Cy, truth.f64Cy, 1.0);
            // The estimate assumes the circle's edge at 90 degrees; the rig's is at its field.
            EXPECT_NEAR(found.f64Fx, FocalOfRadius(truth.f64CircleRadius), 2.0);
        }
    }
}

}  // namespace
