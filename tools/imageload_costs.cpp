// What loading image files costs, beside the frame's honest progressive JPEG in the same run: the
// figures of the image loader's limits (docs/measurements.md, region "Image files").
//
//   build/tools/imageload_costs [-r REPEATS] [GROUP ...]     crafted and honest files built here
//   build/tools/imageload_costs honest FOLDER                 files of the writers (tools/tiff_writers.py)
//
// Groups: directory (TIFF entries, tags' data, strip and tile arrays), window (LZMA dictionaries,
// ZSTD windows), setup (TIFF decoder set-ups), tiles (TIFF tiles decoded); none given: all. Each file is loaded REPEATS times (default 3) by
// SV_LoadImageFile in a fresh process of this program (imageload_costs --load FILE), which reports
// its processor time and how far its address space and resident peaks grew beyond what they were
// before the call; beside it the frame's
// progressive JPEG (camera-like content, quality 95), loaded as often. A line gives the median
// and the largest of each, the ratio of the medians to the JPEG's, and the load's result (the
// error line of a refusal). One core (OpenCV's thread pool set to 1).
//
// honest FOLDER loads every .tif there once in a child process and compares it with cv::imread;
// it prints a line per file that does not load equal to cv::imread and a summary per writer
// (the file name's first word): files, loaded equal, refused by reason, the largest LZMA
// dictionary and ZSTD window declared, the most directory entries, the costliest load.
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

#include "load_cost.h"  // the /proc/self/status and processor-time readers
#include "log_capture.h"
#include "svfileread.h"
#include "svimage.h"
#include "svimage_check.h"
#include "temp_dir.h"
#include "tiff_bytes.h"

namespace {

namespace fs = std::filesystem;

// A camera-like frame: shading, edges and sensor noise (as bench/imageload_bench.cpp).
cv::Mat Frame(int width, int height) {
    cv::Mat frame(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool bTile = ((x / 96) + (y / 96)) % 2 == 0;
            frame.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x * 255 / width), static_cast<uchar>(y * 255 / height),
                                                  static_cast<uchar>(bTile ? 200 : 50));
        }
    cv::Mat noise(height, width, CV_8UC3);
    cv::randu(noise, 0, 12);
    return frame + noise;
}

std::string ProgressiveJpeg(int width, int height) {
    std::vector<uchar> bytes;
    cv::imencode(".jpg", Frame(width, height), bytes, {cv::IMWRITE_JPEG_QUALITY, 95, cv::IMWRITE_JPEG_PROGRESSIVE, 1});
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

// The largest LZMA2 dictionary (first block) and ZSTD window of the file's segments, and its
// first directory's entries, read with libtiff.
struct Declared {
    std::uint64_t dictionary = 0, window = 0, entries = 0;
};

Declared DeclaredOf(const std::string& path) {
    Declared d;
    TIFFErrorHandler e = TIFFSetErrorHandler(nullptr), w = TIFFSetWarningHandler(nullptr);
    if (TIFF* tif = TIFFOpen(path.c_str(), "r")) {
        std::uint16_t compression = 1;
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
        const std::uint32_t segments = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
        std::vector<unsigned char> raw(64);
        for (std::uint32_t i = 0; i < segments && (compression == COMPRESSION_LZMA || compression == COMPRESSION_ZSTD); ++i) {
            const tmsize_t got = TIFFIsTiled(tif) ? TIFFReadRawTile(tif, i, raw.data(), 64) : TIFFReadRawStrip(tif, i, raw.data(), 64);
            // The first block's filters (libtiff writes delta and LZMA2), one-byte identifiers.
            for (tmsize_t at = 14, f = 0; compression == COMPRESSION_LZMA && got >= 16 && f <= (raw[13] & 3) && at + 2 < got;
                 ++f, at += 2 + raw[at + 1]) {
                const unsigned c = raw[at + 2];
                if (raw[at] == 0x21 && raw[at + 1] == 1 && c <= 40)
                    d.dictionary = std::max<std::uint64_t>(d.dictionary, c == 40 ? 0xFFFFFFFFull : (2ull | (c & 1)) << (c / 2 + 11));
            }
            if (compression == COMPRESSION_ZSTD && got >= 6 && (raw[4] & 0x20) == 0) {
                const std::uint64_t base = 1ull << (10 + (raw[5] >> 3));
                d.window = std::max<std::uint64_t>(d.window, base + base / 8 * (raw[5] & 7));
            }
        }
        TIFFClose(tif);
    }
    std::string bytes;
    if (ISV_ReadRegularFile(path.c_str(), 1ull << 31, &bytes) == SV_FILE_READ_E::Ok && bytes.size() >= 16) {
        const bool big = bytes[2] == 43 || bytes[3] == 43;
        const bool be = bytes[0] == 'M';
        auto num = [&](std::size_t at, int n) {
            std::uint64_t v = 0;
            for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + (be ? i : n - 1 - i)]);
            return v;
        };
        const std::uint64_t dirAt = big ? num(8, 8) : num(4, 4);
        if (dirAt + 8 <= bytes.size()) d.entries = big ? num(dirAt, 8) : num(dirAt, 2);
    }
    TIFFSetErrorHandler(e);
    TIFFSetWarningHandler(w);
    return d;
}

struct WriterSummary {
    int files = 0, equal = 0, differing = 0, notDecodedByOpenCv = 0;
    std::map<std::string, int> refused;
    Declared most;
    double slowestMs = 0;
    std::string slowest;
    double largestVmMb = 0;
};

int RunHonest(const std::string& folder) {
    std::map<std::string, WriterSummary> writers;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".tif") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        const std::string path = file.string();
        const std::string name = file.filename().string();
        WriterSummary& s = writers[name.substr(0, name.find('_'))];
        ++s.files;
        const Declared d = DeclaredOf(path);
        s.most.dictionary = std::max(s.most.dictionary, d.dictionary);
        s.most.window = std::max(s.most.window, d.window);
        s.most.entries = std::max(s.most.entries, d.entries);
        const Figures f = Measure(path, 1);
        if (f.cpuMedian > s.slowestMs) {
            s.slowestMs = f.cpuMedian;
            s.slowest = name;
        }
        s.largestVmMb = std::max(s.largestVmMb, f.vmMax);
        cv::Mat expected = cv::imread(path, cv::IMREAD_COLOR);
        if (f.result != "loaded") {
            if (expected.empty()) {
                ++s.notDecodedByOpenCv;
                continue;
            }
            ++s.refused[f.result];
            std::printf("%s: %s (cv::imread decodes it)\n", name.c_str(), f.result.c_str());
            continue;
        }
        SV_CALI_IMAGE_S image;
        bool equal = false;
        if (SV_LoadImageFile(&path, &image) == 0 && !expected.empty()) {
            cv::cvtColor(expected, expected, cv::COLOR_BGR2RGB);
            const cv::Mat loaded(image.s32Height, image.s32Width, CV_8UC3, image.pu8Data);
            equal = loaded.size() == expected.size() && cv::norm(loaded, expected, cv::NORM_INF) == 0;
            SV_FreeImage(&image);
        }
        if (equal) ++s.equal;
        else {
            ++s.differing;
            std::printf("%s: loads, but not equal to cv::imread\n", name.c_str());
        }
    }
    for (const auto& [writer, s] : writers) {
        std::printf("%-10s %4d files: %4d equal to cv::imread, %d differing, %d cv::imread decodes not either; "
                    "largest LZMA dictionary %.0f MiB, ZSTD window %.0f MiB; most entries %llu; slowest %.0f ms (%s); "
                    "largest address-space growth %.0f MB\n",
                    writer.c_str(), s.files, s.equal, s.differing, s.notDecodedByOpenCv, s.most.dictionary / 1048576.0,
                    s.most.window / 1048576.0, static_cast<unsigned long long>(s.most.entries), s.slowestMs, s.slowest.c_str(),
                    s.largestVmMb);
        for (const auto& [reason, count] : s.refused) std::printf("           refused %d: %s\n", count, reason.c_str());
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
    if (args.size() == 2 && args[0] == "honest") return RunHonest(args[1]);
    int repeats = 3;
    if (args.size() >= 2 && args[0] == "-r") {
        repeats = std::max(1, std::stoi(args[1]));
        args.erase(args.begin(), args.begin() + 2);
    }
    return RunCases(args, repeats);
}
