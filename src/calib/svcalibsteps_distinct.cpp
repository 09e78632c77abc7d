// One image per camera: the check that no two cameras of a run were given the same capture,
// made before the calibration core runs (svcalibsteps.h).
//
// The markers carry no positions, so the bundle adjustment can explain one capture given for
// two cameras by another layout of the markers: the two sightings of every marker then agree
// and the run reports a result far from the rig. Such input is refused before the run:
// - the same pixels (a file copied over another, the same file picked twice, the same record
//   twice): two cameras never deliver the same bytes;
// - the same capture saved again (as JPEG of another quality, slightly blurred; saved as PNG
//   it keeps its pixels): the images agree but for the encoding, and the markers either camera
//   took from them lie at the same pixels in both, whichever of them each camera took (a short
//   car's side camera sees the three markers of its side and takes two: from one capture the
//   front side camera takes the front two, the rear one the rear two, so their own corners lie
//   apart while the capture holds the same markers for both). Two cameras at different places
//   see their markers at other pixels;
//   where a rig is built symmetric enough to bring two cameras' corners close (a camera and
//   the one half a turn about the vehicle's centre from it), the rest of what they see still
//   differs, and so do the markers at those corners: a copy shows the same marker at the same
//   corners, while the ring's ids alternate (11, 23, 11, ... around it), so the camera half a
//   turn away, which sees the markers three places on, sees the other id there.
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
#include <opencv2/core.hpp>

using norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T;

namespace {

// The limits below lie between how far a capture saved again moves (its corners, its pixels,
// its markers' code cells) and how close two different cameras of a rig ever come. Figures:
// bench/distinct_images_bench --figures; docs/measurements.md, "One capture given for two
// cameras".

// Largest ISV_CornerSetDistance, pixels, of two cameras taken for one capture. Saving a
// capture again moves its detected corners by a fraction of a pixel. Two different cameras
// come closer only on a rig built point-symmetric (a camera and the one half a turn about the
// vehicle's centre from it see their markers at nearly the same pixels), so the corners alone
// cannot tell them apart: the markers at them (kSameMarkerCells) and the image difference do.
// Whole sets are compared because single markers come close too.
constexpr f64 kSameCornersPx = 1.0;

// Largest ISV_ImageDifference, grey levels, of two cameras taken for one capture: above what
// re-encoding (JPEG down to quality 15) and a small blur change, below the difference of any
// two cameras of a rig. The closest two are a camera and the one half a turn from it on a
// point-symmetric rig, from both of which the vehicle and the markers look the same and the
// ground's texture does not.
constexpr f64 kSameImageDifference = 2.7;

// Largest number of a marker's 16 code cells that may read differently in two images taken
// for one capture (ISV_ReadMarkerCode). A copy reads every marker alike but for a cell of
// noise, whichever markers the two cameras took; tag16h5's codes differ in at least 5 cells
// in any turn (the detector corrects 2 itself), and the ring's two ids alternate (11, 23, 11,
// ... around it), so a camera and the one half a turn from it, which see the markers three
// places on at the same corners, read the other id there: 10 cells apart. A front end whose
// markers may all carry one id (the four-camera calibrator's) keeps only the turns and the
// image difference to tell such cameras apart.
constexpr int kSameMarkerCells = 2;

// A marker's reading: tag16h5's bitmap is 8 x 8 cells, the white ring (cells 0 and 7), the
// black border (1 and 6) and 4 x 4 code cells (2 to 5); the detector's four corners are the
// black square's, at cell edges (1, 7), (7, 7), (7, 1), (1, 1) (column, row) in its order.
// The cells are read at their centres, white when brighter than midway between the means of
// the border's and the ring's cells; a marker whose ring is not kMinMarkerContrast brighter
// than its border (too small, too blurred, cut by the image's edge) is not read.
constexpr f64 kMinMarkerContrast = 20.0;

// Side reduction before the image difference: the area mean over 8 x 8 pixels (JPEG's block)
// evens out what re-encoding and a small blur change, not what another view shows; at full
// size a capture saved again at a high JPEG quality already differs by more than
// kSameImageDifference.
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

// Grey value of a source image (three bytes per pixel, BGR weights on the bytes as stored, as
// the detection's gray image) at (x, y) in OpenCV's pixel convention, bilinear; -1 outside.
f64 GreyAt(const cv::Mat& source, f64 x, f64 y) {
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    if (x0 < 0 || y0 < 0 || x0 + 1 >= source.cols || y0 + 1 >= source.rows) return -1.0;
    const f64 fx = x - x0, fy = y - y0;
    f64 f64Value = 0.0;
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
            const u8* p = source.ptr<u8>(y0 + dy) + 3 * (x0 + dx);
            const f64 f64Grey = 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
            f64Value += f64Grey * (dx ? fx : 1.0 - fx) * (dy ? fy : 1.0 - fy);
        }
    return f64Value;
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

// How many of the 16 code cells two readings (ISV_ReadMarkerCode) hold differently.
int CellsApart(s32 s32A, s32 s32B) {
    int s32Cells = 0;
    for (s32 s32Diff = s32A ^ s32B; s32Diff != 0; s32Diff &= s32Diff - 1) ++s32Cells;
    return s32Cells;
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

s32 ISV_ReadMarkerCode(const cv::Mat& source, const f64 corners[8]) {
    if (source.empty() || source.type() != CV_8UC3) return -1;
    std::vector<cv::Point2f> image(4);
    for (int k = 0; k < 4; ++k) {
        if (corners[2 * k] == -1.0 || corners[2 * k + 1] == -1.0) return -1;
        // The detector's corners lie half a pixel off OpenCV's pixel centres.
        image[k] = cv::Point2f(static_cast<f32>(corners[2 * k] - 0.5), static_cast<f32>(corners[2 * k + 1] - 0.5));
    }
    const std::vector<cv::Point2f> cells = {{1.f, 7.f}, {7.f, 7.f}, {7.f, 1.f}, {1.f, 1.f}};
    const cv::Matx33d mH = cv::getPerspectiveTransform(cells, image);
    f64 f64Grey[8][8];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            const cv::Vec3d v = mH * cv::Vec3d(c + 0.5, r + 0.5, 1.0);
            f64Grey[r][c] = v[2] > 0.0 ? GreyAt(source, v[0] / v[2], v[1] / v[2]) : -1.0;
            if (f64Grey[r][c] < 0.0) return -1;
        }
    f64 f64Border = 0.0, f64Ring = 0.0;
    int s32Border = 0, s32Ring = 0;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            const int d = std::min(std::min(r, c), std::min(7 - r, 7 - c));  // 0 ring, 1 border
            if (d == 0) f64Ring += f64Grey[r][c], ++s32Ring;
            if (d == 1) f64Border += f64Grey[r][c], ++s32Border;
        }
    f64Ring /= s32Ring;
    f64Border /= s32Border;
    if (!(f64Ring - f64Border >= kMinMarkerContrast)) return -1;
    const f64 f64Threshold = 0.5 * (f64Ring + f64Border);
    s32 s32Code = 0;
    for (int r = 2; r < 6; ++r)
        for (int c = 2; c < 6; ++c) s32Code = (s32Code << 1) | (f64Grey[r][c] > f64Threshold ? 1 : 0);
    return s32Code;
}

SV_MARKER_MATCH_S ISV_MatchMarkers(const cv::Mat& a, const SV_TAG_POINTS_T& cornersA, const cv::Mat& b,
                                   const SV_TAG_POINTS_T& cornersB) {
    SV_MARKER_MATCH_S stMatch = {0.0, -1, 0};
    for (int pass = 0; pass < 2; ++pass) {
        const cv::Mat& imageX = pass == 0 ? a : b;
        const cv::Mat& imageY = pass == 0 ? b : a;
        const SV_TAG_POINTS_T& x = pass == 0 ? cornersA : cornersB;
        const SV_TAG_POINTS_T& y = pass == 0 ? cornersB : cornersA;
        for (int sx = 0; sx < 2; ++sx) {
            const f64* px = &x[8 * sx];
            if (px[0] == -1.0) continue;
            // The other camera's slot nearest corner by corner, in the same order.
            f64 f64Nearest = HUGE_VAL;
            int s32Match = -1;
            for (int sy = 0; sy < 2; ++sy) {
                const f64* py = &y[8 * sy];
                f64 f64Far = 0.0;
                for (int k = 0; k < 4; ++k)
                    f64Far = std::max(f64Far, py[2 * k] == -1.0 ? HUGE_VAL
                                                               : std::hypot(px[2 * k] - py[2 * k], px[2 * k + 1] - py[2 * k + 1]));
                if (f64Far < f64Nearest) f64Nearest = f64Far, s32Match = sy;
            }
            stMatch.f64Ordered = std::max(stMatch.f64Ordered, f64Nearest);
            if (s32Match < 0) continue;
            const s32 s32X = ISV_ReadMarkerCode(imageX, px);
            const s32 s32Y = ISV_ReadMarkerCode(imageY, &y[8 * s32Match]);
            if (s32X < 0 || s32Y < 0) {
                ++stMatch.s32Unread;
                continue;
            }
            stMatch.s32Cells = std::max(stMatch.s32Cells, CellsApart(s32X, s32Y));
        }
    }
    return stMatch;
}

bool ISV_MarkersAgree(const cv::Mat& a, const SV_TAG_POINTS_T& cornersA, const cv::Mat& b,
                      const SV_TAG_POINTS_T& cornersB) {
    const SV_MARKER_MATCH_S stMatch = ISV_MatchMarkers(a, cornersA, b, cornersB);
    return stMatch.f64Ordered <= kSameCornersPx && stMatch.s32Cells <= kSameMarkerCells;
}

SV_MARKER_SHARE_S ISV_ShareMarkers(const cv::Mat& a, const SV_TAG_POINTS_T& cornersA, const cv::Mat& b,
                                   const SV_TAG_POINTS_T& cornersB) {
    SV_MARKER_SHARE_S stShare = {0, 0, 0};
    for (const SV_TAG_POINTS_T* pCorners : {&cornersA, &cornersB}) {
        for (int slot = 0; slot < 2; ++slot) {
            const f64* pSlot = &(*pCorners)[8 * slot];
            if (std::find(pSlot, pSlot + 8, -1.0) != pSlot + 8) continue;  // not found
            const s32 s32A = ISV_ReadMarkerCode(a, pSlot);
            const s32 s32B = ISV_ReadMarkerCode(b, pSlot);
            if (s32A < 0 || s32B < 0) {
                ++stShare.s32Unread;
                continue;
            }
            if (CellsApart(s32A, s32B) <= kSameMarkerCells)
                ++stShare.s32Shared;
            else
                ++stShare.s32Differing;
        }
    }
    return stShare;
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
            const auto imageA = srcMat.find(a->first);
            const auto imageB = srcMat.find(b->first);
            if (imageA == srcMat.end() || imageB == srcMat.end()) continue;
            // The same markers at the same corners, whichever each camera took: both took them
            // (their corners coincide), or the markers either took lie in both images.
            const bool bSameCorners = ISV_CornersCoincide(a->second, b->second) &&
                                      ISV_MarkersAgree(imageA->second, a->second, imageB->second, b->second);
            SV_MARKER_SHARE_S stShare = {0, 0, 0};
            if (!bSameCorners) {
                stShare = ISV_ShareMarkers(imageA->second, a->second, imageB->second, b->second);
                if (!(stShare.s32Shared > 0 && stShare.s32Differing == 0)) continue;
            }
            const f64 f64Difference = ISV_ImageDifference(imageA->second, imageB->second);
            if (!(f64Difference <= kSameImageDifference)) continue;
            std::ostringstream why;
            why << std::fixed << std::setprecision(2);
            if (bSameCorners)
                why << "their marker corners lie within " << ISV_CornerSetDistance(a->second, b->second)
                    << " px of each other, the markers there read alike";
            else
                why << "the markers either of them took read alike at the same corners in both images ("
                    << stShare.s32Shared << " of " << stShare.s32Shared + stShare.s32Unread << ")";
            why << " and their pixels differ by " << f64Difference << " grey levels on average";
            LogSameImage(a->first, b->first, why.str());
            return false;
        }
    }
    return true;
}
