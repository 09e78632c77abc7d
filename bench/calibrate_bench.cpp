// One whole six-camera calibration on the synthetic rig's 1920 x 1080 images, as the operator
// waits for it on the GUI thread (the window does not respond until it ends):
// - BM_CalibrateFromImages: CalibrateFromImages end to end on the rendered images;
// - BM_CalibrateStages: the same run split into its stages (image check + intrinsics, marker
//   detection, core + initial poses, bundle adjustment, alignment) with the adjustment's
//   iterations and residual-block evaluations per pass;
// - BM_SampleRigFirstRun and BM_SampleRigRecalibration: the two waits of the window on the
//   sample rig (the reference rig's six images as JPEG 95 files, as scripts/run.sh writes
//   them): SV_CalibrateStart on the six files (read, decoded, calibrated) and the result view
//   the window then shows, and SV_CalibrateReCalibrate on the corners as detected with the
//   result view after it. Each run is timed on its own; the counters median_ms and largest_ms
//   give the median and the largest of the runs.
// Figures: docs/measurements.md, "The calibration's time".
//
// Standard output carries the detection's and the run's diagnostic lines; it is sent to
// /dev/null and the figures go to standard error.
//
// Run: build/bench/calibrate_bench [--benchmark_repetitions=3]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <glog/logging.h>

#include "mcalibrate.h"
#include "mcalibrate_ba_stats.h"
#include "svcalibrator.h"
#include "svmcalibratewithSixChnba.h"
#include "synthetic_rig.h"

namespace {

using norvale::sv_avm::svmnewcalibrate::mCalibrate;
using Clock = std::chrono::steady_clock;

const svtest::SyntheticRig& rig() {
    static const svtest::SyntheticRig s_rig;
    return s_rig;
}

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void BM_CalibrateFromImages(benchmark::State& state) {
    const CameraImageMap images = rig().imageMap();
    for (auto _ : state) {
        const s32 method = 3, version = 3;
        SV_Calibrator calibrator(&method, &version);
        const s32 result = calibrator.CalibrateFromImages(&images, 0, 0);
        if (result != 0) state.SkipWithError("calibration failed");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CalibrateFromImages)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CalibrateStages(benchmark::State& state) {
    const CameraImageMap images = rig().imageMap();
    double t[5] = {0, 0, 0, 0, 0};
    std::vector<norvale::sv_avm::svmnewcalibrate::SV_BA_PASS_STATS_S> passes;
    for (auto _ : state) {
        const s32 method = 3, version = 3;
        SV_Calibrator calibrator(&method, &version);
        const Clock::time_point t0 = Clock::now();
        if (!calibrator.CheckSourceImage(&images)) state.SkipWithError("images refused");
        calibrator.InnerSV_InitIntrinsics();
        const Clock::time_point t1 = Clock::now();
        calibrator.InnerSV_DetectAllTags();
        if (!calibrator.InnerSV_CheckTagPoints()) state.SkipWithError("marker lost");
        const Clock::time_point t2 = Clock::now();
        const bool bFlag = false;
        mCalibrate core(&calibrator.tagPointMap, &calibrator.intrinsicMap, &bFlag);
        if (!core.bTagPointsOk || core._CalcInitCameraPoses() != 0) state.SkipWithError("core refused");
        core._CalcInitTageParams();
        const Clock::time_point t3 = Clock::now();
        if (core.bundleAdjust() != 0) state.SkipWithError("adjustment failed");
        const Clock::time_point t4 = Clock::now();
        core._CalcTagWorldCorners();
        core.alignVehicle(0, 0);
        const Clock::time_point t5 = Clock::now();
        t[0] += seconds(t0, t1);
        t[1] += seconds(t1, t2);
        t[2] += seconds(t2, t3);
        t[3] += seconds(t3, t4);
        t[4] += seconds(t4, t5);
        passes = norvale::sv_avm::svmnewcalibrate::ISV_GetLastBundleAdjustStats();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["1_intrinsics_ms"] = 1e3 * t[0] / n;
    state.counters["2_detection_ms"] = 1e3 * t[1] / n;
    state.counters["3_core_poses_ms"] = 1e3 * t[2] / n;
    state.counters["4_adjustment_ms"] = 1e3 * t[3] / n;
    state.counters["5_alignment_ms"] = 1e3 * t[4] / n;
    s64 s64Evals = 0;
    for (size_t k = 0; k < passes.size(); ++k) {
        const auto& p = passes[k];
        s64Evals += p.s64BlockEvaluations;
        std::fprintf(stderr, "adjustment pass %2zu: %2d blocks, %5d iterations, %6lld block evaluations "
                    "(%5d cost, %5d Jacobian), %6.1f ms, final cost %.4g\n",
                    k + 1, p.s32Blocks, p.s32Iterations, static_cast<long long>(p.s64BlockEvaluations),
                    p.s32ResidualEvaluations, p.s32JacobianEvaluations, 1e3 * p.f64Seconds, p.f64FinalCost);
    }
    state.counters["block_evals"] = static_cast<double>(s64Evals);
}
BENCHMARK(BM_CalibrateStages)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The sample rig's six files in a folder of their own, removed when it goes.
struct SampleRigFiles {
    SampleRigFiles() {
        dir = std::filesystem::temp_directory_path() / ("calibrate_bench_" + std::to_string(::getpid()));
        if (rig().writeImages(dir.string(), "rig", 95) != 0) return;
        for (s32 c = 0; c < SV_CAMERA_COUNT; ++c)
            files[c] = (dir / (std::string("rig") + svtest::RigImageSuffix(c))).string();
    }
    ~SampleRigFiles() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
    CameraFileMap files;
};

// The median and the largest of the runs' times, milliseconds, as counters.
void reportSpread(benchmark::State& state, std::vector<double> ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    const size_t n = ms.size();
    state.counters["median_ms"] = n % 2 ? ms[n / 2] : 0.5 * (ms[n / 2 - 1] + ms[n / 2]);
    state.counters["largest_ms"] = ms.back();
}

// What the window runs when the operator starts a calibration: the files read and calibrated
// (SV_CalibrateStart, calibration version 3, the vehicle size from the cameras), then the
// result view.
s32 firstRun(const CameraFileMap& files) {
    const s32 version = 3;
    const s32 result = SV_CalibrateStart(&files, &version, 0, 0);
    if (result != 0) return result;
    SV_CALI_IMAGE_S image = {};
    SV_RECT_S rect = {};
    return SV_CalibrateGetResultView(&image, &rect);
}

void BM_SampleRigFirstRun(benchmark::State& state) {
    const SampleRigFiles sample;
    if (sample.files.size() != SV_CAMERA_COUNT) return state.SkipWithError("sample rig not written");
    std::vector<double> ms;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        if (firstRun(sample.files) != 0) state.SkipWithError("calibration failed");
        ms.push_back(1e3 * seconds(t0, Clock::now()));
    }
    SV_CalibrateDeinit();
    reportSpread(state, ms);
}
BENCHMARK(BM_SampleRigFirstRun)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// What the window runs at the operator's "recalibrate": the run again on the current corners
// and intrinsics (here the detected ones of the first run), then the result view.
void BM_SampleRigRecalibration(benchmark::State& state) {
    const SampleRigFiles sample;
    if (sample.files.size() != SV_CAMERA_COUNT || firstRun(sample.files) != 0)
        return state.SkipWithError("first run failed");
    std::vector<double> ms;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        SV_CALI_IMAGE_S image = {};
        SV_RECT_S rect = {};
        if (SV_CalibrateReCalibrate(0, 0) != 0 || SV_CalibrateGetResultView(&image, &rect) != 0)
            state.SkipWithError("recalibration failed");
        ms.push_back(1e3 * seconds(t0, Clock::now()));
    }
    SV_CalibrateDeinit();
    reportSpread(state, ms);
}
BENCHMARK(BM_SampleRigRecalibration)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    google::InitGoogleLogging(argv[0]);
    FLAGS_minloglevel = google::GLOG_WARNING;  // the run's INFO lines are not what is measured
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    rig();  // render outside the measurement
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
