// Marker detection on one rig image: the engine's per-camera detection (gray conversion,
// detector set-up, private copy, detection, threshold passes, slot assignment, its output
// lines) beside the bare apriltag_detector_detect call on the same gray image with the same
// settings. The difference is the engine's own work around the detector.
//
// --four-camera-figures: what the four-camera calibrator's detection (any tag16h5 id, at most
// three markers kept, the first two of the last run in the slots) makes of cameras that see
// more than their own two markers: short cars whose side cameras see the three markers of
// their side (svtest::RigShortCar and its kin, both lenses) and the reference rig, whose front
// camera sees the decoy besides its two. For every camera that sees more than its own two, the
// pair it keeps (its own, or another marker in a slot); for every rig, what the four-camera
// calibration (CalibrateFromImages) returns beside the six-camera one, and how far its camera
// centres lie from the rig's truth in the aligned vehicle frame (percent of the vehicle
// length). The figures go to standard error; docs/measurements.md, "The four-camera
// calibrator's needs", holds them.
//
// Run: build/bench/detect_bench [--benchmark_repetitions=3]
//      build/bench/detect_bench --four-camera-figures
#include <benchmark/benchmark.h>

#include <algorithm>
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

// Largest distance of a slot's corners from the truth of the marker it should hold, pixels,
// beyond which the slot holds another marker (the detector's corners lie within a pixel or
// two of the truth on these rigs; markers lie hundreds of pixels apart).
constexpr f64 kOwnMarkerPx = 5.0;

// Where a slot's corners (8 values) lie from a camera's true slot corners: 0 or 1 when within
// kOwnMarkerPx of that true slot's marker, -1 when they are of neither, -2 when not found.
int slotHolds(const f64* slot, const std::array<f64, 16>& truth) {
    if (slot[0] == -1.0) return -2;
    for (int t = 0; t < 2; ++t) {
        f64 far = 0.0;
        for (int k = 0; k < 4; ++k)
            far = std::max(far, std::hypot(slot[2 * k] - truth[8 * t + 2 * k], slot[2 * k + 1] - truth[8 * t + 2 * k + 1]));
        if (far <= kOwnMarkerPx) return t;
    }
    return -1;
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
        RigOptions shortest = svtest::RigShortCar();  // 360 x 160, markers 95 ahead, end cameras 40 off
        shortest.eLens = lens;
        shortest.f64VehicleWidth = 160.0;
        shortest.f64VehicleLength = 360.0;
        shortest.f64VehicleHeight = 140.0;
        for (auto& m : shortest.aSideMounts) m.f64Height = 80.0, m.f64TurnDeg = 20.0;
        shortest.aPitchDeg = {{50.0, 50.0, 25.0, 40.0, 50.0, 50.0}};
        shortest.aEndMounts[0].f64Height = 55.0;
        shortest.aEndMounts[1].f64Height = 95.0;
        shortest.aEndMounts[0].f64Across = 40.0;
        shortest.aEndMounts[1].f64Across = -40.0;
        shortest.f64EndMarkerAhead = 95.0;
        shortest.f64SideMarkerOut = 120.0;
        shortest.u32Seed = 1;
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

int FourCameraFigures() {
    int s32Seeing = 0, s32Own = 0, s32Swapped = 0, s32Other = 0, s32Lost = 0;
    int s32Rigs = 0, s32RigsWrong = 0, s32WrongCalibrated = 0, s32Calibrated = 0;
    f64 f64WrongErr[2] = {HUGE_VAL, 0.0}, f64RightErr[2] = {HUGE_VAL, 0.0};
    google::LogSeverity old = FLAGS_minloglevel;
    FLAGS_minloglevel = google::GLOG_FATAL;  // the runs' error lines
    for (const auto& entry : FourCameraRigs()) {
        const SyntheticRig rig(entry.second);
        const CameraImageMap images = rig.imageMap();
        ++s32Rigs;
        std::string cameras;
        bool bWrong = false;
        const s32 method = 3, version = 3;
        SV_CalibratorFourChn four(&method, &version);
        SV_Calibrator six(&method, &version);
        s32 s32Four = 0, s32Six = 0;
        {
            QuietCout quiet;
            s32Four = four.CalibrateFromImages(&images, 0, 0);
            s32Six = six.CalibrateFromImages(&images, 0, 0);
        }
        for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
            int s32Findable = 0;
            for (s32 m = -1; m < SyntheticRig::kMarkerCount; ++m) s32Findable += rig.markerFindable(c, m) ? 1 : 0;
            if (s32Findable <= 2) continue;
            ++s32Seeing;
            const auto truth = rig.detectorCorners(c);
            const auto& kept = four.tagPointMap.at(c);
            const int a = slotHolds(&kept[0], truth), b = slotHolds(&kept[8], truth);
            const char* what;
            if (a == -2 || b == -2) what = "a slot not found", ++s32Lost, bWrong = true;
            else if (a == 0 && b == 1) what = "its own pair", ++s32Own;
            else if (a == 1 && b == 0) what = "its own pair, slots swapped", ++s32Swapped, bWrong = true;
            else what = "another marker", ++s32Other, bWrong = true;
            cameras += "  camera " + std::to_string(c) + " sees " + std::to_string(s32Findable) + ", keeps " + what;
        }
        const f64 f64Err = s32Four == 0 ? centreError(four.g_mCaliObjectPtr.get(), rig) : -1.0;
        const f64 f64SixErr = s32Six == 0 ? centreError(six.g_mCaliObjectPtr.get(), rig) : -1.0;
        s32RigsWrong += bWrong;
        s32Calibrated += s32Four == 0;
        if (s32Four == 0) {
            f64* range = bWrong ? f64WrongErr : f64RightErr;
            range[0] = std::min(range[0], f64Err);
            range[1] = std::max(range[1], f64Err);
            s32WrongCalibrated += bWrong;
        }
        std::fprintf(stderr, "%-40s four-camera run %2d (centres %.1f %%), six-camera run %2d (centres %.1f %%)%s\n",
                     entry.first.c_str(), s32Four, f64Err, s32Six, f64SixErr, cameras.c_str());
    }
    FLAGS_minloglevel = old;
    std::fprintf(stderr, "cameras seeing more than their two markers: %d; the four-camera detection keeps their own "
                 "pair in %d, swapped in %d, another marker in %d, loses a slot in %d\n", s32Seeing, s32Own, s32Swapped,
                 s32Other, s32Lost);
    std::fprintf(stderr, "rigs: %d, %d of them with a camera keeping a wrong pair; the four-camera run calibrates %d "
                 "(%d of those with a wrong pair)\n", s32Rigs, s32RigsWrong, s32Calibrated, s32WrongCalibrated);
    if (s32WrongCalibrated)
        std::fprintf(stderr, "calibrated with a wrong pair: centres %.1f-%.1f %% of the length off\n", f64WrongErr[0],
                     f64WrongErr[1]);
    if (s32Calibrated > s32WrongCalibrated)
        std::fprintf(stderr, "calibrated with the right pairs: centres %.1f-%.1f %% of the length off\n", f64RightErr[0],
                     f64RightErr[1]);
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
