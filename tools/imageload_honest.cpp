// The honest side of the image loader's limits: every file of a folder of honest writers' files
// (tools/tiff_writers.py) loaded by SV_LoadImageFile and compared with cv::imread, beside the
// frame's progressive JPEG in the same run (docs/measurements.md, region "Image files", "Honest
// writers' files").
//
//   build/tools/imageload_honest [--fresh] [--shard K/N] FOLDER OUT.tsv 2>/dev/null
//   build/tools/imageload_honest compare BEFORE.tsv AFTER.tsv
//   build/tools/imageload_honest frame WIDTHxHEIGHT FOLDER
//
// The first form loads every .tif of FOLDER once (with --shard, the K-th of every N of them in
// name order, K from 0, so that N runs share a folder) and measures the load's processor time;
// with --fresh each load runs in a fresh process of this program (imageload_honest --load FILE),
// which also reports how far its address space and resident peaks grew beyond what they were
// before the call (without it, in one process, they are not measured: a process's peaks after
// its first large load no longer grow). Then cv::imread decodes the file and the load is
// compared with it. Beside them the progressive JPEG (camera-like content, quality 95) of each
// frame size in the folder (the file name's second word, WIDTHxHEIGHT), loaded 5 times the same
// way first, its median. OUT.tsv gets a line per file (name, result, equal, imread, ms, VM MB,
// RSS MB, JPEG ms, error; -1 MB: not measured); the standard output a summary per writer (the
// file name's first word), with the largest LZMA dictionary and ZSTD window its files declare and
// the most entries of a directory. One core (OpenCV's thread pool set to 1).
//
// compare joins two such tables of the same files (the loader before a change and after, shards
// concatenated) and prints per size and writer how many load equal to cv::imread, differ, are
// refused or unreadable, before and after; the files loaded before and refused now, grouped by
// kind (samples, compression, layout, planes: the file name's words 3 to 6) and reason, with
// their cost before as a multiple of their JPEG; and every file refused now that cost within
// twice its JPEG before.
//
// frame writes the frame's progressive and baseline JPEG and its PNG (OpenCV's) into FOLDER.
//
// Only the loader's interface, OpenCV and libtiff are used, so that this file builds against the
// loader of any revision (docs/measurements.md says how it was built for "before").
#include <glog/logging.h>
#include <sys/resource.h>
#include <unistd.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "camera_frame.h"
#include "load_cost.h"  // the /proc/self/status and processor-time readers
#include "log_capture.h"
#include "svimage.h"

namespace {

namespace fs = std::filesystem;

// One load in this process, then cv::imread of the same file: what it returned, its processor time
// in ms, the growth of the address space and resident peaks beyond what they were before it (the
// load's own only in a fresh process), whether cv::imread decodes the file and the load equals
// it, and the load's error line.
struct LoadResult {
    int result = -1;
    double ms = 0;
    long long vm = 0, rss = 0;
    bool imread = false, equal = false;
    std::string error;
};

LoadResult LoadHere(const std::string& path) {
    LoadResult r;
    {
        svtest::LogCapture log;
        const long long vmBefore = svtest::detail::StatusBytes("VmSize"), rssBefore = svtest::detail::StatusBytes("VmRSS");
        const double cpuBefore = svtest::detail::CpuSeconds();
        SV_CALI_IMAGE_S image;
        r.result = SV_LoadImageFile(&path, &image);
        r.ms = (svtest::detail::CpuSeconds() - cpuBefore) * 1e3;
        r.vm = svtest::detail::StatusBytes("VmPeak") - vmBefore;
        r.rss = svtest::detail::StatusBytes("VmHWM") - rssBefore;
        for (const svtest::LogCapture::Line& line : log.Lines())
            if (line.severity == google::GLOG_ERROR) r.error = line.text;
        cv::Mat expected = cv::imread(path, cv::IMREAD_COLOR);
        r.imread = !expected.empty();
        if (r.result == 0 && r.imread) {
            cv::cvtColor(expected, expected, cv::COLOR_BGR2RGB);
            const cv::Mat loaded(image.s32Height, image.s32Width, CV_8UC3, image.pu8Data);
            r.equal = loaded.size() == expected.size() && cv::norm(loaded, expected, cv::NORM_INF) == 0;
        }
        SV_FreeImage(&image);
    }
    for (char& c : r.error)
        if (c == '\t' || c == '\n') c = ' ';
    return r;
}

// The --load mode of a fresh process: one load, "result ms vm rss imread equal error" on one line.
int LoadOnce(const std::string& path) {
    const LoadResult r = LoadHere(path);
    std::printf("%d %.6f %lld %lld %d %d %s\n", r.result, r.ms, r.vm, r.rss, r.imread ? 1 : 0, r.equal ? 1 : 0,
                r.error.c_str());
    return 0;
}

// What the file declares, read with libtiff: the largest LZMA2 dictionary (first block) and ZSTD
// window of its segments, and its first directory's entries.
struct Declared {
    unsigned long long dictionary = 0, window = 0, entries = 0;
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
                    d.dictionary = std::max<unsigned long long>(d.dictionary, c == 40 ? 0xFFFFFFFFull : (2ull | (c & 1)) << (c / 2 + 11));
            }
            if (compression == COMPRESSION_ZSTD && got >= 6 && (raw[4] & 0x20) == 0) {
                const unsigned long long base = 1ull << (10 + (raw[5] >> 3));
                d.window = std::max<unsigned long long>(d.window, base + base / 8 * (raw[5] & 7));
            }
        }
        TIFFClose(tif);
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes(1 << 16, '\0');
    in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() >= 16) {
        const bool big = bytes[2] == 43 || bytes[3] == 43;
        const bool be = bytes[0] == 'M';
        auto num = [&](std::size_t at, int n) {
            unsigned long long v = 0;
            for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + (be ? i : n - 1 - i)]);
            return v;
        };
        const unsigned long long dirAt = big ? num(8, 8) : num(4, 4);
        if (dirAt + 8 <= bytes.size()) d.entries = big ? num(dirAt, 8) : num(dirAt, 2);
    }
    TIFFSetErrorHandler(e);
    TIFFSetWarningHandler(w);
    return d;
}

std::string g_self;  // this program, run afresh for every load: its peaks are the load's own

struct Load {
    std::string result;  // loaded, refused, unreadable, child failed
    std::string error;   // the error line's reason, after the path
    bool equal = false, imread = false;
    double ms = 0, vmMb = 0, rssMb = 0;
};

// The load's reason, after the path in its error line.
std::string Reason(const std::string& error, const std::string& path) {
    std::string reason = error;
    if (!reason.empty() && reason.back() == '\n') reason.pop_back();
    const std::size_t at = reason.find(path);
    if (at != std::string::npos && reason.compare(at + path.size(), 2, ": ") == 0) reason = reason.substr(at + path.size() + 2);
    return reason;
}

// One load: in this process (bFresh false: processor time only, memory not measured), or in a
// fresh process of this program, whose peaks are the load's own.
Load Measure(const std::string& path, bool bFresh) {
    Load load;
    if (!bFresh) {
        const LoadResult r = LoadHere(path);
        load.ms = r.ms;
        load.vmMb = load.rssMb = -1;
        load.imread = r.imread;
        load.equal = r.equal;
        load.error = Reason(r.error, path);
        load.result = r.result == 0 ? "loaded" : load.error.empty() ? "unreadable" : "refused";
        return load;
    }
    const std::string command = "'" + g_self + "' --load '" + path + "' 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    char line[8192] = {};
    const bool got = pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr;
    if (pipe != nullptr) ::pclose(pipe);
    int result = 0, imread = 0, equal = 0, used = 0;
    long long vm = 0, rss = 0;
    if (!got || std::sscanf(line, "%d %lf %lld %lld %d %d %n", &result, &load.ms, &vm, &rss, &imread, &equal, &used) < 6) {
        load.result = "child failed";
        return load;
    }
    load.error = Reason(line + used, path);
    load.vmMb = vm / 1048576.0;
    load.rssMb = rss / 1048576.0;
    load.imread = imread != 0;
    load.equal = equal != 0;
    load.result = result == 0 ? "loaded" : load.error.empty() ? "unreadable" : "refused";
    return load;
}

std::vector<std::string> Words(const std::string& name) {
    std::vector<std::string> words;
    std::stringstream stream(name.substr(0, name.rfind('.')));
    for (std::string word; std::getline(stream, word, '_');) words.push_back(word);
    return words;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int RunFolder(const std::string& folder, const std::string& out, int shard, int shards, bool bFresh) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".tif" && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<fs::path> mine;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (static_cast<int>(i % shards) == shard) mine.push_back(files[i]);
    // The frame's progressive JPEG of every size first.
    std::map<std::string, double> jpegMs;
    const fs::path jpegFolder = fs::temp_directory_path() / ("imageload_honest_" + std::to_string(::getpid()));
    fs::create_directories(jpegFolder);
    for (const fs::path& file : mine) {
        const std::vector<std::string> words = Words(file.filename().string());
        if (words.size() < 2 || jpegMs.count(words[1])) continue;
        int width = 0, height = 0;
        if (std::sscanf(words[1].c_str(), "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) continue;
        std::vector<uchar> bytes;
        cv::imencode(".jpg", svtest::CameraLikeFrame(width, height), bytes, {cv::IMWRITE_JPEG_QUALITY, 95, cv::IMWRITE_JPEG_PROGRESSIVE, 1});
        const std::string path = (jpegFolder / (words[1] + ".jpg")).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        std::vector<double> ms;
        for (int i = 0; i < 5; ++i) ms.push_back(Measure(path, bFresh).ms);
        jpegMs[words[1]] = Median(ms);
        std::printf("progressive JPEG %s: %.2f ms (median of 5; %.2f to %.2f)\n", words[1].c_str(), jpegMs[words[1]],
                    *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()));
    }
    fs::remove_all(jpegFolder);
    std::ofstream table(out);
    table << "name\tresult\tequal\timread\tms\tvm_mb\trss_mb\tjpeg_ms\terror\n";
    struct Summary {
        int files = 0, equal = 0, differing = 0, refused = 0, unreadable = 0, notByImread = 0;
        double slowestRatio = 0;
        std::string slowest;
        Declared most;
    };
    std::map<std::string, Summary> writers;
    for (const fs::path& file : mine) {
        const std::string name = file.filename().string();
        const std::vector<std::string> words = Words(name);
        const Load load = Measure(file.string(), bFresh);
        const double jpeg = words.size() >= 2 && jpegMs.count(words[1]) ? jpegMs[words[1]] : 0;
        char figures[160];
        std::snprintf(figures, sizeof figures, "%.3f\t%.1f\t%.1f\t%.3f", load.ms, load.vmMb, load.rssMb, jpeg);
        table << name << '\t' << load.result << '\t' << load.equal << '\t' << load.imread << '\t' << figures << '\t'
              << load.error << '\n';
        Summary& s = writers[words.empty() ? name : words[0]];
        ++s.files;
        const Declared d = DeclaredOf(file.string());
        s.most.dictionary = std::max(s.most.dictionary, d.dictionary);
        s.most.window = std::max(s.most.window, d.window);
        s.most.entries = std::max(s.most.entries, d.entries);
        if (!load.imread) ++s.notByImread;
        if (load.result == "loaded") ++(load.equal ? s.equal : s.differing);
        else if (load.result == "refused") ++s.refused;
        else ++s.unreadable;
        if (jpeg > 0 && load.result == "loaded" && load.ms / jpeg > s.slowestRatio) {
            s.slowestRatio = load.ms / jpeg;
            s.slowest = name;
        }
    }
    for (const auto& [writer, s] : writers)
        std::printf("%-9s %5d files: %5d equal to cv::imread, %d differing, %d refused, %d unreadable; %d cv::imread "
                    "does not decode; costliest load %.1f times its JPEG (%s); largest LZMA dictionary %.0f MiB, "
                    "ZSTD window %.0f MiB; most directory entries %llu\n",
                    writer.c_str(), s.files, s.equal, s.differing, s.refused, s.unreadable, s.notByImread,
                    s.slowestRatio, s.slowest.c_str(), s.most.dictionary / 1048576.0, s.most.window / 1048576.0,
                    s.most.entries);
    return 0;
}

struct Row {
    std::string result, error;
    bool equal = false, imread = false;
    double ms = 0, jpegMs = 0;
};

std::map<std::string, Row> ReadTable(const std::string& path) {
    std::map<std::string, Row> rows;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream stream(line);
        for (std::string field; std::getline(stream, field, '\t');) f.push_back(field);
        if (f.size() < 8 || f[0] == "name") continue;
        Row& r = rows[f[0]];
        r.result = f[1];
        r.equal = f[2] == "1";
        r.imread = f[3] == "1";
        r.ms = std::atof(f[4].c_str());
        r.jpegMs = std::atof(f[7].c_str());
        r.error = f.size() > 8 ? f[8] : "";
    }
    return rows;
}

// The state of a file for the counts: equal, differing, refused, unreadable.
std::string State(const Row& r) {
    if (r.result == "loaded") return r.equal ? "equal" : "differing";
    return r.result;
}

// A reason with its figures cut: the words up to the first digit.
std::string ReasonKind(const std::string& error) {
    const std::size_t digit = error.find_first_of("0123456789");
    return digit == std::string::npos ? error : error.substr(0, digit) + "...";
}

int Compare(const std::string& beforePath, const std::string& afterPath) {
    const std::map<std::string, Row> before = ReadTable(beforePath), after = ReadTable(afterPath);
    // size, writer -> state -> (before, after)
    std::map<std::pair<std::string, std::string>, std::map<std::string, std::pair<int, int>>> counts;
    struct Group {
        int files = 0;
        double ratioMin = 1e300, ratioMax = 0;
        std::string example;
        std::set<std::string> samples, layouts;
    };
    std::map<std::string, Group> newlyRefused;
    std::map<std::string, int> changes;  // "state before -> state after": files
    std::vector<std::string> cheapRefused;
    int missing = 0;
    for (const auto& [name, a] : after) {
        const auto it = before.find(name);
        if (it == before.end()) {
            ++missing;
            continue;
        }
        const Row& b = it->second;
        const std::vector<std::string> w = Words(name);
        if (w.size() < 6) continue;
        auto& c = counts[{w[1], w[0]}];
        ++c[State(b)].first;
        ++c[State(a)].second;
        ++c["files"].first;
        ++c["files"].second;
        if (!a.imread) ++c["no imread"].second;
        if (!b.imread) ++c["no imread"].first;
        const double ratio = b.jpegMs > 0 ? b.ms / b.jpegMs : 0;
        if (State(b) != State(a)) ++changes[w[1] + " " + w[0] + ": " + State(b) + " -> " + State(a)];
        if (b.result == "loaded" && a.result == "refused") {
            Group& g = newlyRefused[w[1] + " " + w[0] + " " + w[3] + ": " + ReasonKind(a.error)];
            ++g.files;
            g.samples.insert(w[2]);
            g.layouts.insert(w[4] + " " + w[5]);
            g.ratioMin = std::min(g.ratioMin, ratio);
            g.ratioMax = std::max(g.ratioMax, ratio);
            if (g.example.empty()) {
                char text[256];
                std::snprintf(text, sizeof text, "%.1f ms before, its JPEG %.1f ms", b.ms, b.jpegMs);
                g.example = a.error + " (" + text + ")";
            }
        }
        if (a.result == "refused" && b.result == "loaded" && ratio <= 2.0) {
            char text[512];
            std::snprintf(text, sizeof text, "%s: %.2f times its JPEG before (%.1f ms, JPEG %.1f ms): %s", name.c_str(),
                          ratio, b.ms, b.jpegMs, a.error.c_str());
            cheapRefused.push_back(text);
        }
    }
    const char* states[] = {"files", "equal", "differing", "refused", "unreadable", "child failed", "no imread"};
    std::printf("%-10s %-9s", "size", "writer");
    for (const char* s : states) std::printf(" %15s", s);
    std::printf("\n%-20s", "");
    for (std::size_t i = 0; i < sizeof states / sizeof *states; ++i) std::printf(" %15s", "before / after");
    std::printf("\n");
    for (const auto& [key, c] : counts) {
        std::printf("%-10s %-9s", key.first.c_str(), key.second.c_str());
        for (const char* s : states) {
            const auto it = c.find(s);
            const std::pair<int, int> v = it == c.end() ? std::pair<int, int>(0, 0) : it->second;
            std::printf(" %7d / %5d", v.first, v.second);
        }
        std::printf("\n");
    }
    if (missing > 0) std::printf("%d files of the second table are not in the first\n", missing);
    std::printf("\nFiles whose state changed (size writer: before -> after):\n");
    for (const auto& [change, files] : changes) std::printf("  %s: %d\n", change.c_str(), files);
    std::printf("\nLoaded before, refused now (size writer compression: reason), files, cost before as times its "
                "JPEG, their samples and layouts:\n");
    auto fnJoin = [](const std::set<std::string>& words) {
        std::string text;
        for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
        return text;
    };
    for (const auto& [group, g] : newlyRefused)
        std::printf("  %s  %d files, %.2f to %.2f times; e.g. %s\n    samples: %s\n    layouts: %s\n", group.c_str(),
                    g.files, g.ratioMin, g.ratioMax, g.example.c_str(), fnJoin(g.samples).c_str(),
                    fnJoin(g.layouts).c_str());
    std::printf("\nRefused now, within twice their JPEG before: %zu files\n", cheapRefused.size());
    for (const std::string& line : cheapRefused) std::printf("  %s\n", line.c_str());
    return 0;
}

// The frame's honest JPEG and PNG files, as OpenCV writes them: progressive and baseline JPEG of
// quality 95, PNG of OpenCV's default level, in FOLDER as jpeg_progressive.jpg, jpeg_baseline.jpg
// and png.png (the files of the instruction counts of "Honest loads before and after").
int WriteFrame(const std::string& size, const std::string& folder) {
    int width = 0, height = 0;
    if (std::sscanf(size.c_str(), "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) return 2;
    fs::create_directories(folder);
    const cv::Mat frame = svtest::CameraLikeFrame(width, height);
    const bool ok =
        cv::imwrite(folder + "/jpeg_progressive.jpg", frame, {cv::IMWRITE_JPEG_QUALITY, 95, cv::IMWRITE_JPEG_PROGRESSIVE, 1}) &&
        cv::imwrite(folder + "/jpeg_baseline.jpg", frame, {cv::IMWRITE_JPEG_QUALITY, 95}) &&
        cv::imwrite(folder + "/png.png", frame);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    google::InitGoogleLogging(argv[0]);
    FLAGS_logtostderr = true;  // the error lines also go to the standard error: 2>/dev/null
    cv::setNumThreads(1);
    std::vector<std::string> args(argv + 1, argv + argc);
    g_self = fs::canonical("/proc/self/exe").string();
    if (args.size() == 2 && args[0] == "--load") return LoadOnce(args[1]);
    if (args.size() == 3 && args[0] == "compare") return Compare(args[1], args[2]);
    if (args.size() == 3 && args[0] == "frame") return WriteFrame(args[1], args[2]);
    int shard = 0, shards = 1;
    bool bFresh = false;
    if (!args.empty() && args[0] == "--fresh") {
        bFresh = true;
        args.erase(args.begin());
    }
    if (args.size() >= 2 && args[0] == "--shard") {
        if (std::sscanf(args[1].c_str(), "%d/%d", &shard, &shards) != 2 || shards < 1 || shard < 0 || shard >= shards) {
            std::fprintf(stderr, "--shard K/N: 0 <= K < N\n");
            return 2;
        }
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 2) {
        std::fprintf(stderr,
                     "usage: imageload_honest [--fresh] [--shard K/N] FOLDER OUT.tsv\n       imageload_honest compare BEFORE.tsv "
                     "AFTER.tsv\n       imageload_honest frame WIDTHxHEIGHT FOLDER\n");
        return 2;
    }
    return RunFolder(args[0], args[1], shard, shards, bFresh);
}
