// Image records into source images: the record checks and conversions, the cameras each
// calimethod requires, the check and conversion of a calibrator's supplied images, and the
// check of its marker corners. Shared by both calibrators (svcalibsteps.h).
#include "svcalibsteps.h"

#include <limits>

#include <glog/logging.h>
#include <opencv2/imgproc.hpp>

namespace {

// The engine hands images out as records whose sizes are s32 and whose byte counts their users
// compute from them: the size limit keeps every record (at most four bytes per pixel) and every
// converted image within an s32 count.
static_assert(static_cast<s64>(SV_MAX_IMAGE_SIDE) * SV_MAX_IMAGE_SIDE * 4 <= std::numeric_limits<s32>::max(),
              "a record of the largest size must fit an s32 byte count");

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

// Rows of the image a record shows: NV21 buffers hold 3 / 2 rows per image row.
s32 ImageRows(const SV_CALI_IMAGE_S* image) {
    return image->s32Channel == 2 ? static_cast<s32>(static_cast<s64>(image->s32Height) * 2 / 3) : image->s32Height;
}

// True when the image a record shows is wider or higher than the engine takes.
bool RecordTooLarge(const SV_CALI_IMAGE_S* image) {
    return image->s32Width > SV_MAX_IMAGE_SIDE || ImageRows(image) > SV_MAX_IMAGE_SIDE;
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

    if (RecordTooLarge(image)) return 0;
    return static_cast<std::size_t>(image->s32Width) * static_cast<std::size_t>(image->s32Height) * bpp;
}

namespace {

// The record's bytes as a matrix of its stored layout (h rows of w pixels of BytesPerPixel
// bytes, NV21 counted by buffer rows), sharing the record's pixels; empty for a record that
// ISV_ImageRecordBytes refuses.
cv::Mat RecordPixels(const SV_CALI_IMAGE_S* image) {
    if (ISV_ImageRecordBytes(image) == 0) return cv::Mat();
    const int s32Type = CV_8UC(static_cast<int>(BytesPerPixel(image->s32Channel)));
    return cv::Mat(image->s32Height, image->s32Width, s32Type, image->pu8Data);
}

// Conversion code "the record's bytes as they are" (no OpenCV colour conversion).
constexpr int kCopy = -1;

// OpenCV colour conversion into one target format, by the record's code.
struct RecordConversions {
    int s32Uyvy;    // code 0
    int s32Nv21;    // code 2
    int s32Bytes3;  // code 3
    int s32Bytes4;  // code 4
};

// Converts a record into a fresh matrix (out may share its pixels with another image); an
// unusable record releases out.
void ConvertRecord(const SV_CALI_IMAGE_S* image, const RecordConversions& codes, cv::Mat& out) {
    const cv::Mat source = RecordPixels(image);
    if (source.empty()) {
        out.release();
        return;
    }
    int s32Code = codes.s32Bytes4;  // code 4: RecordPixels refuses the codes not listed here
    switch (image->s32Channel) {
        case 0: s32Code = codes.s32Uyvy; break;
        case 2: s32Code = codes.s32Nv21; break;
        case 3: s32Code = codes.s32Bytes3; break;
        default: break;
    }
    cv::Mat result;
    if (s32Code == kCopy) {
        result = source.clone();
    } else {
        cv::cvtColor(source, result, s32Code);
    }
    out = result;
}

}  // namespace

void ISV_ImageToColorMat(const SV_CALI_IMAGE_S* image, cv::Mat& out) {
    // Code 4: output bytes = input bytes 2, 1, 0, byte 3 dropped. NV21: h buffer rows give
    // h * 2 / 3 image rows.
    ConvertRecord(image, {cv::COLOR_YUV2BGR_UYVY, cv::COLOR_YUV2BGR_NV21, kCopy, cv::COLOR_RGBA2BGR}, out);
}

void ISV_ImageToGrayMat(const SV_CALI_IMAGE_S* image, cv::Mat& out) {
    // Codes 3 and 4: BGR weights on the bytes as stored. NV21: every buffer row as it is (luma
    // rows followed by the chroma rows).
    ConvertRecord(image, {cv::COLOR_YUV2GRAY_UYVY, kCopy, cv::COLOR_BGR2GRAY, cv::COLOR_BGRA2GRAY}, out);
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
        if (ISV_ImageRecordBytes(&entry.second) == 0) {
            if (entry.second.pu8Data != nullptr && RecordTooLarge(&entry.second)) {
                LOG(ERROR) << "image of camera " << entry.first << " is " << entry.second.s32Width << " x "
                           << ImageRows(&entry.second) << " pixels, more than " << SV_MAX_IMAGE_SIDE << " on a side";
            }
            return false;
        }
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
