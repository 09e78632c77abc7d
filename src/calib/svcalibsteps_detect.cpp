// The marker detection core both calibrators run: the source image in gray, the per-camera
// loop that fills tagPointMap through a calibrator's slot assignment, one run of the tag16h5
// detector, the decision-margin passes over its detections, and the helpers that place a kept
// detection into a slot. Which ids a calibrator keeps, how many markers it allows, how often it
// runs the detector and how it assigns the slots are its own (svmcalibratewithSixChnba_detect.cpp,
// svmcalibratewithba_detect.cpp).
#include "svcalibsteps.h"

#include <algorithm>
#include <iostream>

#include <apriltag/apriltag.h>
#include <apriltag/tag16h5.h>
#include <opencv2/imgproc.hpp>

namespace {

constexpr s32 kFirstThreshold = 60;  // decision margin that a kept marker must exceed at first
constexpr s32 kThresholdPasses = 40; // thresholds 60 .. 99

// Smallest width and height the detector is run on, pixels. libapriltag 3.3 reads and writes
// outside its buffers on smaller images: below 3 rows it crashes in the quad threshold step;
// that step works in 4 x 4 tiles and needs a width and a height of 4; the blur before it
// (kernel 4 sigma + 1) writes outside rows and columns shorter than 5 at sigma 2 and 7 at
// sigma 3. 16 is more than twice the largest of these and lies far below any camera frame.
// Decimation is 1 (none) in every run. Test: TagDetector.ImagesTooSmallToShowAMarkerFindNothing
// (svcalibsteps_detect_test), which scripts/test.sh also runs under AddressSanitizer.
constexpr s32 kMinDetectSide = 16;

// The count line every detector run writes.
void PrintDetectedCount(int n) { std::cout << n << " tags detected" << std::endl; }

}  // namespace

void ISV_SourceToGray(const cv::Mat& source, cv::Mat& gray) {
    cv::cvtColor(source, gray, cv::COLOR_BGR2GRAY);
}

void ISV_DetectAllTags(const std::map<s32, cv::Mat>& srcMat,
                       std::map<s32, norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T>& tagPointMap,
                       ISV_ASSIGN_TAG_SLOTS_F pfnAssignSlots) {
    for (const auto& entry : srcMat) {
        cv::Mat gray;
        ISV_SourceToGray(entry.second, gray);
        norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T points;
        points.fill(-1.0);
        pfnAssignSlots(entry.first, gray, points.data(), points.data() + 8);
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
