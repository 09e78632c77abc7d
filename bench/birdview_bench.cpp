// The bird's-eye result view on the synthetic rig's true poses: the calibration core's look-up
// tables (vehicle poses, parameter set, tables), composing the 960 x 1080 image from them, and
// the whole composition (tables and image) that every vehicle-frame click waits for. One
// thread (OpenCV's pool is set to 1).
//
// Standard output carries the table builder's diagnostic lines; it is sent to /dev/null and
// the benchmark figures go to standard error.
#include <benchmark/benchmark.h>
#include <glog/logging.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "mcalibrate.h"
#include "synthetic_rig.h"

namespace {

using norvale::sv_avm::svmnewcalibrate::mCalibrate;

// The reference rig and a calibration core holding its true poses in the vehicle frame.
struct Scene {
    svtest::SyntheticRig rig;
    std::unique_ptr<mCalibrate> core;
    cv::Mat images[SV_CAMERA_COUNT];

    Scene() {
        g_f64DistortCoef = rig.camera(0).vD[0];
        const bool bFlag = false;
        core = std::make_unique<mCalibrate>(nullptr, nullptr, &bFlag);
        const f64 w = rig.vehicleWidth();
        const f64 l = rig.vehicleLength();
        const f64 aExtent[4] = {w, 0.5 * l, w, 0.5 * l};
        for (int i = 0; i < 4; i++) {
            core->f64VehicleExtent[i] = aExtent[i];
        }
        core->f64TotalWidth = 2 * w;
        core->f64TotalLength = l;
        for (int c = 0; c < SV_CAMERA_COUNT; c++) {
            const svtest::RigCamera& cam = rig.camera(c);
            SV_CAMERA_EXTRINSIC_S stPose;
            for (int i = 0; i < 3; i++) {
                stPose.f64Rotate[i] = cam.vRvecWorld[i];
                stPose.f64Translate[i] = cam.vTvecWorld[i];
            }
            core->CameraExtrinsics[c] = stPose;
            core->intrinsicMap[c] = cam.intrinsic();
            images[c] = rig.image(c);
        }
    }
};

Scene& TheScene() {
    static Scene s_scene;
    return s_scene;
}

// The composition's first part: vehicle poses, parameter set and tables.
void BM_BuildLuts(benchmark::State& state) {
    Scene& scene = TheScene();
    size_t entries = 0;
    for (auto _ : state) {
        SV_BIRDVIEW_LUT_S stLuts;
        if (scene.core->buildBirdViewLuts(&stLuts) != 0) {
            state.SkipWithError("no tables");
            break;
        }
        entries = 0;
        for (const SV_LUT_SINGLE_S& s : stLuts.stSingleLut) entries += s.stEntry.size();
        for (const SV_LUT_OVERLAP_S& o : stLuts.stOverlapLut) entries += o.stEntry.size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_BuildLuts)->Unit(benchmark::kMillisecond);

// Clearing the buffer and filling it from ready tables.
void BM_ComposeFromLuts(benchmark::State& state) {
    Scene& scene = TheScene();
    SV_BIRDVIEW_LUT_S stLuts;
    if (scene.core->buildBirdViewLuts(&stLuts) != 0) {
        state.SkipWithError("no tables");
        return;
    }
    cv::Mat mOut(1080, 960, CV_8UC3);
    for (auto _ : state) {
        mOut.setTo(cv::Scalar::all(0));
        ISV_ApplyLuts(&stLuts, scene.images, &mOut);
        benchmark::DoNotOptimize(mOut.data);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ComposeFromLuts)->Unit(benchmark::kMillisecond);

// The whole result view of the core: poses, parameter set, tables, image.
void BM_MakeBirdView(benchmark::State& state) {
    Scene& scene = TheScene();
    cv::Mat mOut;
    SV_RECT_S stRect;
    for (auto _ : state) {
        scene.core->makeBirdView(scene.images, &mOut, &stRect);
        benchmark::DoNotOptimize(mOut.data);
    }
}
BENCHMARK(BM_MakeBirdView)->Unit(benchmark::kMillisecond);

// The projection alone, for scale: one million ground points through one camera.
void BM_FisheyeProjectPoints(benchmark::State& state) {
    std::vector<cv::Point3f> stPoints;
    for (int i = 0; i < 1000; i++) {
        for (int j = 0; j < 1000; j++) {
            stPoints.emplace_back(-1.0f + 0.002f * i, 0.3f + 0.002f * j, 0.0f);
        }
    }
    const cv::Vec3d vR(2.0, 0.1, -0.1);
    const cv::Vec3d vT(0.1, 0.9, 0.5);
    const cv::Matx33d mK(480, 0, 970, 0, 480, 535, 0, 0, 1);
    const cv::Vec4d vD(-1.0 / 120.0, 0, 0, 0);
    std::vector<cv::Point2f> stImg;
    for (auto _ : state) {
        cv::fisheye::projectPoints(stPoints, stImg, vR, vT, mK, vD, 0.0);
        benchmark::DoNotOptimize(stImg.data());
    }
}
BENCHMARK(BM_FisheyeProjectPoints)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    FLAGS_minloglevel = google::GLOG_WARNING;  // the builder logs its geometry at INFO
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    TheScene();  // render the rig before timing
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 1;
    }
    benchmark::ConsoleReporter stReporter;
    stReporter.SetOutputStream(&std::cerr);
    stReporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&stReporter);
    benchmark::Shutdown();
    return 0;
}
