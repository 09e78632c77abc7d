// The bird's-eye result view as the main window gets it after every vehicle-frame click:
// SV_CalibrateGetResultView on a calibration started from the synthetic rig's JPEG files,
// and the same work split into its two parts, building the look-up tables from the
// calibration (poses, parameter set, tables) and composing the 960 x 1080 image from them
// (clearing the buffer included). Goals: the whole view within 100 ms, the composition within
// 5 ms, on one core (OpenCV's thread pool is set to 1).
//
// Standard output carries the table builder's diagnostic lines; it is sent to /dev/null and
// the benchmark figures go to standard error. INFO logging is off, as in the look-up-table
// benchmark, so that the figures show the engine's work.
#include <benchmark/benchmark.h>
#include <glog/logging.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include <opencv2/core.hpp>

#include "mcalibrate.h"
#include "svcalibrator.h"
#include "svmcalibratewithSixChnba.h"
#include "synthetic_rig.h"

namespace {

namespace fs = std::filesystem;
using norvale::sv_avm::svmnewcalibrate::mCalibrate;

// Starts the calibration once: the reference rig written as JPEG files, calibrated through
// the flat functions as the main window does it. False when the start fails.
bool StartCalibration() {
    const svtest::SyntheticRig rig;
    const fs::path dir = fs::temp_directory_path() / ("resultview_bench_" + std::to_string(::getpid()));
    if (rig.writeImages(dir.string(), "rig", 95) != 0) return false;
    CameraFileMap files;
    for (s32 cam = 0; cam < SV_CAMERA_COUNT; cam++) {
        files[cam] = (dir / (std::string("rig") + svtest::RigImageSuffix(cam))).string();
    }
    const s32 version = 3;
    const s32 ret = SV_CalibrateStart(&files, &version, 0, 0);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return ret == 0 && g_pstCalibrator != nullptr && g_pstCalibrator->g_mCaliObjectPtr != nullptr;
}

void SourceImages(cv::Mat images[SV_CAMERA_COUNT]) {
    for (const auto& entry : g_pstCalibrator->srcMat) images[entry.first] = entry.second;
}

// The whole view through the flat function.
void BM_ResultView(benchmark::State& state) {
    SV_CALI_IMAGE_S image = {};
    SV_RECT_S rect = {};
    for (auto _ : state) {
        if (SV_CalibrateGetResultView(&image, &rect) != 0) {
            state.SkipWithError("SV_CalibrateGetResultView failed");
            break;
        }
        benchmark::DoNotOptimize(image.pu8Data);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ResultView)->Unit(benchmark::kMillisecond);

// Its first part: poses in the vehicle frame, the parameter set and the tables.
void BM_ResultViewTables(benchmark::State& state) {
    mCalibrate& core = *g_pstCalibrator->g_mCaliObjectPtr;
    size_t entries = 0;
    for (auto _ : state) {
        SV_BIRDVIEW_LUT_S luts;
        if (core.buildBirdViewLuts(&luts) != 0) {
            state.SkipWithError("no tables");
            break;
        }
        entries = 0;
        for (const SV_LUT_SINGLE_S& s : luts.stSingleLut) entries += s.stEntry.size();
        for (const SV_LUT_OVERLAP_S& o : luts.stOverlapLut) entries += o.stEntry.size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_ResultViewTables)->Unit(benchmark::kMillisecond);

// Its second part: clearing the bird's-eye buffer and filling it from ready tables.
void BM_ResultViewCompose(benchmark::State& state) {
    mCalibrate& core = *g_pstCalibrator->g_mCaliObjectPtr;
    SV_BIRDVIEW_LUT_S luts;
    if (core.buildBirdViewLuts(&luts) != 0) {
        state.SkipWithError("no tables");
        return;
    }
    cv::Mat images[SV_CAMERA_COUNT];
    SourceImages(images);
    cv::Mat out(core.s32BirdViewHeight, core.s32BirdViewWidth, CV_8UC3);
    for (auto _ : state) {
        out.setTo(cv::Scalar::all(0));
        ISV_ApplyLuts(&luts, images, &out);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ResultViewCompose)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    FLAGS_minloglevel = google::GLOG_WARNING;
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
    if (!StartCalibration()) {
        std::cerr << "the calibration of the rig failed; nothing to measure" << std::endl;
        return 1;
    }
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    SV_CalibrateDeinit();
    return 0;
}
