// Rendering the synthetic rig: the six 1920 x 1080 images (and the truth) that the engine's
// tests build again and again. Arg: OpenCV threads (0 = OpenCV's default).
#include <benchmark/benchmark.h>

#include <opencv2/core/utility.hpp>

#include "synthetic_rig.h"

namespace {

// Times constructing one rig per iteration from the given options, then puts back the thread count
// OpenCV had before, so the benchmarks that follow in the process start from it.
void renderRig(benchmark::State& state, svtest::RigOptions options) {
    const int before = cv::getNumThreads();
    // An argument of 0 leaves OpenCV's current thread count unchanged; for example, Arg(2) runs
    // with two threads.
    if (state.range(0) > 0) cv::setNumThreads(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        svtest::SyntheticRig rig(options);
        // Using the front image's data keeps the construction from being optimised away.
        benchmark::DoNotOptimize(rig.image(SV_ENUM_CAMERA_FRONT).data);
    }
    cv::setNumThreads(before);
    state.SetLabel("six images");
}

void BM_RenderDefaultRig(benchmark::State& state) { renderRig(state, svtest::RigOptions()); }

void BM_RenderNoisyJpegRig(benchmark::State& state) {
    svtest::RigOptions options;
    options.f64NoiseSigma = 2.0;
    options.f64BlurSigma = 0.8;
    options.s32JpegQuality = 90;
    renderRig(state, options);
}

void BM_TruthOnlyRig(benchmark::State& state) {
    svtest::RigOptions options;
    options.bRender = false;
    renderRig(state, options);
}

}  // namespace

// Wall-clock time is reported, so runs with one, two and the default number of OpenCV threads
// compare by elapsed time.
BENCHMARK(BM_RenderDefaultRig)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderNoisyJpegRig)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TruthOnlyRig)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
