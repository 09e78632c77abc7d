// The six-camera calibrator object, its image checks and conversions, and the corner check.
// The record checks and conversions are the shared steps of svcalibsteps.h (the four-camera
// twin uses the same ones); the calibrator's members forward to them.
#include "svmcalibratewithSixChnba.h"

#include <limits>

#include <opencv2/imgproc.hpp>

#include "svcalibsteps.h"

namespace {

// Largest byte count of a source record or of a converted image. The engine hands images out
// as records whose sizes are s32 and whose byte counts their users compute from them.
constexpr std::size_t kMaxImageBytes = static_cast<std::size_t>(std::numeric_limits<s32>::max());

// Bytes per pixel of a record by its code; 0 for an unknown code.
std::size_t BytesPerPixel(s32 s32Channel) {
    switch (s32Channel) {
        case 3: return 3;
        case 4: return 4;
        case 0: return 2;  // UYVY: one luma and one chroma byte per pixel
        case 2: return 1;  // NV21: one byte per sample, s32Height counts every buffer row
        default: return 0;
    }
}

}  // namespace

std::size_t ISV_ImageRecordBytes(const SV_CALI_IMAGE_S* image) {
    if (image == nullptr || image->pu8Data == nullptr) return 0;
    if (image->s32Width < 1 || image->s32Height < 1) return 0;
    const std::size_t bpp = BytesPerPixel(image->s32Channel);
    if (bpp == 0) return 0;
    // The converters work on pixel pairs (UYVY, NV21 chroma) and NV21's chroma rows are half
    // the luma rows: a geometry that does not fit would make them read past the buffer.
    if ((image->s32Channel == 0 || image->s32Channel == 2) && (image->s32Width % 2) != 0) return 0;
    if (image->s32Channel == 2 && (image->s32Height % 3) != 0) return 0;

    // Sizes are s32, so each product below fits a 64-bit size_t; the limit is on the result.
    const std::size_t width = static_cast<std::size_t>(image->s32Width);
    const std::size_t height = static_cast<std::size_t>(image->s32Height);
    const std::size_t sourceBytes = width * height * bpp;
    const std::size_t colorRows = (image->s32Channel == 2) ? height * 2 / 3 : height;
    const std::size_t colorBytes = width * colorRows * 3;
    if (sourceBytes > kMaxImageBytes || colorBytes > kMaxImageBytes) return 0;
    return sourceBytes;
}

void ISV_ImageToColorMat(const SV_CALI_IMAGE_S* image, cv::Mat& out) {
    if (ISV_ImageRecordBytes(image) == 0) {
        out.release();
        return;
    }
    const s32 w = image->s32Width;
    const s32 h = image->s32Height;
    // Convert into a fresh matrix: out may share its pixels with another image.
    cv::Mat result;
    switch (image->s32Channel) {
        case 3:
            result = cv::Mat(h, w, CV_8UC3, image->pu8Data).clone();
            break;
        case 4:  // output bytes = input bytes 2, 1, 0; byte 3 dropped
            cv::cvtColor(cv::Mat(h, w, CV_8UC4, image->pu8Data), result, cv::COLOR_RGBA2BGR);
            break;
        case 0:
            cv::cvtColor(cv::Mat(h, w, CV_8UC2, image->pu8Data), result, cv::COLOR_YUV2BGR_UYVY);
            break;
        case 2:  // h buffer rows -> h * 2 / 3 image rows
            cv::cvtColor(cv::Mat(h, w, CV_8UC1, image->pu8Data), result, cv::COLOR_YUV2BGR_NV21);
            break;
        default:
            break;
    }
    out = result;
}

void ISV_ImageToGrayMat(const SV_CALI_IMAGE_S* image, cv::Mat& out) {
    if (ISV_ImageRecordBytes(image) == 0) {
        out.release();
        return;
    }
    const s32 w = image->s32Width;
    const s32 h = image->s32Height;
    cv::Mat result;
    switch (image->s32Channel) {
        case 0:
            cv::cvtColor(cv::Mat(h, w, CV_8UC2, image->pu8Data), result, cv::COLOR_YUV2GRAY_UYVY);
            break;
        case 3:  // BGR weights on the bytes as stored
            cv::cvtColor(cv::Mat(h, w, CV_8UC3, image->pu8Data), result, cv::COLOR_BGR2GRAY);
            break;
        case 4:
            cv::cvtColor(cv::Mat(h, w, CV_8UC4, image->pu8Data), result, cv::COLOR_BGRA2GRAY);
            break;
        case 2:  // every buffer row as it is (luma rows followed by the chroma rows)
            result = cv::Mat(h, w, CV_8UC1, image->pu8Data).clone();
            break;
        default:
            break;
    }
    out = result;
}

std::vector<s32> ISV_RequiredCameras(s32 calimethod) {
    switch (calimethod) {
        case 1: return {SV_ENUM_CAMERA_LEFT, SV_ENUM_CAMERA_RIGHT, SV_ENUM_CAMERA_FRONT};
        case 2: return {SV_ENUM_CAMERA_LEFT, SV_ENUM_CAMERA_RIGHT, SV_ENUM_CAMERA_BACK};
        default: return {SV_ENUM_CAMERA_LEFT, SV_ENUM_CAMERA_RIGHT};  // 0, 3 and unknown values
    }
}

bool ISV_CheckSourceImages(s32 calimethod, const CameraImageMap* images, std::map<s32, cv::Mat>& srcMat) {
    if (images == nullptr) return false;
    for (const s32 s32Cam : ISV_RequiredCameras(calimethod)) {
        if (images->count(s32Cam) == 0) return false;
    }
    for (const auto& entry : *images) {
        if (entry.first < SV_ENUM_CAMERA_LEFT || entry.first > SV_ENUM_CAMERA_EXTEND2) return false;
        if (ISV_ImageRecordBytes(&entry.second) == 0) return false;
    }
    // Convert everything first so that a failure part-way (an allocation) leaves srcMat as it was.
    std::map<s32, cv::Mat> converted;
    for (const auto& entry : *images) {
        ISV_ImageToColorMat(&entry.second, converted[entry.first]);
    }
    for (auto& entry : converted) {
        srcMat[entry.first] = entry.second;
    }
    return true;
}

bool ISV_CheckTagPoints(const std::map<s32, norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T>& tagPointMap) {
    for (const auto& entry : tagPointMap) {
        for (const f64 f64Value : entry.second) {
            if (f64Value == -1.0) return false;
        }
    }
    return true;
}

// ------------------------------------------------------------------------------------------------

SV_Calibrator::SV_Calibrator(const s32* pCalimethod, const s32* pCaliVersion)
    : g_mCaliObjectPtr(),
      calimethod(pCalimethod != nullptr ? *pCalimethod : 0),
      s32CaliVersion(pCaliVersion != nullptr ? *pCaliVersion : 0) {}

SV_Calibrator::~SV_Calibrator() {
    srcMat.clear();
    intrinsicMap.clear();
    tagPointMap.clear();
    g_mCaliObjectPtr.reset();
    // The remaining members release themselves.
}

bool SV_Calibrator::CheckSourceImage(const CameraImageMap* images) {
    return ISV_CheckSourceImages(calimethod, images, srcMat);
}

void SV_Calibrator::InnerSV_ImageToColorMat(const SV_CALI_IMAGE_S* image, cv::Mat& out) {
    ISV_ImageToColorMat(image, out);
}

void SV_Calibrator::InnerSV_ImageToGrayMat(const SV_CALI_IMAGE_S* image, cv::Mat& out) {
    ISV_ImageToGrayMat(image, out);
}

bool SV_Calibrator::InnerSV_CheckTagPoints() { return ISV_CheckTagPoints(tagPointMap); }
