// Marker detection and slot assignment of the four-camera calibrator.
//
// Unlike the six-camera rig, the markers of this front end may carry any tag16h5 id, so no id
// is filtered out and every camera follows one rule: the margin passes keep at most three
// markers, and when a run does not keep exactly two the detector runs again with a stronger
// blur before the quads are searched (quad sigma 1, then 2, then 3); a blur removes small,
// busy patterns that decode as weak markers. The last run's records fill the slots: slot 0 the
// marker farther left (position = largest corner x), slot 1 the one farther right. Nothing
// tells a camera's own two markers from a third it sees, so each camera must see its own two
// only, or a third that the blur removes (bench/detect_bench --four-camera-figures;
// docs/measurements.md, "The four-camera calibrator's needs"). The detector run, the margin
// passes and the loop over the cameras are the shared core of svcalibsteps_detect.cpp.
#include "svmcalibratewithba.h"

#include <iostream>

#include "svcalibsteps.h"

namespace {

constexpr u32 kAllowedTags = 3;     // markers the margin passes may leave, every camera
constexpr s32 kFirstQuadSigma = 1;  // blur of the first run
constexpr s32 kLastQuadSigma = 3;   // blur of the last run
// Written to standard output right after the count line of a run that found nothing, without a
// line end; the text is part of the tool's fixed output and stays as it stands.
constexpr const char* kNothingDetectedMark = "====AAA";

}  // namespace

s32 ISV_AssignFourChnTagSlots(s32 s32Columns, const std::vector<SV_TAG_DETECTION_S>& tags, f64 slot0[8],
                              f64 slot1[8]) {
    if (tags.empty()) return SV_FAILURE;
    if (tags.size() == 1) {
        // A lone marker goes by the image half it lies in; the middle column counts as left.
        if (ISV_TagPosition(tags[0]) > s32Columns * 0.5) {
            ISV_FillTagSlot(tags[0], slot1);
            return 1;
        }
        ISV_FillTagSlot(tags[0], slot0);
        return 0;
    }
    // Two or more: the first two in list order, the one farther left in slot 0.
    const f64 a = ISV_TagPosition(tags[0]);
    const f64 b = ISV_TagPosition(tags[1]);
    if (b > a) {
        ISV_FillTagSlot(tags[0], slot0);
        ISV_FillTagSlot(tags[1], slot1);
    } else {
        ISV_FillTagSlot(tags[1], slot0);
        ISV_FillTagSlot(tags[0], slot1);
    }
    return 0;
}

s32 ISV_DetectFourChnTags(const cv::Mat& gray, s32 s32QuadSigma, std::vector<SV_TAG_DETECTION_S>& tags) {
    tags.clear();
    std::vector<SV_TAG_RAW_DETECTION_S> raw;
    if (ISV_RunTagDetector(gray, s32QuadSigma, raw) != SV_SUCCESS) return SV_FAILURE;
    if (raw.empty()) {
        std::cout << kNothingDetectedMark << std::flush;
        return SV_FAILURE;
    }
    return ISV_FilterTagPasses(raw, nullptr, kAllowedTags, tags);
}

s32 ISV_DetectFourChnTagSlots(const cv::Mat& gray, f64* slot0, f64* slot1) {
    std::vector<SV_TAG_DETECTION_S> tags;
    for (s32 s32Sigma = kFirstQuadSigma; s32Sigma <= kLastQuadSigma; ++s32Sigma) {
        ISV_DetectFourChnTags(gray, s32Sigma, tags);  // detects on its own copy of gray
        if (tags.size() == 2) break;
    }
    return ISV_AssignFourChnTagSlots(gray.cols, tags, slot0, slot1);
}

void ISV_DetectFourChnCameraTagSlots(s32 /*s32Ch*/, const cv::Mat& gray, f64* slot0, f64* slot1) {
    // One slot rule for every camera; the assignment's result is not needed.
    (void)ISV_DetectFourChnTagSlots(gray, slot0, slot1);
}

// ------------------------------------------------------------------------------------------------

void SV_CalibratorFourChn::InnerSV_DetectAllTags() {
    ISV_DetectAllTags(srcMat, tagPointMap, ISV_DetectFourChnCameraTagSlots);
}

s32 SV_CalibratorFourChn::InnerSV_AssignTagSlots(const cv::Mat& gray, f64 slot0[8], f64 slot1[8]) {
    return ISV_DetectFourChnTagSlots(gray, slot0, slot1);
}

s32 SV_CalibratorFourChn::InnerSV_DetectTags(const cv::Mat& gray, s32 s32QuadSigma,
                                             std::vector<SV_TAG_DETECTION_S>& tags) {
    return ISV_DetectFourChnTags(gray, s32QuadSigma, tags);
}
