// The parameter files' limits (svmparam_storage.h: SV_PARAM_FILE_MAX_BYTES, _DEPTH, _VALUES):
// how far below them the files the tool writes stay, and what a document at them costs.
//
// Benchmarks (Google Benchmark): InnerSV_s32ReadFromXml of the largest file of the current
// layout, and ISV_bOpenStorageForRead (the check and the storage library's parse) of documents
// at the limits: SV_PARAM_FILE_MAX_BYTES of elements of one value (the most elements a document
// at the size limit holds), and of elements of SV_PARAM_FILE_MAX_VALUES values each (the most
// values).
//
// --figures: for each file the tool writes (the sample rig's export; the largest file of the
// current layout, six cameras each with a U8 pattern block and every value at its longest
// text; the largest file of the older layout, four cameras, every value at its longest text)
// its bytes, element levels and most values in one element; the median and the largest of 20
// reads of each document at the limits; and the element levels at which the storage library's
// XML parser, given a document without the check, overflows the stack of the process (each
// depth parsed in a child process; the stack limit it ran with is printed). The figures go to
// standard error; docs/measurements.md, "The parameter files' limits", holds them.
//
// Run: build/bench/paramfile_bench [--benchmark_repetitions=3]
//      build/bench/paramfile_bench --figures
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <glog/logging.h>
#include <opencv2/core.hpp>

#include "svcalibrator.h"
#include "svmparam.h"
#include "svmparamOld.h"
#include "svmparam_storage.h"
#include "synthetic_rig.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A folder of the bench's own under the system's temporary folder, removed at the end.
struct BenchDir {
    BenchDir() {
        std::string pattern = (fs::temp_directory_path() / "paramfile_bench-XXXXXX").string();
        if (mkdtemp(&pattern[0]) != nullptr) path = pattern;
    }
    ~BenchDir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Element levels (the deepest nesting of elements, the root's level included) and the most
// whitespace-separated words in the text of one element, as the reader's check counts them.
struct Shape {
    int s32Levels = 0;
    int s32Values = 0;
};

Shape ShapeOf(const std::string& xml) {
    Shape shape;
    int depth = 0, words = 0;
    bool inWord = false;
    for (size_t i = 0; i < xml.size(); ++i) {
        if (xml[i] == '<') {
            const size_t end = xml.find('>', i);
            if (end == std::string::npos) break;
            const std::string tag = xml.substr(i + 1, end - i - 1);
            if (!tag.empty() && tag[0] != '?' && tag[0] != '!') {
                if (tag[0] == '/') {
                    --depth;
                } else if (tag.back() != '/') {
                    ++depth;
                    shape.s32Levels = std::max(shape.s32Levels, depth);
                }
                shape.s32Values = std::max(shape.s32Values, words);
                words = 0;
            }
            inWord = false;
            i = end;
            continue;
        }
        const bool space = xml[i] == ' ' || xml[i] == '\n' || xml[i] == '\t' || xml[i] == '\r';
        if (!space && !inWord) ++words;
        inWord = !space;
    }
    return shape;
}

// The longest text each kind of value takes in a file: INT_MIN for integers, the negative
// smallest subnormal float for single-precision values, a negative double of a three-digit
// exponent for the camera components (a positive one for the camera matrix, whose range
// starts at 0).
constexpr s32 kLongInt = INT_MIN;
const f32 kLongFloat = -std::numeric_limits<f32>::denorm_min();
constexpr f64 kLongDouble = -1.2345678901234567e-100;

// The largest file of the current layout: six cameras, each with a U8 pattern block, every
// value at its longest text. False when it is not written.
bool WriteLargestCurrentFile(const std::string& path) {
    InnerSV_SvmParamClass set;
    set.InnerSV_InitDefault();
    set.s32CamNumber = SV_CAMERA_COUNT;
    for (SV_CAMERA_PARAM_S& cam : set.stCameraParam) {
        for (f64& v : cam.f64K) v = -kLongDouble;
        for (f64& v : cam.f64Distortion) v = kLongDouble;
        for (f64& v : cam.f64Rotate) v = kLongDouble;
        for (f64& v : cam.f64Translate) v = kLongDouble;
        cam.s32ImageSize[0] = cam.s32ImageSize[1] = kLongInt;
    }
    for (int i = 0; i < 4; ++i) {
        set.f32OverlayAngle[i] = kLongFloat;
        set.s32DisplayDistence[i] = kLongInt;
        set.stOutTrigle[i] = {kLongFloat, kLongInt, kLongInt, kLongInt};
        set.stVirtualView[i] = {kLongFloat, kLongFloat, kLongFloat, kLongFloat, kLongFloat};
    }
    set.s32WheelBase = set.s32RearWheelOffset = set.s32BackwardRgnOffset = kLongInt;
    for (int i = 0; i < 2; ++i) set.s32VehicleSize[i] = set.s32VehicleSizeT[i] = kLongInt;
    SV_CALI_U8P_PATERN_S block;
    block.s32PatternSize = kLongInt;
    for (auto& point : block.stf32ImagePoints) point[0] = point[1] = kLongFloat;
    // The setter takes cameras 0 to 3; a file read with its patterns gives every camera its
    // block, as the set's own members hold them (malloc'ed, freed with the set).
    for (s32 cam = 0; cam < SV_CAMERA_COUNT; ++cam) {
        void* pvBlock = std::malloc(sizeof block);
        if (pvBlock == nullptr) return false;
        std::memcpy(pvBlock, &block, sizeof block);
        std::free(set.pstCaliPatern[cam]);
        set.pstCaliPatern[cam] = pvBlock;
        set.s32CaiMethod[cam] = SV_CALI_PATERN_U8P;
    }
    return set.InnerSV_s32SaveToXml(path.c_str()) == SV_SUCCESS;
}

// The largest file of the older layout: four cameras, every value at its longest text (the
// layout holds single precision; a camera's pose goes in as its 3 x 4 matrix [R | t]).
bool WriteLargestOldFile(const std::string& path) {
    InnerSV_SvmParamOldClass set;
    for (s32 cam = 0; cam < 4; ++cam) {
        SV_CAMERA_PARAM_S record;
        for (f64& v : record.f64K) v = kLongFloat;
        for (f64& v : record.f64Distortion) v = kLongFloat;
        // A turn whose matrix entries all take full single-precision text.
        record.f64Rotate[0] = 0.3, record.f64Rotate[1] = -0.7, record.f64Rotate[2] = 1.1;
        for (f64& v : record.f64Translate) v = kLongFloat;
        record.s32ImageSize[0] = record.s32ImageSize[1] = kLongInt;
        set.InnerSV_SetCameraParam(cam, record);
    }
    for (auto& row : set.s32PatMat)
        for (s32& v : row) v = kLongInt;
    for (int i = 0; i < 4; ++i) set.stMirror.s32Horizontal[i] = set.stMirror.s32Vertical[i] = kLongInt;
    for (auto& line : set.f32SplitLine)
        for (f32& v : line) v = kLongFloat;
    set.s32VehicleSize[0] = set.s32VehicleSize[1] = kLongInt;
    return set.InnerSV_s32SaveToOldXml(path.c_str()) == SV_SUCCESS;
}

// The sample rig's export: the reference rig calibrated through the flat functions, its
// parameter file saved (no images). False when the calibration or the save fails.
bool WriteSampleRigFile(const std::string& path) {
    const svtest::SyntheticRig rig;
    const CameraImageMap images = rig.imageMap();
    const s32 method = 3, version = 3;
    std::streambuf* const pOld = std::cout.rdbuf(nullptr);  // the run's diagnostic lines
    const bool ok = SV_CalibrateInit(&images, &method, &version, 0, 0) == 0;
    const std::string noFolder;
    const bool saved = ok && SV_CalibrateSaveResult(&path, &noFolder) == 0;
    std::cout.rdbuf(pOld);
    SV_CalibrateDeinit();
    return saved;
}

// Documents at the limits: SV_PARAM_FILE_MAX_BYTES of elements of one one-digit value (the
// library takes no empty element, "<a/>"); as many elements of SV_PARAM_FILE_MAX_VALUES
// one-digit values as the size limit holds.
const char kHead[] = "<?xml version=\"1.0\"?>\n<opencv_storage>\n";
const char kTail[] = "</opencv_storage>\n";

std::string FillToLimit(const std::string& element) {
    std::string xml = kHead;
    const size_t room = SV_PARAM_FILE_MAX_BYTES - xml.size() - std::strlen(kTail);
    const size_t count = room / element.size();
    xml.reserve(SV_PARAM_FILE_MAX_BYTES);
    for (size_t i = 0; i < count; ++i) xml += element;
    xml.append(room - count * element.size(), '\n');
    return xml + kTail;
}

std::string MostElements() { return FillToLimit("<a>1</a>"); }

std::string MostValues() {
    std::string element = "<a>";
    for (int i = 0; i < SV_PARAM_FILE_MAX_VALUES; ++i) element += i ? " 1" : "1";
    return FillToLimit(element + "</a>\n");
}

// The check and the parse of the document at path; false, with the reason in *pstrError when
// given, when either refuses it.
bool OpenForRead(const std::string& path, std::string* pstrError = nullptr) {
    cv::FileStorage storage;
    std::string error;
    const bool ok = ISV_bOpenStorageForRead(&storage, path.c_str(), &error);
    if (pstrError) *pstrError = error;
    return ok;
}

void BM_ReadLargestCurrentFile(benchmark::State& state) {
    BenchDir dir;
    const std::string path = dir.File("largest.xml");
    if (!WriteLargestCurrentFile(path)) return state.SkipWithError("not written");
    const bool patterns = true;
    for (auto _ : state) {
        InnerSV_SvmParamClass set;
        if (set.InnerSV_s32ReadFromXml(path.c_str(), &patterns) != 0) state.SkipWithError("not read");
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(path));
}
BENCHMARK(BM_ReadLargestCurrentFile)->Unit(benchmark::kMillisecond);

void openAtLimit(benchmark::State& state, const std::string& xml) {
    BenchDir dir;
    const std::string path = dir.File("limit.xml");
    WriteText(path, xml);
    for (auto _ : state) {
        if (!OpenForRead(path)) state.SkipWithError("refused");
    }
    state.counters["bytes"] = static_cast<double>(xml.size());
}

void BM_OpenMostElements(benchmark::State& state) { openAtLimit(state, MostElements()); }
BENCHMARK(BM_OpenMostElements)->Unit(benchmark::kMillisecond);

void BM_OpenMostValues(benchmark::State& state) { openAtLimit(state, MostValues()); }
BENCHMARK(BM_OpenMostValues)->Unit(benchmark::kMillisecond);

// --- figures -----------------------------------------------------------------------------

void PrintFile(const char* what, const std::string& path, bool written) {
    if (!written) {
        std::fprintf(stderr, "%-44s not written\n", what);
        return;
    }
    const std::string xml = ReadText(path);
    const Shape shape = ShapeOf(xml);
    std::fprintf(stderr, "%-44s %6zu bytes (limit %d), %d element levels (limit %d), %2d values in one element "
                 "at most (limit %d)\n", what, xml.size(), SV_PARAM_FILE_MAX_BYTES, shape.s32Levels,
                 SV_PARAM_FILE_MAX_DEPTH, shape.s32Values, SV_PARAM_FILE_MAX_VALUES);
}

void PrintReads(const char* what, const std::string& path) {
    std::vector<double> ms;
    bool ok = true;
    std::string error;
    for (int i = 0; i < 20; ++i) {
        const Clock::time_point t0 = Clock::now();
        ok = OpenForRead(path, &error) && ok;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    const Shape shape = ShapeOf(ReadText(path));
    std::fprintf(stderr, "%-44s %s; check and parse: median %.1f ms, largest %.1f ms (%zu bytes, %d values at most "
                 "in one element)\n", what, ok ? "taken" : ("REFUSED: " + error).c_str(), 0.5 * (ms[9] + ms[10]), ms.back(),
                 static_cast<size_t>(fs::file_size(path)), shape.s32Values);
}

// Parses a document nested `levels` deep with the storage library alone (no check), in a child
// process; the child's end: "parsed", "refused by the library" or the signal that ended it.
std::string ParseNested(int levels) {
    std::string xml = kHead;
    for (int i = 1; i < levels; ++i) xml += "<n>";
    xml += "1";
    for (int i = 1; i < levels; ++i) xml += "</n>";
    xml += kTail;
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        int code = 0;
        try {
            cv::FileStorage storage(xml, cv::FileStorage::READ | cv::FileStorage::MEMORY);
            code = storage.isOpened() ? 0 : 1;
        } catch (const cv::Exception&) {
            code = 1;
        }
        _exit(code);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return "not run";
    if (WIFSIGNALED(status)) return std::string("ended by signal ") + strsignal(WTERMSIG(status));
    return WEXITSTATUS(status) == 0 ? "parsed" : "refused by the library";
}

int Figures() {
    BenchDir dir;
    const std::string sample = dir.File("sample.xml"), current = dir.File("current.xml"), old = dir.File("old.xml");
    PrintFile("the sample rig's export", sample, WriteSampleRigFile(sample));
    PrintFile("the largest file of the current layout", current, WriteLargestCurrentFile(current));
    PrintFile("the largest file of the older layout", old, WriteLargestOldFile(old));
    const std::string elements = dir.File("elements.xml"), values = dir.File("values.xml");
    WriteText(elements, MostElements());
    WriteText(values, MostValues());
    PrintReads("the largest file of the current layout", current);
    PrintReads("at the size limit, elements of one value", elements);
    PrintReads("at the size limit, elements of the most values", values);
    rlimit stack{};
    getrlimit(RLIMIT_STACK, &stack);
    if (stack.rlim_cur == RLIM_INFINITY)
        std::fprintf(stderr, "the library's XML parser without the check (stack: unlimited):\n");
    else
        std::fprintf(stderr, "the library's XML parser without the check (stack: %llu KiB):\n",
                     static_cast<unsigned long long>(stack.rlim_cur >> 10));
    for (int levels : {SV_PARAM_FILE_MAX_DEPTH, 100, 1000, 5000, 10000, 20000, 30000, 50000, 100000, 200000})
        std::fprintf(stderr, "  %6d element levels: %s\n", levels, ParseNested(levels).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    google::InitGoogleLogging(argv[0]);
    FLAGS_minloglevel = google::GLOG_FATAL;  // the reader's and the run's log lines
    if (argc >= 2 && std::strcmp(argv[1], "--figures") == 0) return Figures();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
