// Marker detection on one rig image: the engine's per-camera detection (gray conversion,
// detector set-up, private copy, detection, threshold passes, slot assignment, its output
// lines) beside the bare apriltag_detector_detect call on the same gray image with the same
// settings. The difference is the engine's own work around the detector.
//
// --four-camera-figures: what the four-camera calibrator's detection (any tag16h5 id, at most
// three markers kept, the first two of the last run in the slots) makes of cameras that see
// more than their own two markers: short cars whose side cameras see the three markers of
// their side (svtest::RigShortCar and its kin, both lenses) and the reference rig, whose front
// camera sees the decoy besides its two; then, on the short cars, each side camera that sees
// the far corner marker of its side with one of its own markers taken out of its image (missed
// by the detector). For every such camera, how many markers each detector run keeps (quad sigma 1,
// 2, 3) and the pair its slots then hold (its own, or another marker); for every case, what the
// four-camera calibration (CalibrateFromImages) returns (beside the six-camera one on the rigs
// as rendered), and how far its camera centres lie from the rig's truth in the aligned vehicle
// frame (percent of the vehicle length). The figures go to standard error;
// docs/measurements.md, "The four-camera calibrator's needs", holds them.
//
// Run: build/bench/detect_bench [--benchmark_repetitions=3]
//      build/bench/detect_bench --four-camera-figures
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <apriltag/apriltag.h>
#include <apriltag/tag16h5.h>
#include <glog/logging.h>
#include <opencv2/core.hpp>

#include "svcalibsteps.h"
#include "svmcalibratewithSixChnba.h"
#include "svmcalibratewithba.h"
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

// --- the four-camera detection on cameras that see more than two markers ------------------

using svtest::RigLens;
using svtest::RigOptions;
using svtest::SyntheticRig;

// The marker (0..5, -1 for the decoy) whose true corners in a camera lie nearest to a slot's
// corners (8 values, the detector's convention), corner by corner; -2 when the slot holds no
// corners. The detector's corners lie some pixels off the truth on close markers, markers lie
// hundreds of pixels apart.
int slotHolds(const SyntheticRig& rig, s32 camera, const f64* slot) {
    if (slot[0] == -1.0) return -2;
    int nearest = -2;
    f64 best = HUGE_VAL;
    for (s32 m = -1; m < SyntheticRig::kMarkerCount; ++m) {
        std::array<cv::Point2d, 4> truth;
        if (!rig.markerVisible(camera, m) || !rig.markerCorners(camera, m, &truth)) continue;
        f64 far = 0.0;
        for (int k = 0; k < 4; ++k)
            far = std::max(far, std::hypot(slot[2 * k] - SyntheticRig::kDetectorPixelOffset - truth[k].x,
                                           slot[2 * k + 1] - SyntheticRig::kDetectorPixelOffset - truth[k].y));
        if (far < best) best = far, nearest = m;
    }
    return nearest;
}

// Largest distance of a calibrated camera centre (vehicle frame after the alignment) from the
// truth in the rig's aligned frame, percent of the vehicle length; -1 without a core.
f64 centreError(const norvale::sv_avm::svmnewcalibrate::mCalibrate* core, const SyntheticRig& rig) {
    if (core == nullptr) return -1.0;
    f64 far = 0.0;
    for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
        const auto it = core->CameraCenters.find(c);
        if (it == core->CameraCenters.end()) return -1.0;
        const cv::Vec3d w = rig.camera(c).vCentreWorld;
        const cv::Vec4d t = rig.alignedFromWorld() * cv::Vec4d(w[0], w[1], w[2], 1.0);
        far = std::max(far, std::hypot(std::hypot(it->second.at<f64>(0) - t[0], it->second.at<f64>(1) - t[1]),
                                       it->second.at<f64>(2) - t[2]));
    }
    return 100.0 * far / rig.vehicleLength();
}

std::vector<std::pair<std::string, RigOptions>> FourCameraRigs() {
    std::vector<std::pair<std::string, RigOptions>> rigs;
    for (const RigLens lens : {RigLens::Default, RigLens::Strong}) {
        const std::string l = lens == RigLens::Default ? "default" : "strong";
        for (u32 seed : {5u, 6u, 1u, 4u, 2u, 3u}) {
            RigOptions o = svtest::RigShortCar();
            o.eLens = lens;
            o.u32Seed = seed;
            rigs.emplace_back(l + " car 380 seed " + std::to_string(seed), o);
        }
        RigOptions shortest = svtest::RigShortestCar();
        shortest.eLens = lens;
        rigs.emplace_back(l + " car 360 seed 1", shortest);
        RigOptions square = svtest::RigShortCarWithMarkersInLine();
        square.eLens = lens;
        rigs.emplace_back(l + " car 420 square markers seed 41", square);
        for (u32 seed : {1u, 2u}) {
            RigOptions reference;
            reference.eLens = lens;
            reference.u32Seed = seed;
            rigs.emplace_back(l + " reference rig (decoy) seed " + std::to_string(seed), reference);
        }
    }
    return rigs;
}

// What the figures count over the cases.
struct FourCameraCounts {
    int s32Seeing = 0, s32Own = 0, s32Swapped = 0, s32Other = 0, s32Lost = 0;
    int s32Cases = 0, s32CasesWrong = 0, s32Calibrated = 0, s32WrongCalibrated = 0;
    int s32ByRun[6] = {0, 0, 0, 0, 0, 0};  // the four-camera run's result: 0, -2, -3, -4, -5, other
    f64 f64WrongErr[2] = {HUGE_VAL, 0.0}, f64RightErr[2] = {HUGE_VAL, 0.0};
};

int RunIndex(s32 s32Result) {
    switch (s32Result) {
        case 0: return 0;
        case CALI_ERR_OPTIMIZE_FAILED_E: return 1;
        case CALI_ERR_MALLOC_FAILED_E: return 2;
        case CALI_ERR_TAGPOINT_LOST_E: return 3;
        case CALI_ERR_SRCIMAGE_ERR_E: return 4;
        default: return 5;
    }
}

// One case: the rig's images through the four-camera calibration (and, with bSix, the six-camera
// one beside it); for every camera that sees more than its two markers (or, with s32Only, that
// camera alone), the pair the four-camera detection keeps and how many markers each of its
// detector runs keeps (quad sigma 1, 2, 3).
void FourCameraCase(const std::string& name, const SyntheticRig& rig, bool bSix, s32 s32Only, FourCameraCounts& n) {
    const CameraImageMap images = rig.imageMap();
    ++n.s32Cases;
    std::string cameras;
    bool bWrong = false;
    const s32 method = 3, version = 3;
    SV_CalibratorFourChn four(&method, &version);
    SV_Calibrator six(&method, &version);
    s32 s32Four = 0, s32Six = 0;
    {
        QuietCout quiet;
        s32Four = four.CalibrateFromImages(&images, 0, 0);
        if (bSix) s32Six = six.CalibrateFromImages(&images, 0, 0);
    }
    for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
        int s32Findable = 0;
        for (s32 m = -1; m < SyntheticRig::kMarkerCount; ++m) s32Findable += rig.markerFindable(c, m) ? 1 : 0;
        if (s32Only >= 0 ? c != s32Only : s32Findable <= 2) continue;
        ++n.s32Seeing;
        const auto& kept = four.tagPointMap.at(c);
        const int a = slotHolds(rig, c, &kept[0]), b = slotHolds(rig, c, &kept[8]);
        const int own0 = SyntheticRig::kSlotMarkers[c][0], own1 = SyntheticRig::kSlotMarkers[c][1];
        std::string what;
        if (a == -2 || b == -2) what = "a slot not found", ++n.s32Lost, bWrong = true;
        else if (a == own0 && b == own1) what = "its own pair", ++n.s32Own;
        else if (a == own1 && b == own0) what = "its own pair, slots swapped", ++n.s32Swapped, bWrong = true;
        else what = "markers " + std::to_string(a) + " and " + std::to_string(b) + " (its own: " + std::to_string(own0) +
                    " and " + std::to_string(own1) + ")", ++n.s32Other, bWrong = true;
        cv::Mat gray;
        ISV_SourceToGray(rig.image(c), gray);
        std::string runs;
        for (s32 sigma = 1; sigma <= 3; ++sigma) {
            std::vector<SV_TAG_DETECTION_S> tags;
            QuietCout quiet;
            ISV_DetectFourChnTags(gray, sigma, tags);
            runs += (sigma > 1 ? "/" : "") + std::to_string(tags.size());
        }
        cameras += "  camera " + std::to_string(c) + " finds " + std::to_string(s32Findable) + ", runs keep " + runs +
                   ", slots hold " + what;
    }
    const f64 f64Err = s32Four == 0 ? centreError(four.g_mCaliObjectPtr.get(), rig) : -1.0;
    n.s32CasesWrong += bWrong;
    ++n.s32ByRun[RunIndex(s32Four)];
    if (s32Four == 0) {
        ++n.s32Calibrated;
        f64* range = bWrong ? n.f64WrongErr : n.f64RightErr;
        range[0] = std::min(range[0], f64Err);
        range[1] = std::max(range[1], f64Err);
        n.s32WrongCalibrated += bWrong;
    }
    char six6[64] = "";
    if (bSix)
        std::snprintf(six6, sizeof six6, ", six-camera run %2d (centres %.1f %%)", s32Six,
                      s32Six == 0 ? centreError(six.g_mCaliObjectPtr.get(), rig) : -1.0);
    std::fprintf(stderr, "%-52s four-camera run %2d (centres %.1f %%)%s%s\n", name.c_str(), s32Four, f64Err, six6,
                 cameras.c_str());
}

void PrintFourCameraCounts(const char* what, const FourCameraCounts& n) {
    std::fprintf(stderr, "%s: %d cases, %d cameras judged: the four-camera detection's slots hold their own pair in %d, "
                 "swapped in %d, another marker in %d, a slot not found in %d\n", what, n.s32Cases, n.s32Seeing, n.s32Own,
                 n.s32Swapped, n.s32Other, n.s32Lost);
    std::fprintf(stderr, "%s: the four-camera run returns 0 in %d (%d with a wrong pair), -2 in %d, -3 in %d, -4 in %d, "
                 "-5 in %d, other %d\n", what, n.s32ByRun[0], n.s32WrongCalibrated, n.s32ByRun[1], n.s32ByRun[2],
                 n.s32ByRun[3], n.s32ByRun[4], n.s32ByRun[5]);
    if (n.s32WrongCalibrated)
        std::fprintf(stderr, "%s: calibrated with a wrong pair: centres %.1f-%.1f %% of the length off\n", what,
                     n.f64WrongErr[0], n.f64WrongErr[1]);
    if (n.s32Calibrated > n.s32WrongCalibrated)
        std::fprintf(stderr, "%s: calibrated with the right pairs: centres %.1f-%.1f %% of the length off\n", what,
                     n.f64RightErr[0], n.f64RightErr[1]);
}

int FourCameraFigures() {
    google::LogSeverity old = FLAGS_minloglevel;
    FLAGS_minloglevel = google::GLOG_FATAL;  // the runs' error lines
    FourCameraCounts asRendered, missed;
    for (const auto& entry : FourCameraRigs()) {
        const SyntheticRig rig(entry.second);
        FourCameraCase(entry.first, rig, true, -1, asRendered);
    }
    // A side camera of a short car that sees the far corner marker of its side and misses one of
    // its own (taken out of its image: the detector did not find it).
    for (const auto& entry : FourCameraRigs()) {
        if (entry.first.find("car") == std::string::npos) continue;
        const SyntheticRig rig(entry.second);
        for (s32 c : {0, 1, 4, 5}) {
            if (!rig.markerFindable(c, SyntheticRig::kFarMarkers[c])) continue;
            for (int slot = 0; slot < 2; ++slot) {
                SyntheticRig hidden = rig;
                const s32 m = SyntheticRig::kSlotMarkers[c][slot];
                hidden.hideMarker(m, c);
                FourCameraCase(entry.first + ", camera " + std::to_string(c) + " misses marker " + std::to_string(m),
                               hidden, false, c, missed);
            }
        }
    }
    FLAGS_minloglevel = old;
    PrintFourCameraCounts("as rendered", asRendered);
    PrintFourCameraCounts("a side camera missing one of its own markers", missed);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--four-camera-figures") == 0) return FourCameraFigures();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
