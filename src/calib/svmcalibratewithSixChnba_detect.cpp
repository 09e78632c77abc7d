// Marker detection and slot assignment of the six-camera calibrator.
//
// Six tag16h5 markers lie on the ground and every camera sees two of them. The rig uses the ids
// 11 and 23 only, so a camera's two markers are told apart by where they appear in its image:
// slot 0 takes the one farther left, slot 1 the one farther right (position = largest corner
// x). One detector run per image; the decision-margin threshold is raised over that run until
// no more than the allowed number of markers remain. The detector run, the margin passes and
// the loop over the cameras are the shared core of svcalibsteps_detect.cpp.
#include "svmcalibratewithSixChnba.h"

#include <iostream>

#include "svcalibsteps.h"

namespace {

constexpr s32 kQuadSigma = 1;  // blur before the quad search, full resolution

// Per-camera count lines on standard output after the margin passes: front and back cameras
// report when they kept their two markers, side cameras always. Their texts are part of the
// tool's fixed output and stay as they stand.
constexpr const char* kFrontBackCountLine = "vv2== chn : ";
constexpr const char* kSideCountLine = "vv3== chn : ";

}  // namespace

bool ISV_IsRigTagId(s32 s32Id) { return s32Id == 11 || s32Id == 23; }

void ISV_AssignSixChnTagSlots(s32 s32Ch, s32 s32Columns, const std::vector<SV_TAG_DETECTION_S>& tags,
                              f64 slot0[8], f64 slot1[8]) {
    // Fills slot 0 from record i and slot 1 from record j.
    auto fill = [&](std::size_t i, std::size_t j) {
        ISV_FillTagSlot(tags[i], slot0);
        ISV_FillTagSlot(tags[j], slot1);
    };
    const std::size_t n = tags.size();
    if (n == 1) {
        ISV_FillTagSlot(tags[0], ISV_TagPosition(tags[0]) > s32Columns * 0.5 ? slot1 : slot0);
        return;
    }
    if (n == 2 || (n == 3 && (s32Ch == SV_ENUM_CAMERA_FRONT || s32Ch == SV_ENUM_CAMERA_BACK))) {
        const f64 a = ISV_TagPosition(tags[0]);
        const f64 b = ISV_TagPosition(tags[1]);
        if (b > a) fill(0, 1); else fill(1, 0);
        return;
    }
    if (n != 3) return;  // none, or more than the passes could bring down: nothing written

    const f64 a = ISV_TagPosition(tags[0]);
    const f64 b = ISV_TagPosition(tags[1]);
    const f64 c = ISV_TagPosition(tags[2]);
    if (s32Ch == SV_ENUM_CAMERA_LEFT || s32Ch == SV_ENUM_CAMERA_EXTEND2) {
        // The camera's own markers are the two farthest right; the left one goes to slot 0.
        if (b > a) {
            if (c > b) fill(1, 2);
            else if (c > a) fill(2, 1);
            else fill(0, 1);
        } else {
            if (b > c) fill(1, 0);
            else if (c > a) fill(0, 2);
            else fill(2, 0);
        }
    } else if (s32Ch == SV_ENUM_CAMERA_RIGHT || s32Ch == SV_ENUM_CAMERA_EXTEND1) {
        // The camera's own markers are the two farthest left.
        if (b > a) {
            if (c > b) fill(0, 1);
            else if (c > a) fill(0, 2);
            else fill(2, 0);
        } else {
            if (b > c) fill(2, 1);
            else if (c > a) fill(1, 0);
            else fill(1, 2);
        }
    }
}

s32 ISV_DetectSixChnTags(s32 s32Ch, const cv::Mat& gray, s32 s32QuadSigma,
                         std::vector<SV_TAG_DETECTION_S>& tags) {
    tags.clear();
    std::vector<SV_TAG_RAW_DETECTION_S> raw;
    if (ISV_RunTagDetector(gray, s32QuadSigma, raw) != SV_SUCCESS || raw.empty()) return SV_FAILURE;
    // Front and back cameras see no third marker; a side camera may catch its neighbour's.
    const u32 u32Allowed = (s32Ch == SV_ENUM_CAMERA_FRONT || s32Ch == SV_ENUM_CAMERA_BACK) ? 2u : 3u;
    return ISV_FilterTagPasses(raw, ISV_IsRigTagId, u32Allowed, tags);
}

void ISV_DetectSixChnTagSlots(s32 s32Ch, const cv::Mat& gray, f64* slot0, f64* slot1) {
    std::vector<SV_TAG_DETECTION_S> tags;
    ISV_DetectSixChnTags(s32Ch, gray, kQuadSigma, tags);  // detects on its own copy of gray
    if (s32Ch == SV_ENUM_CAMERA_FRONT || s32Ch == SV_ENUM_CAMERA_BACK) {
        if (tags.size() == 2) std::cout << kFrontBackCountLine << s32Ch << " Tags.size() " << 2 << std::endl;
    } else {
        std::cout << kSideCountLine << s32Ch << " Tags.size() " << tags.size() << std::endl;
    }
    ISV_AssignSixChnTagSlots(s32Ch, gray.cols, tags, slot0, slot1);
}

// ------------------------------------------------------------------------------------------------

void SV_Calibrator::InnerSV_DetectAllTags() {
    ISV_DetectAllTags(srcMat, tagPointMap, ISV_DetectSixChnTagSlots);
}

void SV_Calibrator::InnerSV_AssignTagSlots(s32 s32Ch, const cv::Mat& gray, f64 slot0[8], f64 slot1[8]) {
    ISV_DetectSixChnTagSlots(s32Ch, gray, slot0, slot1);
}

s32 SV_Calibrator::InnerSV_DetectTags(s32 s32Ch, const cv::Mat& gray, s32 s32QuadSigma,
                                      std::vector<SV_TAG_DETECTION_S>& tags) {
    return ISV_DetectSixChnTags(s32Ch, gray, s32QuadSigma, tags);
}
