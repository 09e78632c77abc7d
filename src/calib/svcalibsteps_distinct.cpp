// One image per camera: the check that no two cameras of a run were given the same capture,
// made before the calibration core runs (svcalibsteps.h).
//
// The markers carry no positions, so the bundle adjustment can explain one capture given for
// two cameras by another layout of the markers: the two sightings of every marker then agree
// and the run reports a result far from the rig (camera centres tens of percent of the vehicle
// length off, orientations up to 98 degrees). Such input is refused before the run:
// - the same pixels (a file copied over another, the same file picked twice, the same record
//   twice): two cameras never deliver the same bytes;
// - the same capture saved again (as JPEG of another quality, slightly blurred; saved as PNG
//   it keeps its pixels): the marker corners lie at the same pixels and the images agree but
//   for the encoding. Two cameras at different places see their markers at other pixels;
//   where a rig is built symmetric enough to bring two cameras' corners close (a camera and
//   the one half a turn about the vehicle's centre from it), the rest of what they see still
//   differs.
#include "svcalibsteps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <glog/logging.h>
#include <opencv2/imgproc.hpp>

using norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T;

namespace {

// The limits below come from bench/distinct_images_bench --figures: the six-camera detection
// on the rendered rigs (94 rigs: seeds 1 to 8 with both lenses; vehicles 180 and 300 across by
// 800 and 1500 along and the default size, three seeds each; noise 4, blur 1.2 and JPEG 75
// images; the same sizes without any mounting or placement error), every pair of different
// cameras, and every camera against a copy of its image saved again (JPEG 95, 75, 50, 30 and
// 15, PNG, Gaussian blur 0.5 and 1.0 px; 168 copies each, of clean, noisy and JPEG images).
// The closest different cameras are on the rigs without errors: there the right camera and the
// second left one (and the left and the second right) are each other's half turn about the
// vehicle's centre, and only their principal points tell their views apart.

// Largest ISV_CornerSetDistance, pixels, of two cameras taken for one capture. A copy's
// corners move by at most 0.40 px (JPEG 15; 0.28 px for JPEG 95 to 30); two different
// cameras' corner sets lie no closer than 4.44 px (9.8 px with the rigs' errors). Whole sets
// are compared because single markers come closer: one marker's four corners came within
// 1.50 px of another camera's corners.
constexpr f64 kSameCornersPx = 1.0;

// Largest ISV_ImageDifference, grey levels, of two cameras taken for one capture. A copy
// differs by at most 1.45 (JPEG 30; 2.57 for JPEG 15, 0.18 for the blurs, 0 for PNG); two
// different cameras by no less than 5.10, the two turned cameras of a rig without errors (its
// box vehicle looks the same from both ends; 5.85 with the rigs' errors).
constexpr f64 kSameImageDifference = 2.7;

// Side reduction before the image difference: the area mean over 8 x 8 pixels (JPEG's block)
// evens out what re-encoding and a small blur change, not what another view shows (at full
// size a JPEG 95 copy already differs by 2.95).
constexpr int kDifferenceReduction = 8;

// The corners of a camera that were found (neither coordinate -1), pixels.
std::vector<cv::Point2d> FoundCorners(const SV_TAG_POINTS_T& points) {
    std::vector<cv::Point2d> found;
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
        if (points[i] != -1.0 && points[i + 1] != -1.0) found.emplace_back(points[i], points[i + 1]);
    }
    return found;
}

// Largest distance from a point of `from` to the nearest point of `to`; infinity when `to` is
// empty.
f64 Reach(const std::vector<cv::Point2d>& from, const std::vector<cv::Point2d>& to) {
    f64 f64Reach = 0.0;
    for (const cv::Point2d& p : from) {
        f64 f64Nearest = std::numeric_limits<f64>::infinity();
        for (const cv::Point2d& q : to) f64Nearest = std::min(f64Nearest, std::hypot(p.x - q.x, p.y - q.y));
        f64Reach = std::max(f64Reach, f64Nearest);
    }
    return f64Reach;
}

bool SameGeometry(const cv::Mat& a, const cv::Mat& b) {
    return !a.empty() && !b.empty() && a.size() == b.size() && a.type() == b.type();
}

// True when two images hold the same pixels: size, type and every byte.
bool SamePixels(const cv::Mat& a, const cv::Mat& b) {
    if (!SameGeometry(a, b)) return false;
    const std::size_t rowBytes = static_cast<std::size_t>(a.cols) * a.elemSize();
    for (int r = 0; r < a.rows; ++r) {
        if (std::memcmp(a.ptr(r), b.ptr(r), rowBytes) != 0) return false;
    }
    return true;
}

void LogSameImage(s32 a, s32 b, const std::string& strWhy) {
    LOG(ERROR) << "cameras " << a << " (" << ISV_CameraPlaceName(a) << ") and " << b << " (" << ISV_CameraPlaceName(b)
               << ") were given the same image: " << strWhy;
}

}  // namespace

f64 ISV_CornerSetDistance(const SV_TAG_POINTS_T& a, const SV_TAG_POINTS_T& b) {
    const std::vector<cv::Point2d> foundA = FoundCorners(a);
    const std::vector<cv::Point2d> foundB = FoundCorners(b);
    if (foundA.size() < 4 || foundB.size() < 4) return std::numeric_limits<f64>::infinity();
    return std::max(Reach(foundA, foundB), Reach(foundB, foundA));
}

bool ISV_CornersCoincide(const SV_TAG_POINTS_T& a, const SV_TAG_POINTS_T& b) {
    return ISV_CornerSetDistance(a, b) <= kSameCornersPx;
}

f64 ISV_ImageDifference(const cv::Mat& a, const cv::Mat& b) {
    if (!SameGeometry(a, b)) return std::numeric_limits<f64>::infinity();
    const cv::Size reduced(std::max(1, a.cols / kDifferenceReduction), std::max(1, a.rows / kDifferenceReduction));
    cv::Mat smallA, smallB;
    cv::resize(a, smallA, reduced, 0, 0, cv::INTER_AREA);
    cv::resize(b, smallB, reduced, 0, 0, cv::INTER_AREA);
    return cv::norm(smallA, smallB, cv::NORM_L1) / static_cast<f64>(smallA.total() * smallA.channels());
}

bool ISV_CheckDistinctImages(const std::map<s32, cv::Mat>& srcMat, const std::map<s32, SV_TAG_POINTS_T>& tagPointMap) {
    for (auto a = srcMat.begin(); a != srcMat.end(); ++a) {
        for (auto b = std::next(a); b != srcMat.end(); ++b) {
            if (SamePixels(a->second, b->second)) {
                LogSameImage(a->first, b->first, "the same pixels");
                return false;
            }
        }
    }
    for (auto a = tagPointMap.begin(); a != tagPointMap.end(); ++a) {
        for (auto b = std::next(a); b != tagPointMap.end(); ++b) {
            if (!ISV_CornersCoincide(a->second, b->second)) continue;
            const auto imageA = srcMat.find(a->first);
            const auto imageB = srcMat.find(b->first);
            if (imageA == srcMat.end() || imageB == srcMat.end()) continue;
            const f64 f64Difference = ISV_ImageDifference(imageA->second, imageB->second);
            if (!(f64Difference <= kSameImageDifference)) continue;
            const f64 f64Corners = ISV_CornerSetDistance(a->second, b->second);  // for the line only
            std::ostringstream why;
            why << std::fixed << std::setprecision(2) << "their marker corners lie within " << f64Corners
                << " px of each other and their pixels differ by " << f64Difference << " grey levels on average";
            LogSameImage(a->first, b->first, why.str());
            return false;
        }
    }
    return true;
}
