// Marker detection and slot assignment.
//
// Six tag16h5 markers lie on the ground and every camera sees two of them. The rig uses the ids
// 11 and 23 only, so a camera's two markers are told apart by where they appear in its image:
// slot 0 takes the one farther left, slot 1 the one farther right (position = largest corner
// x). One detector run per image; the decision-margin threshold is raised over that run until
// no more than the allowed number of markers remain.
#include <algorithm>
#include <iostream>

#include <apriltag/apriltag.h>
#include <apriltag/tag16h5.h>
#include <opencv2/imgproc.hpp>

#include "svcalibsteps.h"
#include "svmcalibratewithSixChnba.h"

namespace {

constexpr s32 kFirstThreshold = 60;  // decision margin that a kept marker must exceed at first
constexpr s32 kThresholdPasses = 40; // thresholds 60 .. 99
constexpr s32 kQuadSigma = 1;        // blur before the quad search, full resolution

// Smallest width and height the detector is run on, pixels. libapriltag 3.3 reads and writes
// outside its buffers on smaller images (measured with AddressSanitizer and valgrind on
// uniform, noise and checker images of every size from 1 x 1 to 20 x 20 and of sides 64 to
// 4000 against 1 to 24, quad sigma 1 to 3): below 3 rows it crashes in the quad threshold
// step; that step works in 4 x 4 tiles and needs a width and a height of 4; the blur before it
// (kernel 4 sigma + 1) writes outside rows and columns shorter than 5 at sigma 2 and 7 at
// sigma 3. 16 is more than twice the largest of these. It costs nothing real: the smallest
// marker the engine's runs find fills 24 x 24 pixels at sigma 1 (3 pixels a cell) and 12 x 12
// at sigma 3, in images far below any camera frame. Decimation is 1 (none) in every run.
constexpr s32 kMinDetectSide = 16;

// The count line every detector run writes.
void PrintDetectedCount(int n) { std::cout << n << " tags detected" << std::endl; }

}  // namespace

void ISV_SourceToGray(const cv::Mat& source, cv::Mat& gray) {
    cv::cvtColor(source, gray, cv::COLOR_BGR2GRAY);
}

void ISV_DetectAllTags(const std::map<s32, cv::Mat>& srcMat,
                       std::map<s32, norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T>& tagPointMap,
                       const ISV_ASSIGN_TAG_SLOTS_F& assignSlots) {
    for (const auto& entry : srcMat) {
        cv::Mat gray;
        ISV_SourceToGray(entry.second, gray);
        norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T points;
        points.fill(-1.0);
        assignSlots(entry.first, gray, points.data(), points.data() + 8);
        tagPointMap[entry.first] = points;
    }
}

s32 ISV_RunTagDetector(const cv::Mat& gray, s32 s32QuadSigma, std::vector<SV_TAG_RAW_DETECTION_S>& raw) {
    raw.clear();
    if (gray.empty() || gray.type() != CV_8UC1) return SV_FAILURE;
    if (gray.cols < kMinDetectSide || gray.rows < kMinDetectSide) {
        PrintDetectedCount(0);  // too small to show a marker: a run that finds none
        return SV_SUCCESS;
    }

    apriltag_family_t* pstFamily = tag16h5_create();
    if (pstFamily == nullptr) return SV_FAILURE;
    apriltag_detector_t* pstDetector = apriltag_detector_create();
    if (pstDetector == nullptr) {
        tag16h5_destroy(pstFamily);
        return SV_FAILURE;
    }
    apriltag_detector_add_family_bits(pstDetector, pstFamily, 2);
    pstDetector->nthreads = 1;
    pstDetector->quad_decimate = 1.0f;
    pstDetector->quad_sigma = static_cast<float>(s32QuadSigma);
    pstDetector->refine_edges = true;
    pstDetector->decode_sharpening = 0.5;
    pstDetector->debug = false;

    // The detector blurs the image it is given in place: hand it a private, packed copy
    // (row stride = columns).
    cv::Mat work = gray.clone();
    image_u8_t stImage = {work.cols, work.rows, work.cols, work.data};
    zarray_t* pstDetections = apriltag_detector_detect(pstDetector, &stImage);
    const int n = (pstDetections != nullptr) ? zarray_size(pstDetections) : 0;
    PrintDetectedCount(n);

    raw.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        apriltag_detection_t* pstDet = nullptr;
        zarray_get(pstDetections, i, &pstDet);
        SV_TAG_RAW_DETECTION_S stRaw;
        stRaw.s32Id = pstDet->id;
        stRaw.f64DecisionMargin = pstDet->decision_margin;
        for (int k = 0; k < 4; ++k) {
            stRaw.f64Corners[k][0] = pstDet->p[k][0];
            stRaw.f64Corners[k][1] = pstDet->p[k][1];
        }
        raw.push_back(stRaw);
    }

    if (pstDetections != nullptr) apriltag_detections_destroy(pstDetections);
    apriltag_detector_destroy(pstDetector);
    tag16h5_destroy(pstFamily);
    return SV_SUCCESS;
}

bool ISV_IsRigTagId(s32 s32Id) { return s32Id == 11 || s32Id == 23; }

s32 ISV_FilterTagPasses(const std::vector<SV_TAG_RAW_DETECTION_S>& raw, ISV_TAG_ID_FILTER_F pfnIdFilter,
                        u32 u32Allowed, std::vector<SV_TAG_DETECTION_S>& tags) {
    s32 s32Threshold = kFirstThreshold;
    for (s32 s32Pass = 1; s32Pass <= kThresholdPasses; ++s32Pass, ++s32Threshold) {
        tags.clear();
        for (const SV_TAG_RAW_DETECTION_S& stRaw : raw) {
            if (pfnIdFilter != nullptr && !pfnIdFilter(stRaw.s32Id)) continue;
            if (!(stRaw.f64DecisionMargin > s32Threshold)) continue;
            SV_TAG_DETECTION_S stTag;
            stTag.f64DecisionMargin = stRaw.f64DecisionMargin;
            std::copy(&stRaw.f64Corners[0][0], &stRaw.f64Corners[0][0] + 8, &stTag.f64Corners[0][0]);
            tags.push_back(stTag);
        }
        if (tags.empty()) return SV_FAILURE;
        if (tags.size() <= u32Allowed) break;
    }
    return SV_SUCCESS;
}

f64 ISV_TagPosition(const SV_TAG_DETECTION_S& tag) {
    return std::max(std::max(tag.f64Corners[0][0], tag.f64Corners[1][0]),
                    std::max(tag.f64Corners[2][0], tag.f64Corners[3][0]));
}

void ISV_FillTagSlot(const SV_TAG_DETECTION_S& tag, f64 slot[8]) {
    std::copy(&tag.f64Corners[0][0], &tag.f64Corners[0][0] + 8, slot);
}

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

// ------------------------------------------------------------------------------------------------

void SV_Calibrator::InnerSV_DetectAllTags() {
    ISV_DetectAllTags(srcMat, tagPointMap, [this](s32 s32Ch, const cv::Mat& gray, f64* slot0, f64* slot1) {
        InnerSV_AssignTagSlots(s32Ch, gray, slot0, slot1);
    });
}

void SV_Calibrator::InnerSV_AssignTagSlots(s32 s32Ch, const cv::Mat& gray, f64 slot0[8], f64 slot1[8]) {
    std::vector<SV_TAG_DETECTION_S> tags;
    InnerSV_DetectTags(s32Ch, gray, kQuadSigma, tags);  // detects on its own copy of gray
    if (s32Ch == SV_ENUM_CAMERA_FRONT || s32Ch == SV_ENUM_CAMERA_BACK) {
        if (tags.size() == 2) std::cout << "vv2== chn : " << s32Ch << " Tags.size() " << 2 << std::endl;
    } else {
        std::cout << "vv3== chn : " << s32Ch << " Tags.size() " << tags.size() << std::endl;
    }
    ISV_AssignSixChnTagSlots(s32Ch, gray.cols, tags, slot0, slot1);
}

s32 SV_Calibrator::InnerSV_DetectTags(s32 s32Ch, const cv::Mat& gray, s32 s32QuadSigma,
                                      std::vector<SV_TAG_DETECTION_S>& tags) {
    tags.clear();
    std::vector<SV_TAG_RAW_DETECTION_S> raw;
    if (ISV_RunTagDetector(gray, s32QuadSigma, raw) != SV_SUCCESS || raw.empty()) return SV_FAILURE;
    // Front and back cameras see no third marker; a side camera may catch its neighbour's.
    const u32 u32Allowed = (s32Ch == SV_ENUM_CAMERA_FRONT || s32Ch == SV_ENUM_CAMERA_BACK) ? 2u : 3u;
    return ISV_FilterTagPasses(raw, ISV_IsRigTagId, u32Allowed, tags);
}
