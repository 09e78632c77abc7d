// What loading image files costs, beside the frame's honest progressive JPEG in the same run: the
// figures of the image loader's limits (docs/measurements.md, region "Image files").
//
//   build/tools/imageload_costs [-r REPEATS] [GROUP ...]     crafted and honest files built here
//
// Groups: directory (TIFF entries, tags' data, strip and tile arrays), window (LZMA dictionaries,
// ZSTD windows), setup (TIFF decoder set-ups), tiles (TIFF tiles decoded); none given: all. Each
// file is loaded REPEATS times (default 3) by SV_LoadImageFile in a fresh process of this program
// (imageload_costs --load FILE), which reports its processor time and how far its address space
// and resident peaks grew beyond what they were before the call; beside it the frame's
// progressive JPEG (camera-like content, quality 95), loaded as often. A line gives the median
// and the largest of each, the ratio of the medians to the JPEG's, and the load's result (the
// error line of a refusal). One core (OpenCV's thread pool set to 1). The honest writers' files
// of tools/tiff_writers.py are measured by build/tools/imageload_honest.
#include <glog/logging.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "camera_frame.h"
#include "load_cost.h"  // the /proc/self/status and processor-time readers
#include "log_capture.h"
#include "svimage.h"
#include "svimage_check.h"
#include "temp_dir.h"
#include "tiff_bytes.h"

namespace {

namespace fs = std::filesystem;

std::string ProgressiveJpeg(int width, int height) {
    std::vector<uchar> bytes;
    cv::imencode(".jpg", svtest::CameraLikeFrame(width, height), bytes, {cv::IMWRITE_JPEG_QUALITY, 95, cv::IMWRITE_JPEG_PROGRESSIVE, 1});
    return std::string(bytes.begin(), bytes.end());
}

struct Case {
    std::string group;
    std::string what;
    int width, height;                   // the frame, for its JPEG
    std::function<std::string()> bytes;  // built when the group runs
};

struct Figures {
    double cpuMedian = 0, cpuMax = 0, vmMedian = 0, vmMax = 0, rssMedian = 0, rssMax = 0;
    std::string result;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One load in this process (the --load mode of a fresh process): result, processor time and the
// growth of the address space and resident peaks beyond what they were before, on one line.
int LoadOnce(const std::string& path) {
    svtest::LogCapture log;
    const long long vmBefore = svtest::detail::StatusBytes("VmSize"), rssBefore = svtest::detail::StatusBytes("VmRSS");
    const double cpuBefore = svtest::detail::CpuSeconds();
    SV_CALI_IMAGE_S image;
    const int result = SV_LoadImageFile(&path, &image);
    const double cpu = svtest::detail::CpuSeconds() - cpuBefore;
    const long long vm = svtest::detail::StatusBytes("VmPeak") - vmBefore, rss = svtest::detail::StatusBytes("VmHWM") - rssBefore;
    SV_FreeImage(&image);
    std::string error;
    for (const svtest::LogCapture::Line& line : log.Lines())
        if (line.severity == google::GLOG_ERROR) error = line.text;
    std::printf("%d %.6f %lld %lld %s\n", result, cpu, vm, rss, error.c_str());
    return 0;
}

std::string g_self;  // this program, run afresh for every load: its peaks are the load's own

// Loads the file `repeats` times, each in a fresh process of this program (fork and exec: a
// forked child would keep this process's peaks).
Figures Measure(const std::string& path, int repeats) {
    std::vector<double> cpu, vm, rss;
    Figures f;
    for (int i = 0; i < repeats; ++i) {
        const std::string command = "'" + g_self + "' --load '" + path + "' 2>/dev/null";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        char line[4096] = {};
        const bool got = pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr;
        if (pipe != nullptr) ::pclose(pipe);
        int result = 0;
        double seconds = 0;
        long long vmBytes = 0, rssBytes = 0;
        int used = 0;
        if (!got || std::sscanf(line, "%d %lf %lld %lld %n", &result, &seconds, &vmBytes, &rssBytes, &used) < 4) {
            f.result = "child failed";
            return f;
        }
        std::string error = line + used;
        if (!error.empty() && error.back() == '\n') error.pop_back();
        const std::size_t cut = error.find(": ", error.find(path));
        if (cut != std::string::npos) error = error.substr(cut + 2);
        cpu.push_back(seconds * 1e3);
        vm.push_back(vmBytes / 1048576.0);
        rss.push_back(rssBytes / 1048576.0);
        f.result = result == 0 ? "loaded" : error.empty() ? "unreadable" : "refused: " + error;
    }
    f.cpuMedian = Median(cpu);
    f.cpuMax = *std::max_element(cpu.begin(), cpu.end());
    f.vmMedian = Median(vm);
    f.vmMax = *std::max_element(vm.begin(), vm.end());
    f.rssMedian = Median(rss);
    f.rssMax = *std::max_element(rss.begin(), rss.end());
    return f;
}

const svtest::TiffSamples kGrey8{1, 8, 1, svtest::kNoExtraSample};
const svtest::TiffSamples kRgb8{2, 8, 3, svtest::kNoExtraSample};
const svtest::TiffSamples kRgb8Separate{2, 8, 3, svtest::kNoExtraSample, 2};
const svtest::TiffSamples kRgba8Unassociated{2, 8, 4, 2};
const svtest::TiffSamples kRgb16{2, 16, 3, svtest::kNoExtraSample};
const svtest::TiffSamples kRgba16Unassociated{2, 16, 4, 2};
const svtest::TiffSamples kCieLab8{8, 8, 3, svtest::kNoExtraSample};

std::string Flat(std::uint32_t w, std::uint32_t h, const svtest::TiffSamples& s, bool tiled, std::uint32_t sw, std::uint32_t sh) {
    return svtest::FlatTiffSegments(w, h, s, tiled, sw, sh, '\x64');
}

std::vector<Case> Cases() {
    std::vector<Case> c;
    // TIFF directory: unknown tags, shared tag data, strip and tile arrays libtiff widens.
    for (std::uint32_t n : {64u, 256u, 1000u, 2000u, 4085u})
        c.push_back({"directory", std::to_string(n) + " unknown inline tags, 16 x 16", 16, 16,
                     [n] { return svtest::TiffWithUnknownTags(n); }});
    c.push_back({"directory", "44 unknown tags sharing a blob of 8 MB, 16 x 16", 16, 16,
                 [] { return svtest::TiffWithSharedTagData(44, 8 << 20); }});
    c.push_back({"directory", "BYTE strip arrays of 1465 planes of strips of 1 row, 16 x 8192", 16, 8192,
                 [] { return svtest::TiffWithByteStripArrays(16, 8192, 1465); }});
    c.push_back({"directory", "BYTE strip arrays, strips of 1 row, 1 x 12000000", 16, 8192,
                 [] { return svtest::TiffWithByteStripArrays(1, 12000000, 1); }});
    // LZMA dictionaries and ZSTD windows (16 x 16 RGB tiles of a 256 x 256 frame; one strip).
    for (const auto& [what, code] : std::vector<std::pair<const char*, unsigned char>>{
             {"LZMA tiles of 16 x 16, preset 6 (8 MiB), 256 x 256", 0},
             {"LZMA tiles of 16 x 16 declaring 64 MiB, 256 x 256", 28},
             {"LZMA tiles of 16 x 16 declaring 1.5 GiB, 256 x 256", 37},
             {"LZMA tiles of 16 x 16 declaring 4 GiB, 256 x 256", 40}})
        c.push_back({"window", what, 256, 256, [code = code] {
                         const std::string t = svtest::LibtiffTiff(256, 256, kRgb8, COMPRESSION_LZMA, true, 16, 16);
                         return code == 0 ? t : svtest::WithLzmaDictionary(t, code);
                     }});
    for (const auto& [what, descriptor] : std::vector<std::pair<const char*, unsigned char>>{
             {"ZSTD tiles of 16 x 16, level 9, 256 x 256", 0},
             {"ZSTD tiles of 16 x 16 declaring 2^26, 256 x 256", 0x80},
             {"ZSTD tiles of 16 x 16 declaring 2^27, 256 x 256", 0x88}})
        c.push_back({"window", what, 256, 256, [descriptor = descriptor] {
                         const std::string t = svtest::LibtiffTiff(256, 256, kRgb8, COMPRESSION_ZSTD, true, 16, 16);
                         return descriptor == 0 ? t : svtest::WithZstdWindow(t, descriptor);
                     }});
    // Decoder set-ups: narrow frames in small tiles and strips of one row, costly colour spaces.
    c.push_back({"setup", "CIELab tiles of 16 x 16, 256 x 4095", 256, 4095, [] { return Flat(256, 4095, kCieLab8, true, 16, 16); }});
    c.push_back({"setup", "CIELab tiles of 16 x 16, 256 x 8192", 256, 8192, [] { return Flat(256, 8192, kCieLab8, true, 16, 16); }});
    c.push_back({"setup", "CIELab strips of 1 row, 16 x 8192", 16, 8192, [] { return Flat(16, 8192, kCieLab8, false, 16, 1); }});
    c.push_back({"setup", "CIELab strips of 1 row, 16 x 1024", 16, 1024, [] { return Flat(16, 1024, kCieLab8, false, 16, 1); }});
    c.push_back({"setup", "CIELab strips of 1024 rows, 16 x 1024", 16, 1024, [] { return Flat(16, 1024, kCieLab8, false, 16, 1024); }});
    c.push_back({"setup", "CIELab strips of 1 row, 64 x 2048", 64, 2048, [] { return Flat(64, 2048, kCieLab8, false, 64, 1); }});
    c.push_back({"setup", "CIELab strips of 1 row, 1365 x 1024", 1365, 1024, [] { return Flat(1365, 1024, kCieLab8, false, 1365, 1); }});
    c.push_back({"setup", "CIELab strips of 1 row, 1366 x 1024", 1366, 1024, [] { return Flat(1366, 1024, kCieLab8, false, 1366, 1); }});
    c.push_back({"setup", "CIELab strips of 2 rows, 1365 x 1024", 1365, 1024, [] { return Flat(1365, 1024, kCieLab8, false, 1365, 2); }});
    c.push_back({"setup", "CIELab strips of 1 row, 1920 x 1080", 1920, 1080, [] { return Flat(1920, 1080, kCieLab8, false, 1920, 1); }});
    c.push_back({"setup", "CIELab strips of 1 row, 8192 x 8192", 8192, 8192, [] { return Flat(8192, 8192, kCieLab8, false, 8192, 1); }});
    c.push_back({"setup", "CIELab tiles of 16 x 16, 640 x 480", 640, 480, [] { return Flat(640, 480, kCieLab8, true, 16, 16); }});
    c.push_back({"setup", "CIELab tiles of 16 x 16, 512 x 512", 512, 512, [] { return Flat(512, 512, kCieLab8, true, 16, 16); }});
    c.push_back({"setup", "16-bit RGBA (unassociated) tiles of 16 x 16, 640 x 480", 640, 480,
                 [] { return Flat(640, 480, kRgba16Unassociated, true, 16, 16); }});
    c.push_back({"setup", "16-bit RGB tiles of 16 x 16, 800 x 600", 800, 600, [] { return Flat(800, 600, kRgb16, true, 16, 16); }});
    c.push_back({"setup", "8-bit RGB strips of 1 row, 16 x 8192", 16, 8192, [] { return Flat(16, 8192, kRgb8, false, 16, 1); }});
    c.push_back({"setup", "8-bit RGBA (unassociated) tiles of 16 x 16, 4096 x 4096", 4096, 4096,
                 [] { return Flat(4096, 4096, kRgba8Unassociated, true, 16, 16); }});
    c.push_back({"setup", "8-bit RGB tiles of 16 x 16, 4096 x 4096", 4096, 4096, [] { return Flat(4096, 4096, kRgb8, true, 16, 16); }});
    c.push_back({"setup", "CIELab tiles of 16 x 16, 4096 x 4096", 4096, 4096, [] { return Flat(4096, 4096, kCieLab8, true, 16, 16); }});
    c.push_back({"setup", "8-bit RGB separate planes, LZMA tiles of 16 x 16, 1920 x 1080", 1920, 1080,
                 [] { return svtest::LibtiffTiff(1920, 1080, kRgb8Separate, COMPRESSION_LZMA, true, 16, 16); }});
    // Tiles decoded past the image.
    c.push_back({"tiles", "grey tiles of 512 x 512, 16 x 8192", 16, 8192, [] { return Flat(16, 8192, kGrey8, true, 512, 512); }});
    c.push_back({"tiles", "grey tiles of 262144 x 16, 16 x 1000", 16, 1000, [] {
                     return svtest::GreyTiffSegments(16, 1000, 32773, true, 262144, 16,
                                                     std::vector<std::string>(63, svtest::PackBitsFill(262144 * 16, 'w')));
                 }});
    return c;
}

int RunCases(const std::vector<std::string>& groups, int repeats) {
    const svtest::TempDir dir("imageload_costs");
    std::map<std::pair<int, int>, Figures> jpegs;
    std::printf("%-72s %9s %9s %8s %8s %7s %7s  %s\n", "file", "ms med", "ms max", "VM MB", "RSS MB", "x JPEG", "x JPEG",
                "result");
    std::printf("%-72s %9s %9s %8s %8s %7s %7s\n", "", "", "", "max", "max", "time", "RSS");
    int n = 0;
    for (const Case& c : Cases()) {
        if (!groups.empty() && std::find(groups.begin(), groups.end(), c.group) == groups.end()) continue;
        const std::pair<int, int> size(c.width, c.height);
        if (jpegs.find(size) == jpegs.end()) {
            const std::string path = dir.File("frame" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".jpg");
            svtest::WriteText(path, ProgressiveJpeg(c.width, c.height));
            jpegs[size] = Measure(path, repeats);
            const Figures& j = jpegs[size];
            std::printf("%-72s %9.1f %9.1f %8.1f %8.1f %7s %7s  %s\n",
                        ("progressive JPEG, " + std::to_string(c.width) + " x " + std::to_string(c.height)).c_str(),
                        j.cpuMedian, j.cpuMax, j.vmMax, j.rssMax, "", "", j.result.c_str());
        }
        const Figures& j = jpegs[size];
        const std::string path = dir.File("case" + std::to_string(n++) + ".tif");
        const std::string bytes = c.bytes();
        svtest::WriteText(path, bytes);
        const Figures f = Measure(path, repeats);
        std::printf("%-72s %9.1f %9.1f %8.1f %8.1f %7.2f %7.2f  %s\n", ("  [" + c.group + "] " + c.what).c_str(), f.cpuMedian,
                    f.cpuMax, f.vmMax, f.rssMax, j.cpuMedian > 0 ? f.cpuMedian / j.cpuMedian : 0.0,
                    j.rssMedian > 0 ? f.rssMedian / j.rssMedian : 0.0, f.result.c_str());
        std::fflush(stdout);
        fs::remove(path);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    google::InitGoogleLogging(argv[0]);
    FLAGS_logtostderr = true;  // the error lines also go to the standard error: 2>/dev/null
    cv::setNumThreads(1);
    std::vector<std::string> args(argv + 1, argv + argc);
    g_self = fs::canonical("/proc/self/exe").string();
    if (args.size() == 2 && args[0] == "--load") return LoadOnce(args[1]);
    int repeats = 3;
    if (args.size() >= 2 && args[0] == "-r") {
        repeats = std::max(1, std::stoi(args[1]));
        args.erase(args.begin(), args.begin() + 2);
    }
    return RunCases(args, repeats);
}
