// SV_LoadImageFile on camera frames as the main window loads them: 1920 x 1080 and
// 3840 x 2160 frames written as JPEG (quality 95, baseline and progressive), PNG and TIFF
// (OpenCV's LZW strips; 8-bit RGB in 16 x 16 tiles, the finest TIFF allows, each set up by
// libtiff's RGBA reader: flat content in PackBits, so that the set-ups weigh most; uncompressed
// 16 x 16 tiles and BigTIFF, LZMA strips of 16 rows and ZSTD tiles of 256 x 256, by libtiff;
// CIELab in strips of one row, each set up by the reader), from a
// file in the temporary folder (read from the page cache after the first iteration). The
// figure is the whole load: file read, header check, decode, reordering to R, G, B. On one
// core (OpenCV's thread pool is set to 1), as the other benchmarks. PNG decodes through libpng
// directly, not through OpenCV: BM_ImreadPng gives cv::imread on the same files beside it
// (OpenCV's B, G, R image, without the loader's file read, check and R, G, B order).
#include <benchmark/benchmark.h>
#include <glog/logging.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "camera_frame.h"
#include "svimage.h"
#include "tiff_bytes.h"

namespace {

namespace fs = std::filesystem;

// Writes the frame once per process and returns its path.
std::string FrameFile(int width, int height, const std::string& ext, const std::vector<int>& params,
                      const std::string& tag) {
    const fs::path path = fs::temp_directory_path() / ("imageload_bench_" + std::to_string(::getpid()) + "_" +
                                                       std::to_string(width) + tag + ext);
    if (!fs::exists(path)) cv::imwrite(path.string(), svtest::CameraLikeFrame(width, height), params);
    return path.string();
}

void LoadFile(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        SV_CALI_IMAGE_S image;
        if (SV_LoadImageFile(&path, &image) != 0) {
            state.SkipWithError("the frame does not load");
            break;
        }
        benchmark::DoNotOptimize(image.pu8Data);
        SV_FreeImage(&image);
    }
}

void BM_LoadJpeg(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    LoadFile(state, FrameFile(width, height, ".jpg", {cv::IMWRITE_JPEG_QUALITY, 95}, "_baseline"));
}
void BM_LoadProgressiveJpeg(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    LoadFile(state, FrameFile(width, height, ".jpg", {cv::IMWRITE_JPEG_QUALITY, 95, cv::IMWRITE_JPEG_PROGRESSIVE, 1},
                              "_progressive"));
}
void BM_LoadPng(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    LoadFile(state, FrameFile(width, height, ".png", {}, ""));
}

void BM_LoadTiff(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    LoadFile(state, FrameFile(width, height, ".tif", {cv::IMWRITE_TIFF_COMPRESSION, 5}, ""));
}
void BM_LoadTiffFinestTiles(benchmark::State& state) {
    const std::uint32_t width = static_cast<std::uint32_t>(state.range(0)), height = static_cast<std::uint32_t>(state.range(1));
    const fs::path path = fs::temp_directory_path() / ("imageload_bench_" + std::to_string(::getpid()) + "_" +
                                                       std::to_string(width) + "_tiles16.tif");
    if (!fs::exists(path)) {
        const std::string bytes = svtest::FlatTiffSegments(width, height, {2, 8, 3, svtest::kNoExtraSample}, true, 16, 16, '\x60');
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    LoadFile(state, path.string());
}

// Frames written by libtiff's own encoders: uncompressed 16 x 16 tiles of 8-bit RGB (768 bytes
// each, which libtiff reads only from a mapped file: the loader decodes them through cv::imread
// of a sealed in-memory copy) and BigTIFF in LZW strips of 16 rows.
void LoadLibtiffFrame(benchmark::State& state, const std::string& tag, std::uint16_t compression, bool tiled, bool big,
                      std::uint32_t segment = 16) {
    const std::uint32_t width = static_cast<std::uint32_t>(state.range(0)), height = static_cast<std::uint32_t>(state.range(1));
    const fs::path path = fs::temp_directory_path() / ("imageload_bench_" + std::to_string(::getpid()) + "_" +
                                                       std::to_string(width) + tag + ".tif");
    if (!fs::exists(path)) {
        const std::string bytes =
            svtest::LibtiffTiff(width, height, {2, 8, 3, svtest::kNoExtraSample}, compression, tiled, segment, segment, big);
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    LoadFile(state, path.string());
}
void BM_LoadTiffUncompressedFinestTiles(benchmark::State& state) { LoadLibtiffFrame(state, "_none16", 1, true, false); }
void BM_LoadBigTiff(benchmark::State& state) { LoadLibtiffFrame(state, "_big", 5, false, true); }
void BM_LoadTiffLzma(benchmark::State& state) { LoadLibtiffFrame(state, "_lzma", 34925, false, false); }
void BM_LoadTiffZstdTiles(benchmark::State& state) { LoadLibtiffFrame(state, "_zstd256", 50000, true, false, 256); }
void BM_LoadTiffCieLabRows(benchmark::State& state) {
    const std::uint32_t width = static_cast<std::uint32_t>(state.range(0)), height = static_cast<std::uint32_t>(state.range(1));
    const fs::path path = fs::temp_directory_path() / ("imageload_bench_" + std::to_string(::getpid()) + "_" +
                                                       std::to_string(width) + "_lab1.tif");
    if (!fs::exists(path)) {
        const std::string bytes = svtest::FlatTiffSegments(width, height, {8, 8, 3, svtest::kNoExtraSample}, false, width, 1, '\x60');
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    LoadFile(state, path.string());
}

void BM_ImreadPng(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const std::string path = FrameFile(width, height, ".png", {}, "");
    for (auto _ : state) {
        const cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
        if (image.empty()) {
            state.SkipWithError("the frame does not load");
            break;
        }
        benchmark::DoNotOptimize(image.data);
    }
}

BENCHMARK(BM_LoadJpeg)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadProgressiveJpeg)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPng)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTiff)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTiffFinestTiles)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTiffUncompressedFinestTiles)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBigTiff)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTiffLzma)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTiffZstdTiles)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTiffCieLabRows)->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImreadPng)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    google::InitGoogleLogging(argv[0]);
    FLAGS_logtostderr = true;
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The frames of this process.
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("imageload_bench_" + std::to_string(::getpid()) + "_", 0) == 0) fs::remove(entry.path());
    }
    return 0;
}
