// The camera views and manual corrections both calibrators share (svcalibshared.h): the
// annotated camera image and its image circle, corner and intrinsics corrections, the
// magnifier, the source image, the vehicle-frame corrections and the posed camera records.
//
// Views hand out pixels the calibrator (or its core) owns: R, G, B bytes, rows packed. Drawing
// colours are given in that stored order, so (255, 0, 0) is red. Corner and intrinsics
// corrections only change the calibrator's maps (they reach the calibration through the next
// ReCalibrate); vehicle-frame corrections act on the current core at once.
#include "svcalibshared.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <glog/logging.h>
#include <opencv2/imgproc.hpp>

#include "svmcaliresult.h"

using norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T;

namespace {

constexpr f64 kPi = 3.14159265358979323846;

// Marker corners and the image circle are drawn in red.
const cv::Scalar kMarkColour(255, 0, 0);
// Cross-hair of the magnifier: magenta.
const cv::Scalar kCrossHairColour(255, 0, 255);

// With SV_LOST_CORNER_AT_30_30 a lost corner (coordinate below 0) is drawn at this pixel.
const cv::Point kLostCornerPixel(30, 30);

// Side of the magnified patch in source pixels, and of the magnifier image.
constexpr s32 kPatchSide = 20;
constexpr s32 kMagnifierSide = 100;

// Truncates a pixel coordinate to int for drawing. Values outside any image are kept far
// outside it instead of overflowing the conversion; a NaN becomes -1 (a lost coordinate).
s32 TruncPixel(f64 f64Value) {
    if (std::isnan(f64Value)) return -1;
    return static_cast<s32>(std::clamp(f64Value, -1.0e7, 1.0e7));
}

// A cross of two 20-pixel lines at the corner and its number 1..8 beside it.
void DrawCorner(cv::Mat& image, const cv::Point& corner, s32 s32Number) {
    cv::line(image, corner - cv::Point(10, 0), corner + cv::Point(10, 0), kMarkColour, 3,
             cv::LINE_8);
    cv::line(image, corner - cv::Point(0, 10), corner + cv::Point(0, 10), kMarkColour, 3,
             cv::LINE_8);
    cv::putText(image, std::to_string(s32Number), corner + cv::Point(12, 12),
                cv::FONT_HERSHEY_SIMPLEX, 1.2, kMarkColour, 2, cv::LINE_8);
}

// The camera's source image for a view, or null after an error line: pszNoImages when srcMat
// is empty, "srcMat.count(s32CamId)==0" when the camera has no image.
const cv::Mat* ViewSource(const SV_CALIB_MEMBERS_S& stMembers, s32 s32CamId, const char* pszNoImages) {
    if (stMembers.srcMat.empty()) {
        LOG(ERROR) << pszNoImages;
        return nullptr;
    }
    const auto source = stMembers.srcMat.find(s32CamId);
    if (source == stMembers.srcMat.end()) {
        LOG(ERROR) << "srcMat.count(s32CamId)==0";
        return nullptr;
    }
    return &source->second;
}

}  // namespace

void ISV_FillView(const cv::Mat& image, SV_CALI_IMAGE_S* out) {
    out->pu8Data = image.data;
    out->s32Width = image.cols;
    out->s32Height = image.rows;
}

s32 ISV_GetCameraImage(const SV_CALIB_MEMBERS_S& stMembers, s32 s32CamId, SV_LOST_CORNER_E eLost,
                       SV_CALI_IMAGE_S* image) {
    const cv::Mat* source = ViewSource(stMembers, s32CamId, "srcMat.size()==0 ");
    if (source == nullptr) return SV_FAILURE;
    cv::Mat drawing = source->clone();

    const auto corners = stMembers.tagPointMap.find(s32CamId);
    if (corners != stMembers.tagPointMap.end()) {
        const SV_TAG_POINTS_T& points = corners->second;
        for (s32 s32I = 0; s32I < 8; s32I++) {
            cv::Point corner(TruncPixel(points[2 * s32I]), TruncPixel(points[2 * s32I + 1]));
            if (eLost == SV_LOST_CORNER_SKIPPED) {
                // Only the "not found" mark is left out; other negative values are drawn
                // where they are, partly outside the image.
                if (corner.x == -1 || corner.y == -1) continue;
            } else if (corner.x < 0 || corner.y < 0) {
                corner = kLostCornerPixel;
            }
            DrawCorner(drawing, corner, s32I + 1);
        }
    }
    const auto intrinsic = stMembers.intrinsicMap.find(s32CamId);
    if (intrinsic != stMembers.intrinsicMap.end()) ISV_DrawImageCircle(&intrinsic->second, drawing);

    cv::Mat& stored = stMembers.drawMat[s32CamId];
    stored = drawing;  // releases the previous annotated image of this camera
    ISV_FillView(stored, image);
    return SV_SUCCESS;
}

void ISV_DrawImageCircle(const SV_CAMERA_INTRINSIC_S* intrinsic, cv::Mat& image) {
    // The image circle of an equidistant fisheye is where the ray at 90 degrees lands:
    // radius fx * pi / 2. A focal length nudged below 0 leaves only the centre mark.
    const cv::Point centre(TruncPixel(intrinsic->f64Cx), TruncPixel(intrinsic->f64Cy));
    const s32 s32Radius = TruncPixel(intrinsic->f64Fx * kPi * 0.5);
    if (s32Radius >= 0) cv::circle(image, centre, s32Radius, kMarkColour, 3, cv::LINE_8);
    cv::circle(image, centre, 5, kMarkColour, 3, cv::LINE_8);
}

s32 ISV_SetTagPoint(const SV_CALIB_MEMBERS_S& stMembers, s32 s32CamId, s32 s32Index, const f64 point[2],
                    SV_LOST_CORNER_E eLost, SV_CALI_IMAGE_S* image) {
    if (s32Index < 0 || s32Index > 7) return SV_FAILURE;

    auto entry = stMembers.tagPointMap.find(s32CamId);
    if (entry == stMembers.tagPointMap.end()) {
        // A camera without detected corners: its other seven corners count as lost (-1)
        // until the operator sets them, so a recalibration cannot run on made-up corners.
        SV_TAG_POINTS_T lost;
        lost.fill(-1.0);
        entry = stMembers.tagPointMap.emplace(s32CamId, lost).first;
    }
    entry->second[2 * s32Index] = point[0];
    entry->second[2 * s32Index + 1] = point[1];
    return ISV_GetCameraImage(stMembers, s32CamId, eLost, image);
}

s32 ISV_AdjustInner(const SV_CALIB_MEMBERS_S& stMembers, s32 s32CamId, f64 f64Zoom, f64 f64Dx, f64 f64Dy,
                    SV_LOST_CORNER_E eLost, SV_CALI_IMAGE_S* image) {
    const auto entry = stMembers.intrinsicMap.find(s32CamId);
    if (entry == stMembers.intrinsicMap.end()) return SV_FAILURE;
    // A zoom of z grows the drawn image circle (radius fx * pi / 2) by z pixels.
    SV_CAMERA_INTRINSIC_S& intrinsic = entry->second;
    intrinsic.f64Fx += f64Zoom * 2.0 / kPi;
    intrinsic.f64Fy = intrinsic.f64Fx;
    intrinsic.f64Cx += f64Dx;
    intrinsic.f64Cy += f64Dy;
    return ISV_GetCameraImage(stMembers, s32CamId, eLost, image);
}

s32 ISV_GetMagnifier(const SV_CALIB_MEMBERS_S& stMembers, s32 s32CamId, const s32 pixel[2], SV_CALI_IMAGE_S* image) {
    const cv::Mat* source = ViewSource(stMembers, s32CamId, "srcMat.size()==0");
    if (source == nullptr) return SV_FAILURE;
    const cv::Mat& src = *source;
    // The patch's top-left corner (x - 10, y - 10) must leave a margin of one pixel beyond
    // the 20 x 20 patch at the right and bottom edges. 64-bit: pixel comes from the caller.
    const s64 s64Left = static_cast<s64>(pixel[0]) - kPatchSide / 2;
    const s64 s64Top = static_cast<s64>(pixel[1]) - kPatchSide / 2;
    if (s64Left < 0 || s64Left >= static_cast<s64>(src.cols) - (kPatchSide + 1) || s64Top < 0 ||
        s64Top >= static_cast<s64>(src.rows) - (kPatchSide + 1)) {
        return SV_FAILURE;
    }
    cv::Mat patch = src(cv::Rect(static_cast<s32>(s64Left), static_cast<s32>(s64Top), kPatchSide,
                                 kPatchSide)).clone();
    cv::line(patch, cv::Point(0, 10), cv::Point(19, 10), kCrossHairColour, 1, cv::LINE_8);
    cv::line(patch, cv::Point(10, 0), cv::Point(10, 19), kCrossHairColour, 1, cv::LINE_8);
    cv::resize(patch, stMembers.magnifierMat, cv::Size(kMagnifierSide, kMagnifierSide), 0, 0,
               cv::INTER_LINEAR);
    ISV_FillView(stMembers.magnifierMat, image);
    return SV_SUCCESS;
}

s32 ISV_GetSourceImage(const SV_CALIB_MEMBERS_S& stMembers, s32 s32CamId, SV_CALI_IMAGE_S* image) {
    const auto source = stMembers.srcMat.find(s32CamId);
    if (source == stMembers.srcMat.end()) return SV_FAILURE;
    ISV_FillView(source->second, image);
    return SV_SUCCESS;
}

s32 ISV_SetVehicleOffset(const SV_CALIB_MEMBERS_S& stMembers, s32 s32LengthStep, s32 s32WidthStep,
                         const s32 shift[2]) {
    if (!stMembers.g_mCaliObjectPtr) return SV_FAILURE;
    norvale::sv_avm::svmnewcalibrate::mCalibrate& core = *stMembers.g_mCaliObjectPtr;
    // Only the first non-zero of length step, width step and shift is applied.
    if (s32LengthStep != 0) return core.setVehicleLengthOffset(s32LengthStep);
    if (s32WidthStep != 0) return core.setVehicleWidththOffset(s32WidthStep);
    if (shift[0] == 0 && shift[1] == 0) return SV_SUCCESS;
    // The shift converts bird's-eye pixels with the scales of the last composition; the core
    // refuses it until a composition has set them.
    return core.shiftWorld(shift) ? SV_SUCCESS : SV_FAILURE;
}

s32 ISV_RotateVehicle(const SV_CALIB_MEMBERS_S& stMembers, f32 f32Angle) {
    if (!stMembers.g_mCaliObjectPtr) return SV_FAILURE;
    // A non-finite angle would turn every camera pose into NaN for good.
    if (!std::isfinite(f32Angle)) return SV_FAILURE;
    stMembers.g_mCaliObjectPtr->rotateWorld(f32Angle);
    return SV_SUCCESS;
}

SV_CAMERA_PARAM_S ISV_PosedCameraParam(s32 s32Cam, const SV_CAMERA_EXTRINSIC_S& pose,
                                       const std::map<int, SV_CAMERA_INTRINSIC_S>& intrinsics) {
    SV_CAMERA_INTRINSIC_S intrinsic = {};
    const auto found = intrinsics.find(s32Cam);
    if (found != intrinsics.end()) intrinsic = found->second;
    SV_CAMERA_PARAM_S record;
    InnerSV_BuildCameraParam(&pose, &intrinsic, &record);
    return record;
}

s32 ISV_GetCameraParams(const SV_CALIB_MEMBERS_S& stMembers, std::vector<SV_CAMERA_PARAM_S>* params) {
    if (!stMembers.g_mCaliObjectPtr) return SV_FAILURE;
    const std::map<int, SV_CAMERA_EXTRINSIC_S> poses = stMembers.g_mCaliObjectPtr->getVehiclePoses();
    const std::map<int, SV_CAMERA_INTRINSIC_S>& intrinsics = stMembers.g_mCaliObjectPtr->intrinsicMap;
    for (const auto& pose : poses) params->push_back(ISV_PosedCameraParam(pose.first, pose.second, intrinsics));
    return params->empty() ? SV_FAILURE : SV_SUCCESS;
}
