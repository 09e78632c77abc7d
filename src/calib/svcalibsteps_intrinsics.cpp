// Initial intrinsics from the lens's image circle.
//
// A fisheye picture fills a bright disc inside a dark frame. The centre of that disc is taken
// as the principal point and its radius r gives the focal length f = 2 r / pi: the focal length
// for which the disc's edge lies 90 degrees off axis under the equidistant model r = f * theta.
// The circle is found on a private copy of the source image; when none is found, the image
// diagonal stands in for it. Both calibrators start from these estimates (svcalibsteps.h).
#include "svcalibsteps.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace {

constexpr f64 kPi = 3.141592653589793;
constexpr s32 kBorder = 30;           // border added before the contour search, removed after
constexpr f64 kRadiusOffset = 31.0;   // fixed allowance taken off the found radius (pixels)
constexpr s32 kCircleThreshold = 15;  // passed to the estimate; Otsu's method replaces it

}  // namespace

s32 ISV_EstimateImageCircle(cv::Mat& image, SV_CAMERA_INTRINSIC_S* out, s32 s32Threshold) {
    if (out == nullptr || image.empty() || image.type() != CV_8UC3) return SV_FAILURE;
    // The flood-fill seed is the centre of the one-pixel-larger mask; below 3 x 3 it would lie
    // outside the image.
    if (image.rows < 3 || image.cols < 3) return SV_FAILURE;

    try {
        // 1. Mask one pixel larger on every side (floodFill's layout), open (0) on a disc centred
        //    in it whose radius is half the mask height, closed (255) elsewhere.
        cv::Mat mask(image.rows + 2, image.cols + 2, CV_8UC1, cv::Scalar(255));
        const cv::Point maskCentre(mask.cols / 2, mask.rows / 2);
        cv::circle(mask, maskCentre, mask.rows / 2, cv::Scalar(0), cv::FILLED, 1, 0);

        // 2. Paint the bright inside of the lens circle white: 4-connected, floating range (each
        //    pixel against its filled neighbour), stops at a drop of more than 200.
        cv::floodFill(image, mask, maskCentre, cv::Scalar(255, 255, 255), nullptr,
                      cv::Scalar(200, 200, 200), cv::Scalar(255, 255, 255), 4);

        // 3.-5. Gray (BGR weights on the stored bytes), doubled with saturation, 30-pixel border.
        cv::Mat gray;
        cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
        gray.convertTo(gray, CV_8U, 2.0);
        cv::Mat bordered;
        cv::copyMakeBorder(gray, bordered, kBorder, kBorder, kBorder, kBorder, cv::BORDER_CONSTANT,
                           cv::Scalar(0));

        // 6.-7. Otsu's binary split, then an 11 x 11 closing to bridge small gaps in the disc.
        cv::threshold(bordered, bordered, s32Threshold, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(11, 11));
        cv::morphologyEx(bordered, bordered, cv::MORPH_CLOSE, kernel, cv::Point(-1, -1), 1,
                         cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());

        // 8.-10. Largest contour by unsigned area; the first of equal ones wins.
        std::vector<std::vector<cv::Point>> contours;
        std::vector<cv::Vec4i> hierarchy;
        cv::findContours(bordered, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
        if (contours.empty()) return SV_FAILURE;
        std::size_t best = 0;
        f64 bestArea = cv::contourArea(contours[0]);
        for (std::size_t i = 1; i < contours.size(); ++i) {
            const f64 area = cv::contourArea(contours[i]);
            if (area > bestArea) {
                bestArea = area;
                best = i;
            }
        }

        // 11.-12. Back to image coordinates; a circle needs three points.
        std::vector<cv::Point> points = contours[best];
        for (cv::Point& p : points) p -= cv::Point(kBorder, kBorder);
        if (points.size() < 3) return SV_FAILURE;

        // 13.-14. Minimum enclosing circle. A radius of 31 or less gives no positive focal length:
        //         no usable circle.
        cv::Point2f centre;
        float radius = 0.0f;
        cv::minEnclosingCircle(points, centre, radius);
        const f64 f64Focal = (static_cast<f64>(radius) - kRadiusOffset) * 2.0 / kPi;
        if (!(f64Focal > 0.0) || !std::isfinite(f64Focal)) return SV_FAILURE;

        out->f64Fx = f64Focal;
        out->f64Fy = f64Focal;
        out->f64Cx = centre.x;
        out->f64Cy = centre.y;
        out->s32Width = image.cols;
        out->s32Height = image.rows;
        return SV_SUCCESS;
    } catch (const cv::Exception&) {
        return SV_FAILURE;  // the estimate never fails a calibration: the diagonal applies
    }
}

SV_CAMERA_INTRINSIC_S ISV_DiagonalIntrinsics(s32 s32Columns, s32 s32Rows) {
    SV_CAMERA_INTRINSIC_S stIntrinsic = {};
    const f64 w = s32Columns * 0.5;
    const f64 h = s32Rows * 0.5;
    const f64 d = std::sqrt(w * w + h * h);
    stIntrinsic.f64Fx = 2.0 * d / kPi;
    stIntrinsic.f64Fy = stIntrinsic.f64Fx;
    stIntrinsic.f64Cx = w;
    stIntrinsic.f64Cy = h;
    stIntrinsic.s32Width = s32Columns;
    stIntrinsic.s32Height = s32Rows;
    return stIntrinsic;
}

void ISV_InitIntrinsics(const std::map<s32, cv::Mat>& srcMat, std::map<s32, SV_CAMERA_INTRINSIC_S>& intrinsicMap) {
    for (const auto& entry : srcMat) {
        cv::Mat copy = entry.second.clone();  // the estimate paints into its image
        SV_CAMERA_INTRINSIC_S stIntrinsic = {};
        if (ISV_EstimateImageCircle(copy, &stIntrinsic, kCircleThreshold) != SV_SUCCESS) {
            stIntrinsic = ISV_DiagonalIntrinsics(entry.second.cols, entry.second.rows);
        }
        intrinsicMap[entry.first] = stIntrinsic;
    }
}
