// Calibration core: construction, storing the observations and normalising them.
//
// Normalisation: a corner (x, y) in pixels becomes x' = (x - cx) / fx, y' = (y - cy) / fy; for
// an ideal equidistant fisheye the radius r = |(x', y')| is the angle theta of the incoming
// ray, and (x', y') * tan(r) / r is where an ideal pinhole camera (focal length 1) sees the same
// ray. The poses are then estimated on that pinhole plane with an identity camera matrix.
#include <algorithm>
#include <cmath>
#include <limits>

#include <glog/logging.h>

#include "mcalibrate.h"

namespace norvale {
namespace sv_avm {
namespace svmnewcalibrate {

namespace {

constexpr f32 kTagSide = 78.0f;       // marker side in model units
constexpr f64 kHalfPi = 1.5707963267948966;

// v rounded to single precision. Through a volatile store: GCC 12 at -O2 vectorises two such
// round trips side by side and drops the rounding (it folds double -> float -> double away).
f64 RoundToSingle(f64 v) {
    volatile f32 f32Value = static_cast<f32>(v);
    return f32Value;
}

}  // namespace

mCalibrate::mCalibrate(const std::map<int, SV_TAG_POINTS_T>* tagPoints,
                       const std::map<int, SV_CAMERA_INTRINSIC_S>* intrinsics, const bool* flag)
    : bTagPointsOk(false),
      s8PosePrefix("Pose"),
      s8TagKeys{"Tag05", "Tag04", "Tag13", "Tag12", "Tag24", "Tag23",
                "Tag31", "Tag30", "Tag40", "Tag45", "Tag52", "Tag51"},
      s8PoseKeys{"Pose00", "Pose10", "Pose20", "Pose30", "Pose40", "Pose50"},
      s32BirdViewWidth(960),
      s32BirdViewHeight(1080),
      f64SharedParams{0.0, 0.0},
      f64VehicleExtent{0.0, 0.0, 0.0, 0.0},
      f64TotalWidth(0.0),
      f64TotalLength(0.0),
      f32WorldPerPixX(0.0f),
      f32WorldPerPixY(0.0f) {
    (void)flag;  // accepted for the calibrators' sake; nothing depends on it
    mTagModel = (cv::Mat_<f64>(4, 3) << 0, 0, 0,
                                        kTagSide, 0, 0,
                                        kTagSide, kTagSide, 0,
                                        0, kTagSide, 0);
    if (intrinsics != nullptr) intrinsicMap = *intrinsics;
    if (tagPoints != nullptr) {
        for (const auto& entry : *tagPoints) InnerSV_SetTagPointsEach(entry.second.data(), entry.first);
    }
    InnerSV_TagPointUndistorNormaize();
}

void mCalibrate::InnerSV_SetTagPointsEach(const f64 points[16], int camera) {
    // The key table has rows for cameras 0 to 5 only.
    if (camera < SV_ENUM_CAMERA_LEFT || camera > SV_ENUM_CAMERA_EXTEND2) return;
    const cv::Mat first(4, 2, CV_64F, const_cast<f64*>(points));
    const cv::Mat second(4, 2, CV_64F, const_cast<f64*>(points + 8));
    TagPoints[s8TagKeys[2 * camera]] = first.clone();
    TagPoints[s8TagKeys[2 * camera + 1]] = second.clone();
}

void mCalibrate::InnerSV_TagPointUndistorNormaize() {
    // Two observations per camera with intrinsics, or the observations are unusable.
    if (TagPoints.size() != 2 * intrinsicMap.size()) {
        bTagPointsOk = false;
        return;
    }
    bTagPointsOk = true;
    for (const auto& entry : intrinsicMap) {
        const int camera = entry.first;
        if (camera < SV_ENUM_CAMERA_LEFT || camera > SV_ENUM_CAMERA_EXTEND2) {
            bTagPointsOk = false;  // no keys for such a camera: its observations cannot exist
            break;
        }
        for (int k = 0; k < 2; ++k) {
            const std::string& s8TagKey = s8TagKeys[2 * camera + k];
            // Equal counts with a camera's observations missing (points of one camera,
            // intrinsics of another) are unusable as well.
            if (TagPoints.count(s8TagKey) == 0) {
                bTagPointsOk = false;
                break;
            }
            const cv::Mat normalised = InnerSV_TagPointUndistorNormaizePointEach(camera, s8TagKey);
            // A ray 90 degrees or more off axis has no pinhole image (marked non-finite), and a
            // focal length of 0 makes every value non-finite: the run cannot use them.
            if (!cv::checkRange(normalised)) {
                bTagPointsOk = false;
                break;
            }
            TagPointsUndistorNormaize[s8TagKey] = normalised;
        }
        if (!bTagPointsOk) break;
    }
    if (!bTagPointsOk) {
        TagPointsUndistorNormaize.clear();  // no half-filled map, no file
        return;
    }
    _DumpTagPointUndistor();
}

cv::Mat mCalibrate::InnerSV_TagPointUndistorNormaizePointEach(int camera, const std::string& s8TagKey) {
    // Missing entries read as zero intrinsics / an empty matrix; neither map is changed.
    SV_CAMERA_INTRINSIC_S stIntrinsic = {};
    const auto itIntrinsic = intrinsicMap.find(camera);
    if (itIntrinsic != intrinsicMap.end()) stIntrinsic = itIntrinsic->second;
    const auto itPoints = TagPoints.find(s8TagKey);
    const cv::Mat mIp = (itPoints != TagPoints.end()) ? itPoints->second : cv::Mat();
    LOG(INFO) << "s8TagKey: " << s8TagKey;
    CV_Assert(!mIp.empty());
    CV_Assert(mIp.type() == CV_64F);

    // The reciprocals are kept in single precision, as the stored calibrations were made.
    const f64 f64InvFx = RoundToSingle(1.0 / stIntrinsic.f64Fx);
    const f64 f64InvFy = RoundToSingle(1.0 / stIntrinsic.f64Fy);
    cv::Mat result(mIp.rows, 2, CV_64F);
    for (int i = 0; i < mIp.rows; ++i) {
        const f64 x = (mIp.at<f64>(i, 0) - stIntrinsic.f64Cx) * f64InvFx;
        const f64 y = (mIp.at<f64>(i, 1) - stIntrinsic.f64Cy) * f64InvFy;
        const f64 r = std::sqrt(x * x + y * y);
        f64 k;
        if (r == 0.0) {
            k = 1.0;  // the limit of tan(r) / r: a corner on the principal point stays there
        } else if (r < kHalfPi) {
            k = std::tan(r) / r;
        } else {
            k = std::numeric_limits<f64>::quiet_NaN();  // behind the pinhole plane
        }
        result.at<f64>(i, 0) = k * x;
        result.at<f64>(i, 1) = k * y;
    }
    return result;
}

std::pair<f64, f64> mCalibrate::_GetTagCornersYRange(const std::map<std::string, cv::Mat>& corners) const {
    f64 f64Min = std::numeric_limits<f64>::max();
    f64 f64Max = std::numeric_limits<f64>::lowest();
    for (const auto& entry : corners) {
        const cv::Mat& m = entry.second;
        if (m.rows < 2 || m.type() != CV_64F) continue;  // not a 3 x N corner matrix
        f64 f64RowMin = 0.0;
        f64 f64RowMax = 0.0;
        cv::minMaxLoc(m.row(1), &f64RowMin, &f64RowMax);
        f64Min = std::min(f64Min, f64RowMin);
        f64Max = std::max(f64Max, f64RowMax);
    }
    return {f64Min, f64Max};
}

}  // namespace svmnewcalibrate
}  // namespace sv_avm
}  // namespace norvale
