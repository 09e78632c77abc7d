// One export of a six-camera calibration on the synthetic rig's 1920 x 1080 images: the
// parameter file and six JPEG camera images, each written complete and flushed to the disk
// before any is put in place.
//
// - BM_FlatSaveIntoNewFolder: a fresh folder, then SV_CalibrateSaveResult into it (what the
//   window did before its export folder was built under a temporary name).
// - BM_FlatSaveOverPrevious: SV_CalibrateSaveResult over the files of the previous export.
// - BM_WindowExport: the main window's export (svapp::exportInto, built with the
//   application only): the picked folder locked, the export folder built under a temporary
//   name and put in place with one rename.
// - BM_WindowExportSameSecond: the same export folder every time, so that each export swaps
//   its whole set in for the previous one's (RENAME_EXCHANGE).
// - BM_FlatSaveNoiseImages: the flat save with every camera image replaced by uniform noise,
//   the worst a JPEG encoder meets (the most bytes and the longest encoding an image of
//   this size can take): the upper end of what an export holds its folder's lock for.
// The counter bytes is what one export writes. The folders live under $TMPDIR (or /tmp), so
// the figures are those of its disk. Figures: docs/measurements.md, "The export folder" (how
// long an export holds its folder's lock, against SV_FOLDER_LOCK_WAIT_MS).
//
// Run: build/bench/export_bench [--benchmark_repetitions=5]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include <benchmark/benchmark.h>
#include <glog/logging.h>

#include <opencv2/core.hpp>

#include "svcalibrator.h"
#include "svmcalibratewithSixChnba.h"
#include "synthetic_rig.h"
#ifdef SV_BENCH_WINDOW_EXPORT
#include <QString>

#include "exportfolder.h"
#endif

namespace {

namespace fs = std::filesystem;

const std::string kStamp = "20240102030405";

// The rig calibrated once, as the calibrator the exports save.
bool calibrated() {
    static const bool s_ok = [] {
        const svtest::SyntheticRig rig;
        const CameraImageMap images = rig.imageMap();
        const s32 method = 3, version = 3;
        return SV_CalibrateInit(&images, &method, &version, 0, 0) == 0;
    }();
    return s_ok;
}

// A fresh folder under the system's temporary folder, removed at the end.
struct BenchDir {
    BenchDir() {
        std::string pattern = (fs::temp_directory_path() / "export_bench-XXXXXX").string();
        if (mkdtemp(&pattern[0]) != nullptr) path = pattern;
    }
    ~BenchDir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
    std::string path;
};

std::uintmax_t folderBytes(const std::string& folder) {
    std::uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(folder)) total += entry.file_size();
    return total;
}

void BM_FlatSaveIntoNewFolder(benchmark::State& state) {
    if (!calibrated()) return state.SkipWithError("calibration failed");
    BenchDir dir;
    int n = 0;
    std::string folder;
    for (auto _ : state) {
        folder = dir.path + "/import" + std::to_string(n++);
        fs::create_directory(folder);
        const std::string param = folder + "/caliresult" + kStamp + ".xml";
        if (SV_CalibrateSaveResult(&param, &folder) != 0) state.SkipWithError("save failed");
    }
    state.counters["bytes"] = static_cast<double>(folderBytes(folder));
}
BENCHMARK(BM_FlatSaveIntoNewFolder)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// Saves into one folder again and again, each save over the previous one's files.
void saveOverPrevious(benchmark::State& state) {
    BenchDir dir;
    const std::string folder = dir.path;
    const std::string param = folder + "/caliresult" + kStamp + ".xml";
    for (auto _ : state) {
        if (SV_CalibrateSaveResult(&param, &folder) != 0) state.SkipWithError("save failed");
    }
    state.counters["bytes"] = static_cast<double>(folderBytes(folder));
}

void BM_FlatSaveOverPrevious(benchmark::State& state) {
    if (!calibrated()) return state.SkipWithError("calibration failed");
    saveOverPrevious(state);
}
BENCHMARK(BM_FlatSaveOverPrevious)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_FlatSaveNoiseImages(benchmark::State& state) {
    if (!calibrated()) return state.SkipWithError("calibration failed");
    const std::map<s32, cv::Mat> images = g_pstCalibrator->srcMat;
    for (auto& entry : g_pstCalibrator->srcMat) {
        cv::Mat noise(entry.second.size(), CV_8UC3);
        cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
        entry.second = noise;
    }
    saveOverPrevious(state);
    g_pstCalibrator->srcMat = images;
}
BENCHMARK(BM_FlatSaveNoiseImages)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

#ifdef SV_BENCH_WINDOW_EXPORT
int windowExport(const std::string& exportFolder) {
    return svapp::exportInto(QString::fromStdString(exportFolder),
                             [](const std::string& param, const std::string& folder) {
                                 return SV_CalibrateSaveResult(&param, &folder);
                             });
}

void BM_WindowExport(benchmark::State& state) {
    if (!calibrated()) return state.SkipWithError("calibration failed");
    BenchDir dir;
    long long n = 20240102030405;
    std::string folder;
    for (auto _ : state) {
        folder = dir.path + "/import" + std::to_string(n++);
        if (windowExport(folder) != 0) state.SkipWithError("export failed");
    }
    state.counters["bytes"] = static_cast<double>(folderBytes(folder));
}
BENCHMARK(BM_WindowExport)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_WindowExportSameSecond(benchmark::State& state) {
    if (!calibrated()) return state.SkipWithError("calibration failed");
    BenchDir dir;
    const std::string folder = dir.path + "/import" + kStamp;
    for (auto _ : state) {
        if (windowExport(folder) != 0) state.SkipWithError("export failed");
    }
    state.counters["bytes"] = static_cast<double>(folderBytes(folder));
}
BENCHMARK(BM_WindowExportSameSecond)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
    google::InitGoogleLogging(argv[0]);
    // The save's ERROR step lines still go to the log files, as in the tool; not to the screen.
    FLAGS_stderrthreshold = google::GLOG_FATAL;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
    calibrated();  // render and calibrate outside the measurement
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    SV_CalibrateDeinit();
    benchmark::Shutdown();
    return 0;
}
