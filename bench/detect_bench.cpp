// Marker detection on one rig image: the engine's per-camera detection (gray conversion,
// detector set-up, private copy, detection, threshold passes, slot assignment, its output
// lines) beside the bare apriltag_detector_detect call on the same gray image with the same
// settings. The difference is the engine's own work around the detector.
#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>

#include <apriltag/apriltag.h>
#include <apriltag/tag16h5.h>
#include <opencv2/core.hpp>

#include "svcalibsteps.h"
#include "svmcalibratewithSixChnba.h"
#include "synthetic_rig.h"

namespace {

constexpr s32 kCamera = SV_ENUM_CAMERA_FRONT;  // sees its two markers and the decoy

const svtest::SyntheticRig& Rig() {
    static const svtest::SyntheticRig rig;
    return rig;
}

const cv::Mat& Gray() {
    static const cv::Mat gray = [] {
        cv::Mat g;
        ISV_SourceToGray(Rig().image(kCamera), g);
        return g;
    }();
    return gray;
}

// Sends std::cout to a string while it lives (the engine prints two lines per camera).
class QuietCout {
public:
    QuietCout() : m_old(std::cout.rdbuf(m_sink.rdbuf())) {}
    ~QuietCout() { std::cout.rdbuf(m_old); }

private:
    std::ostringstream m_sink;
    std::streambuf* m_old;
};

// The engine's step for one camera, from its colour source image to the 16 stored values.
void BM_EngineDetectOneCamera(benchmark::State& state) {
    const s32 method = 3, version = 3;
    SV_Calibrator calibrator(&method, &version);
    calibrator.srcMat[kCamera] = Rig().image(kCamera);
    QuietCout quiet;
    for (auto _ : state) {
        calibrator.InnerSV_DetectAllTags();
        benchmark::DoNotOptimize(calibrator.tagPointMap[kCamera][0]);
    }
    state.counters["slot0_x0"] = calibrator.tagPointMap[kCamera][0];
}
BENCHMARK(BM_EngineDetectOneCamera)->Unit(benchmark::kMillisecond);

// The engine's detection on the gray image (what the bare call below gets as well).
void BM_EngineAssignFromGray(benchmark::State& state) {
    const s32 method = 3, version = 3;
    SV_Calibrator calibrator(&method, &version);
    f64 slot0[8], slot1[8];
    QuietCout quiet;
    for (auto _ : state) {
        calibrator.InnerSV_AssignTagSlots(kCamera, Gray(), slot0, slot1);
        benchmark::DoNotOptimize(slot0[0]);
    }
}
BENCHMARK(BM_EngineAssignFromGray)->Unit(benchmark::kMillisecond);

apriltag_detector_t* MakeDetector(apriltag_family_t* family) {
    apriltag_detector_t* detector = apriltag_detector_create();
    apriltag_detector_add_family_bits(detector, family, 2);
    detector->nthreads = 1;
    detector->quad_decimate = 1.0f;
    detector->quad_sigma = 1.0f;
    detector->refine_edges = true;
    detector->decode_sharpening = 0.5;
    return detector;
}

// The bare detector call alone: a new detector and a fresh copy of the image per run (the
// detector blurs its input in place), both made and released outside the timing.
void BM_BareApriltagDetect(benchmark::State& state) {
    apriltag_family_t* family = tag16h5_create();
    cv::Mat work;
    int count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        apriltag_detector_t* detector = MakeDetector(family);
        Gray().copyTo(work);
        state.ResumeTiming();
        image_u8_t image = {work.cols, work.rows, work.cols, work.data};
        zarray_t* detections = apriltag_detector_detect(detector, &image);
        count = zarray_size(detections);
        apriltag_detections_destroy(detections);
        state.PauseTiming();
        apriltag_detector_destroy(detector);
        state.ResumeTiming();
    }
    state.counters["detections"] = count;
    tag16h5_destroy(family);
}
BENCHMARK(BM_BareApriltagDetect)->Unit(benchmark::kMillisecond);

// The engine's own work without the detection itself: gray conversion, the private copy,
// detector set-up and release, the threshold passes over the detections of this image, the
// slot assignment and the two output lines.
void BM_EngineWorkWithoutDetect(benchmark::State& state) {
    std::vector<SV_TAG_RAW_DETECTION_S> raw;
    {
        QuietCout quiet;
        ISV_RunTagDetector(Gray(), 1, raw);
    }
    const cv::Mat& source = Rig().image(kCamera);
    QuietCout quiet;
    for (auto _ : state) {
        cv::Mat gray;
        ISV_SourceToGray(source, gray);
        cv::Mat work = gray.clone();
        apriltag_family_t* family = tag16h5_create();
        apriltag_detector_t* detector = MakeDetector(family);
        std::cout << raw.size() << " tags detected" << std::endl;
        apriltag_detector_destroy(detector);
        tag16h5_destroy(family);
        std::vector<SV_TAG_DETECTION_S> tags;
        ISV_FilterTagPasses(raw, ISV_IsRigTagId, 2, tags);
        std::cout << "vv2== chn : " << kCamera << " Tags.size() " << 2 << std::endl;
        f64 slot0[8], slot1[8];
        ISV_AssignSixChnTagSlots(kCamera, gray.cols, tags, slot0, slot1);
        benchmark::DoNotOptimize(work.data);
        benchmark::DoNotOptimize(slot0[0]);
    }
}
BENCHMARK(BM_EngineWorkWithoutDetect)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
