// libFuzzer target of the image loader: any bytes as the contents of an image file, loaded as
// SV_LoadImageFile loads a file once it has read it (ISV_LoadImageBytes). Three oracles:
// - size: the loader's header check says which size the bytes decode to, and every image the
//   loader builds has that size (sides swapped where an orientation turned it);
// - pixels: PNG, which the loader decodes itself, decodes to the very pixels and orientation
//   OpenCV's cv::imdecode builds wherever both load. Where only one of them loads the input is
//   counted, not failed (the counts are printed at exit): the loader reads no further than the
//   last row, so a stream broken after it loads where OpenCV's inflate to the end refuses, and
//   a stream cut after the last row but before its end code is refused where OpenCV's reader
//   happens to stop quietly. An input the loader refuses for its cost, or on which cv::imdecode
//   would inflate far more than the frame (PngOracleRefusal), is not handed to cv::imdecode;
// - cost: a load costs what its frame and the loader's rules let it cost (LimitsOf). The largest
//   single allocation and the peak of the live heap during the load stay within what an honest
//   encoding of the declared frame needs (twice the most any honest encoding measured at start-up
//   needs per pixel, plus a fixed allowance), and its processor time within four times what the
//   slowest honest encoding takes per pixel, plus a fixed allowance; a TIFF besides what each of
//   the loader's TIFF rules lets it have (svimage_check.h), measured at start-up on honest files
//   at the rules' bounds. Inputs the check refuses or cannot read are not decoded: they get the
//   fixed allowance (a refused one with its frame's, as the check reads its strip arrays), a TIFF
//   its directory's besides.
// A breach prints what was measured and aborts, so libFuzzer keeps the input. Every input's
// outcome (the format and the check's result, a refusal by its reason) is tallied with the time
// it first came, printed at exit (fuzz_support.h): what a run reached, and how soon; and for
// each kind the largest share of its time and memory allowance a load used: how near it came.
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include "fuzz_support.h"
#include "tiff_bytes.h"
#include "svimage.h"
#include "svimage_check.h"
#include "svimage_png.h"

namespace {

// ---- what a load costs ----------------------------------------------------------------------

// The sanitizers' allocator calls these on every allocation and release while a load is
// counted; the target runs one input at a time on one thread (OpenCV's pool is set to 1).
bool g_bCounting = false;
long long g_s64Live = 0, g_s64Peak = 0;
std::size_t g_sizeLargest = 0;

void OnMalloc(const volatile void*, std::size_t size) {
    if (!g_bCounting) return;
    g_s64Live += static_cast<long long>(size);
    g_s64Peak = std::max(g_s64Peak, g_s64Live);
    g_sizeLargest = std::max(g_sizeLargest, size);
}
void OnFree(const volatile void* ptr) {
    if (!g_bCounting || ptr == nullptr) return;
    g_s64Live -= static_cast<long long>(__sanitizer_get_allocated_size(const_cast<const void*>(ptr)));
}

double CpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);  // the load runs on this thread (OpenCV's pool is set to 1)
    return t.tv_sec + 1e-9 * t.tv_nsec;
}

struct Cost {
    s32 s32Result = -1;
    SV_CALI_IMAGE_S stImage{};
    std::size_t sizeLargest = 0;
    long long s64Peak = 0;
    double f64Seconds = 0.0;
};

// One load, counted. The caller frees stImage.
Cost CountedLoad(const uint8_t* data, size_t size) {
    Cost cost;
    g_s64Live = g_s64Peak = 0;
    g_sizeLargest = 0;
    const double start = CpuSeconds();
    g_bCounting = true;
    cost.s32Result = ISV_LoadImageBytes("fuzz input", data, size, &cost.stImage);
    g_bCounting = false;
    cost.f64Seconds = CpuSeconds() - start;
    cost.sizeLargest = g_sizeLargest;
    cost.s64Peak = g_s64Peak;
    return cost;
}

// What a load may cost (LimitsOf applies it): a fixed part and a part per pixel decoded, in bytes
// and seconds; a TIFF besides the parts the loader's rules let it have: its directory, bytes per
// entry and the time of a directory of SV_MAX_TIFF_DIRECTORY_ENTRIES entries, by the square of
// the share of them it holds; the time of an LZMA dictionary or ZSTD window of
// SV_MAX_TIFF_STREAM_WINDOW bytes; the set-ups of its decoder's calls, the costliest call's time
// each, and of the calls the set-up rule prices no more than SV_MAX_TIFF_SETUP_WORK times the
// honest decoding of its frame (of SV_TIFF_SETUP_SMALLEST_FRAME pixels at least) takes. All are
// kMemoryFactor and kTimeFactor times what they measured.
struct Allowance {
    double f64FixedBytes = 0, f64BytesPerPixel = 0;
    double f64FixedSeconds = 0, f64SecondsPerPixel = 0;
    double f64TiffBytesPerEntry = 0, f64TiffDirectorySeconds = 0;
    double f64TiffWindowSeconds = 0;
    double f64TiffSecondsPerCall = 0, f64TiffSetupSecondsPerPixel = 0;
};
Allowance g_stAllowance;

// ---- honest encodings, measured at start-up --------------------------------------------------

// A frame with camera-like content: shading, edges and sensor noise; square unless a height is
// given.
cv::Mat Frame(int side, int height = 0) {
    const int rows = height > 0 ? height : side;
    cv::Mat frame(rows, side, CV_8UC3);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < side; ++x) {
            const bool bTile = ((x / 48) + (y / 48)) % 2 == 0;
            frame.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x * 255 / side), uchar(y * 255 / rows), uchar(bTile ? 200 : 50));
        }
    cv::Mat noise(rows, side, CV_8UC3);
    cv::randu(noise, 0, 24);
    return frame + noise;
}

// A TIFF of the frame's three samples (B, G, R reversed; as L, a, b for CIELab) compressed as
// JPEG (RGB) or deflate in strips of `rows` rows, by libtiff through a temporary file; empty when
// it cannot be written.
std::vector<uchar> LibtiffTiff(const cv::Mat& bgr, int rows, uint16_t photometric, uint16_t compression) {
    char path[] = "/tmp/svimage_fuzz-XXXXXX.tif";
    const int fd = mkstemps(path, 4);
    if (fd < 0) return {};
    close(fd);
    std::vector<uchar> bytes;
    if (TIFF* tif = TIFFOpen(path, "w")) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, bgr.cols);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, bgr.rows);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
        bool ok = true;
        std::vector<uchar> row(bgr.cols * 3);
        for (int y = 0; y < bgr.rows && ok; ++y) {
            const uchar* p = bgr.ptr<uchar>(y);
            for (int x = 0; x < bgr.cols; ++x)
                for (int c = 0; c < 3; ++c) row[x * 3 + c] = p[x * 3 + 2 - c];
            ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) == 1;
        }
        TIFFClose(tif);
        if (ok) {
            if (std::FILE* file = std::fopen(path, "rb")) {
                uchar buf[1 << 16];
                for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
                std::fclose(file);
            }
        }
    }
    std::remove(path);
    return bytes;
}

struct Honest {
    const char* what;
    std::vector<uchar> bytes;
};

std::vector<Honest> HonestEncodings(int side) {
    const cv::Mat frame = Frame(side);
    cv::Mat frame16, grey;
    frame.convertTo(frame16, CV_16U, 257);
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    struct Spec {
        const char* what;
        const char* ext;
        const cv::Mat* image;
        std::vector<int> params;
    } specs[] = {
        {"JPEG", ".jpg", &frame, {cv::IMWRITE_JPEG_QUALITY, 95}},
        {"progressive JPEG", ".jpg", &frame, {cv::IMWRITE_JPEG_QUALITY, 95, cv::IMWRITE_JPEG_PROGRESSIVE, 1}},
        {"grey progressive JPEG", ".jpg", &grey, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}},
        {"PNG", ".png", &frame, {}},
        {"16-bit PNG", ".png", &frame16, {}},
        {"TIFF", ".tif", &frame, {cv::IMWRITE_TIFF_COMPRESSION, 1}},
        {"LZW TIFF", ".tif", &frame, {cv::IMWRITE_TIFF_COMPRESSION, 5}},
        {"16-bit TIFF", ".tif", &frame16, {cv::IMWRITE_TIFF_COMPRESSION, 1}},
        {"BMP", ".bmp", &frame, {}},
        {"PPM", ".ppm", &frame, {}},
        {"ASCII PPM", ".ppm", &frame16, {cv::IMWRITE_PXM_BINARY, 0}},
    };
    std::vector<Honest> out;
    // JPEG TIFF through libtiff (OpenCV's writer fails on JPEG beyond small frames), in strips
    // of 16 rows and in one strip (OpenCV's decoder then reads the whole frame into one buffer).
    for (int rows : {16, side}) {
        Honest h{rows == 16 ? "JPEG TIFF in strips" : "JPEG TIFF in one strip",
                 LibtiffTiff(frame, rows, PHOTOMETRIC_RGB, COMPRESSION_JPEG)};
        if (h.bytes.empty()) {
            std::fprintf(stderr, "svimage_fuzz: cannot write the honest %s\n", h.what);
            std::abort();
        }
        out.push_back(std::move(h));
    }
    for (const Spec& s : specs) {
        Honest h{s.what, {}};
        if (!cv::imencode(s.ext, *s.image, h.bytes, s.params)) {
            std::fprintf(stderr, "svimage_fuzz: cannot encode the honest %s\n", s.what);
            std::abort();
        }
        out.push_back(std::move(h));
    }
    return out;
}

// How far beyond the costliest honest encoding a load may go: about twice in memory; in time
// four times, as timings on a machine shared with other fuzzing processes vary by more than
// memory does.
constexpr double kMemoryFactor = 2.0, kTimeFactor = 4.0;

// The fixed allowance is at least kFixedBytesFloor and kFixedSecondsFloor, whatever the honest
// encodings of a 16 x 16 frame take (some 0.2 MB and 2 ms). Bytes: libtiff reads a directory
// entry's values from a file it has not mapped in steps of 1 MiB, so an entry declaring more
// values than the file holds allocates 1 MiB before the read fails, in a file of any size; and
// the decoders' tables and an LZMA or ZSTD decoder's state beside its dictionary or window (some
// 0.5 MB) come whatever the frame. Seconds: small loads are timed
// in microseconds, where a page fault or the scheduler weighs more than the decoding. What share
// of them a run used: tests/fuzz/README.md and docs/measurements.md, "Fuzzing the readers" (the
// target's table of largest values).
constexpr double kFixedBytesFloor = 4 << 20, kFixedSecondsFloor = 0.05;

// The allowance: kMemoryFactor and kTimeFactor times the most an honest encoding costs, per
// pixel at a large side, fixed at a small one (each the largest of three loads, against noise
// in the timing), the fixed part at least the floors above. A TIFF's parts (Allowance) are
// measured on honest files at the bounds of the loader's rules.
Allowance MeasureAllowance() {
    Allowance a;
    const int kLarge = 1024, kSmall = 16;
    for (int side : {kSmall, kLarge}) {
        for (const Honest& h : HonestEncodings(side)) {
            double seconds = 0;
            long long bytes = 0;
            for (int i = 0; i < 3; ++i) {
                Cost c = CountedLoad(h.bytes.data(), h.bytes.size());
                if (c.s32Result != 0) {
                    std::fprintf(stderr, "svimage_fuzz: the honest %s of %d x %d does not load\n", h.what, side, side);
                    std::abort();
                }
                SV_FreeImage(&c.stImage);
                seconds = std::max(seconds, c.f64Seconds);
                bytes = std::max({bytes, c.s64Peak, static_cast<long long>(c.sizeLargest)});
            }
            const double pixels = double(side) * side;
            if (side == kSmall) {
                a.f64FixedBytes = std::max(a.f64FixedBytes, kMemoryFactor * bytes);
                a.f64FixedSeconds = std::max(a.f64FixedSeconds, kTimeFactor * seconds);
            } else {
                a.f64BytesPerPixel = std::max(a.f64BytesPerPixel, kMemoryFactor * bytes / pixels);
                a.f64SecondsPerPixel = std::max(a.f64SecondsPerPixel, kTimeFactor * seconds / pixels);
            }
        }
    }
    const double honestFixedBytes = a.f64FixedBytes, honestFixedSeconds = a.f64FixedSeconds;
    a.f64FixedBytes = std::max(a.f64FixedBytes, kFixedBytesFloor);
    a.f64FixedSeconds = std::max(a.f64FixedSeconds, kFixedSecondsFloor);

    // A TIFF's directory: a 16 x 16 grey frame whose directory holds SV_MAX_TIFF_DIRECTORY_ENTRIES
    // entries, all but its 9 of tags libtiff does not know (libtiff merges a field of its own for
    // each and searches them for every new one, the costliest kind of entry), the largest of three
    // loads, per entry.
    const std::string tags = svtest::TiffWithUnknownTags(SV_MAX_TIFF_DIRECTORY_ENTRIES - 9);
    {
        double seconds = 0;
        long long bytes = 0;
        for (int i = 0; i < 3; ++i) {
            Cost c = CountedLoad(reinterpret_cast<const uint8_t*>(tags.data()), tags.size());
            if (c.s32Result != 0) {
                std::fprintf(stderr, "svimage_fuzz: the TIFF of %d directory entries does not load\n", SV_MAX_TIFF_DIRECTORY_ENTRIES);
                std::abort();
            }
            SV_FreeImage(&c.stImage);
            seconds = std::max(seconds, c.f64Seconds);
            bytes = std::max({bytes, c.s64Peak, static_cast<long long>(c.sizeLargest)});
        }
        a.f64TiffBytesPerEntry = kMemoryFactor * bytes / SV_MAX_TIFF_DIRECTORY_ENTRIES;
        a.f64TiffDirectorySeconds = kTimeFactor * seconds;
    }

    // A TIFF's LZMA dictionary or ZSTD window: a 16 x 16 RGB frame in LZMA strips of libtiff's
    // preset 9 (GDAL's LZMA_PRESET=9), whose streams declare a dictionary of 64 MiB, the
    // largest the loader takes (SV_MAX_TIFF_STREAM_WINDOW); the largest of three loads. Its
    // memory is the rule's bound itself (LimitsOf).
    const std::string window = svtest::LibtiffTiff(16, 16, {2, 8, 3, svtest::kNoExtraSample}, COMPRESSION_LZMA, false, 0, 16,
                                                   false, svtest::TiffLevel{9});
    long long windowBytes = 0;
    for (int i = 0; i < 3; ++i) {
        Cost c = CountedLoad(reinterpret_cast<const uint8_t*>(window.data()), window.size());
        if (c.s32Result != 0) {
            std::fprintf(stderr, "svimage_fuzz: the LZMA TIFF of preset 9 does not load\n");
            std::abort();
        }
        SV_FreeImage(&c.stImage);
        a.f64TiffWindowSeconds = std::max(a.f64TiffWindowSeconds, kTimeFactor * c.f64Seconds);
        windowBytes = std::max({windowBytes, c.s64Peak, static_cast<long long>(c.sizeLargest)});
    }

    // The TIFF set-ups: the costliest per call (CIELab, whose RGBA reader builds its gamma
    // tables for every strip) from a CIELab TIFF in strips of one row against one in a single
    // strip, and the honest decoding of a pixel from the progressive JPEG, each the fastest of
    // three loads and kTimeFactor times that. The strips' frame is kRowFrameWidth x
    // kRowFrameHeight, rows of 8256 bytes: above kTiffOneRowStripBytes, so the loader takes these
    // strips of one row whatever their set-ups cost.
    auto fastest = [](const std::vector<uchar>& bytes, const char* what) {
        double seconds = 1e9;
        for (int i = 0; i < 3; ++i) {
            Cost c = CountedLoad(bytes.data(), bytes.size());
            if (c.s32Result != 0) {
                std::fprintf(stderr, "svimage_fuzz: the honest %s does not load\n", what);
                std::abort();
            }
            SV_FreeImage(&c.stImage);
            seconds = std::min(seconds, c.f64Seconds);
        }
        return seconds;
    };
    constexpr int kRowFrameWidth = 2752, kRowFrameHeight = 384;
    const cv::Mat rows = Frame(kRowFrameWidth, kRowFrameHeight);
    const std::vector<uchar> rowStrips = LibtiffTiff(rows, 1, PHOTOMETRIC_CIELAB, COMPRESSION_ADOBE_DEFLATE);
    const std::vector<uchar> oneStrip = LibtiffTiff(rows, kRowFrameHeight, PHOTOMETRIC_CIELAB, COMPRESSION_ADOBE_DEFLATE);
    const cv::Mat frame = Frame(kLarge);
    std::vector<uchar> progressive;
    if (rowStrips.empty() || oneStrip.empty() ||
        !cv::imencode(".jpg", frame, progressive, {cv::IMWRITE_JPEG_QUALITY, 95, cv::IMWRITE_JPEG_PROGRESSIVE, 1})) {
        std::fprintf(stderr, "svimage_fuzz: cannot encode the honest CIELab TIFFs or progressive JPEG\n");
        std::abort();
    }
    const double rowSeconds =
        std::max(0.0, fastest(rowStrips, "CIELab TIFF in strips of one row") - fastest(oneStrip, "CIELab TIFF in one strip"));
    a.f64TiffSecondsPerCall = kTimeFactor * rowSeconds / kRowFrameHeight;
    a.f64TiffSetupSecondsPerPixel =
        kTimeFactor * SV_MAX_TIFF_SETUP_WORK * fastest(progressive, "progressive JPEG") / (double(kLarge) * kLarge);
    std::fprintf(stderr,
                 "svimage_fuzz: a load may cost %.0f bytes (honest 16 x 16: %.0f) + %.1f bytes per pixel, %.3f s (%.3f) + "
                 "%.1f ns per pixel; a TIFF besides %.0f bytes a directory entry and %.3f s for %d of them, %.3f s for "
                 "its stream window (which took %lld bytes), %.1f us per call, the priced calls within %.1f ns per pixel\n",
                 a.f64FixedBytes, honestFixedBytes, a.f64BytesPerPixel, a.f64FixedSeconds, honestFixedSeconds,
                 1e9 * a.f64SecondsPerPixel, a.f64TiffBytesPerEntry, a.f64TiffDirectorySeconds, SV_MAX_TIFF_DIRECTORY_ENTRIES,
                 a.f64TiffWindowSeconds, windowBytes, 1e6 * a.f64TiffSecondsPerCall, 1e9 * a.f64TiffSetupSecondsPerPixel);
    return a;
}

// ---- what an input may cost ------------------------------------------------------------------

// The set-up rule takes one call a row unpriced where a row of a plane holds more than this many
// bytes (kTiffOneRowStripBytes in svimage_check.cpp, where libtiff's default strip is one row).
constexpr double kTiffOneRowStripBytes = 4096;

// OpenCV's buffer for a TIFF segment when it decodes to 8-bit colour, bytes a pixel (RGBA).
constexpr double kTiffRgbaBytesPerPixel = 4;

// libtiff's reading of a TIFF from memory (the loader's bytes), for TiffFactsOf.
struct TiffSource {
    const uint8_t* data;
    toff_t size, pos;
};
tsize_t TiffRead(thandle_t h, tdata_t out, tsize_t wanted) {
    TiffSource* s = static_cast<TiffSource*>(h);
    if (wanted <= 0 || s->pos >= s->size) return 0;
    const toff_t got = std::min<toff_t>(toff_t(wanted), s->size - s->pos);
    std::memcpy(out, s->data + s->pos, size_t(got));
    s->pos += got;
    return tsize_t(got);
}
tsize_t TiffWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t TiffSeek(thandle_t h, toff_t offset, int whence) {
    TiffSource* s = static_cast<TiffSource*>(h);
    const toff_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->size : 0;
    return s->pos = base + offset;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<TiffSource*>(h)->size; }
int TiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void TiffUnmap(thandle_t, tdata_t, toff_t) {}
int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// What a TIFF the check accepted may decode, read by libtiff as OpenCV's decoder reads it (a tile
// side of 0, RowsPerStrip missing, 0 or 2^32 - 1: the image's side).
struct TiffFacts {
    bool bRead = false;
    double f64StoredPixels = 0;      // the frame as stored, before its Orientation turns it
    double f64Pixels = 0;            // decoded: the frame, or the whole tiles that cover it
    double f64Calls = 0;             // calls of the RGBA reader: one a tile position, or a strip
    double f64FreeCalls = 0;         // the stored rows where a row of a plane holds more than kTiffOneRowStripBytes
    double f64SpareBufferBytes = 0;  // OpenCV's segment buffer where the segment is larger than the image rounded up to 16
    bool bStreamWindow = false;      // LZMA or ZSTD: a dictionary or window of up to SV_MAX_TIFF_STREAM_WINDOW
};

TiffFacts TiffFactsOf(const uint8_t* data, size_t size) {
    TiffFacts f;
    TiffSource source = {data, toff_t(size), 0};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return f;
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffQuiet, nullptr);
    TIFF* tif = TIFFClientOpenExt("", "r", &source, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap, TiffUnmap,
                                  options);
    TIFFOpenOptionsFree(options);
    if (tif == nullptr) return f;
    uint32_t width = 0, height = 0, segmentWidth = 0, segmentHeight = 0;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const bool tiled = TIFFIsTiled(tif) != 0;
    f.bRead = TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) == 1 && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) == 1 &&
              width > 0 && height > 0;
    if (tiled) {
        f.bRead = f.bRead && TIFFGetField(tif, TIFFTAG_TILEWIDTH, &segmentWidth) == 1 &&
                  TIFFGetField(tif, TIFFTAG_TILELENGTH, &segmentHeight) == 1;
        if (segmentWidth == 0) segmentWidth = width;
        if (segmentHeight == 0) segmentHeight = height;
    } else {
        segmentWidth = width;
        if (TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &segmentHeight) != 1 || segmentHeight == 0 ||
            segmentHeight == std::numeric_limits<uint32_t>::max())
            segmentHeight = height;
    }
    const double rowBytes = double(TIFFScanlineSize64(tif));
    TIFFClose(tif);
    if (!f.bRead) return f;
    const double across = std::ceil(double(width) / segmentWidth), down = std::ceil(double(height) / segmentHeight);
    f.f64StoredPixels = double(width) * height;
    f.f64Pixels = tiled ? across * segmentWidth * down * segmentHeight : f.f64StoredPixels;
    f.f64Calls = across * down;
    f.f64FreeCalls = rowBytes > kTiffOneRowStripBytes ? double(height) : 0.0;
    const auto roundUp16 = [](uint32_t side) { return std::ceil(side / 16.0) * 16; };
    if (segmentWidth > roundUp16(width) || segmentHeight > roundUp16(height))
        f.f64SpareBufferBytes = kTiffRgbaBytesPerPixel * segmentWidth * segmentHeight;
    f.bStreamWindow = compression == COMPRESSION_LZMA || compression == COMPRESSION_ZSTD;
    return f;
}

// Entries of a TIFF's first directory as its header stores them; 0 where the directory lies past
// the end or holds more than SV_MAX_TIFF_DIRECTORY_ENTRIES (the check refuses those from its walk
// of the entries, before libtiff reads them).
double TiffEntries(const uint8_t* data, size_t size) {
    const bool little = data[0] == 'I';
    auto number = [&](size_t at, size_t bytes) {
        uint64_t v = 0;
        for (size_t i = 0; i < bytes; ++i) v |= uint64_t(data[at + (little ? i : bytes - 1 - i)]) << (8 * i);
        return v;
    };
    const bool big = number(2, 2) == 43;
    if (size < (big ? 16u : 8u)) return 0;
    const uint64_t offset = big ? number(8, 8) : number(4, 4);
    const size_t countBytes = big ? 8 : 2;
    if (offset > size || size - offset < countBytes) return 0;
    const uint64_t entries = number(size_t(offset), countBytes);
    return entries <= SV_MAX_TIFF_DIRECTORY_ENTRIES ? double(entries) : 0.0;
}

struct Limits {
    double f64Bytes = 0, f64Seconds = 0;
};

// What a load of the input may cost. Every input the fixed allowance. An input the check accepted,
// or refused once it had read its frame, the allowance of its frame's pixels. A TIFF besides:
// its directory (the square of its entries' share of SV_MAX_TIFF_DIRECTORY_ENTRIES, as libtiff's
// cost of tags it does not know grows), and libtiff's copy of its tags' data (the check takes
// no more than the file's bytes); accepted, the pixels of the whole tiles that cover the frame in place of
// the frame's (the tile rules: SV_MAX_TIFF_TILE_DECODE, SV_TIFF_TILE_BORDER), OpenCV's segment
// buffer where a segment is larger than the image (SV_MAX_TIFF_SPARE_TILE_BYTES), a dictionary or
// window of SV_MAX_TIFF_STREAM_WINDOW for LZMA and ZSTD, the free calls of the set-up rule at the
// costliest call's time, and its priced calls at that time, up to what the rule lets them take.
Limits LimitsOf(const uint8_t* data, size_t size, const SV_IMAGE_CHECK_S& check, bool bTiff) {
    const Allowance& a = g_stAllowance;
    const bool bAccepted = check.eResult == SV_IMAGE_CHECK_E::Accepted;
    const bool bFrame = bAccepted || check.eResult == SV_IMAGE_CHECK_E::Refused;
    double pixels = bFrame ? double(check.u32Width) * check.u32Height : 0.0;
    Limits l{a.f64FixedBytes, a.f64FixedSeconds};
    if (bTiff) {
        const double entries = TiffEntries(data, size) / SV_MAX_TIFF_DIRECTORY_ENTRIES;
        l.f64Bytes += a.f64TiffBytesPerEntry * SV_MAX_TIFF_DIRECTORY_ENTRIES * entries + double(size);
        l.f64Seconds += a.f64TiffDirectorySeconds * entries * entries;
    }
    if (bTiff && bAccepted) {
        const TiffFacts t = TiffFactsOf(data, size);
        if (t.bRead) {
            pixels = t.f64Pixels;
            l.f64Bytes += t.f64SpareBufferBytes + (t.bStreamWindow ? double(SV_MAX_TIFF_STREAM_WINDOW) : 0.0);
            l.f64Seconds += t.bStreamWindow ? a.f64TiffWindowSeconds : 0.0;
            const double priced = std::max(0.0, t.f64Calls - t.f64FreeCalls);
            l.f64Seconds += a.f64TiffSecondsPerCall * std::min(t.f64Calls, t.f64FreeCalls) +
                            std::min(a.f64TiffSecondsPerCall * priced,
                                     a.f64TiffSetupSecondsPerPixel *
                                         std::max(t.f64StoredPixels, double(SV_TIFF_SETUP_SMALLEST_FRAME)));
        }
    }
    l.f64Bytes += a.f64BytesPerPixel * pixels;
    l.f64Seconds += a.f64SecondsPerPixel * pixels;
    return l;
}

// ---- breaches --------------------------------------------------------------------------------

// A breach of an oracle aborts, so that libFuzzer keeps the input and stops. With the environment
// variable SV_FUZZ_KEEP_GOING naming a folder, the input is written there instead (breach-<its
// FNV-1a hash>), tallied as `what`, and the run goes on: a run then counts every input of a
// finding and goes on to the next, and measures a revision of the loader whose rules let costly
// files through (README.md).
void Breach(const char* what, const uint8_t* data, size_t size) {
    static const char* folder = std::getenv("SV_FUZZ_KEEP_GOING");
    if (folder == nullptr || *folder == '\0') std::abort();
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    char name[32];
    std::snprintf(name, sizeof name, "/breach-%016llx", static_cast<unsigned long long>(hash));
    if (std::FILE* file = std::fopen((std::string(folder) + name).c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    svfuzz::Tally::Get().Count(std::string("breach: ") + what);
}

// ---- the pixel oracle for PNG ---------------------------------------------------------------

// What cv::imdecode's libpng would inflate beyond the frame is bounded before the bytes are handed
// to it: the oracle must not spend seconds on a file the loader refuses or loads in milliseconds.
// libpng allocates the declared length of a chunk it reads into memory (a text chunk declaring
// 1.2 GB in a file of 194 bytes), inflates every zTXt, compressed iTXt and iCCP chunk (up to
// kPngChunkInflateLimit each) and, after the last row, the rest of the pixel stream to its end;
// the loader's decoder reads none of that (svimage_png.h). kPngOracleSpareBytes: how many bytes
// libpng may inflate beyond the frame's raw rows (IDAT) and besides them (the compressed chunks)
// for the input to be compared, in bytes; an input beyond is counted, not compared, and the walk
// below inflates no more than that itself. 8 MiB: one text chunk at libpng's own limit is still
// compared (a camera's colour profile or XMP packet is far smaller). The oracle's time on such
// inputs before and after: docs/measurements.md, "Fuzzing the readers" (svimage_fuzz on the
// seeds itxt_past_end.png, ztxt_8mb_x3.png, extra_after_rows_32mib.png).
constexpr double kPngOracleSpareBytes = 8.0 * (1 << 20);

// libpng's limit on the bytes it inflates from one zTXt, iTXt or iCCP chunk (pnglibconf.h).
constexpr std::size_t kPngChunkInflateLimit = 8000000;

uint32_t BigEndian32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// Bytes zlib inflates from the stream of data[0, size) as one zlib stream (libpng's reading),
// counted up to `limit` and no further; the stream's end or an error stops it as it stops libpng.
double InflatedBytes(z_stream* stream, double limit, bool* pbEnd) {
    static uint8_t scratch[1 << 16];
    double out = 0;
    *pbEnd = false;
    while (out <= limit) {
        stream->next_out = scratch;
        stream->avail_out = sizeof scratch;
        const int ret = inflate(stream, Z_NO_FLUSH);
        out += double(sizeof scratch - stream->avail_out);
        if (ret == Z_STREAM_END) {
            *pbEnd = true;
            break;
        }
        if (ret != Z_OK || (stream->avail_in == 0 && stream->avail_out != 0)) break;
    }
    return out;
}

// Why cv::imdecode of this PNG would cost more than its frame, or an empty text: a chunk running
// past the end of the bytes, or more than kPngOracleSpareBytes inflated beyond the frame's rows
// (the pixel stream read to its end) and besides them (its compressed chunks).
std::string PngOracleRefusal(const uint8_t* data, size_t size) {
    if (size < 33) return std::string();  // no IHDR: libpng fails at once
    const uint32_t width = BigEndian32(data + 16), height = BigEndian32(data + 20);
    const int depth = data[24], colourType = data[25], interlaced = data[28];
    const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    const double rowBytes = std::ceil(double(width) * channels * depth / 8.0) + 1;
    const double rows = double(height) * rowBytes * (interlaced != 0 ? 2.0 : 1.0);  // Adam7 passes add filter bytes
    double besides = 0;
    z_stream idat{};
    if (inflateInit(&idat) != Z_OK) return "no zlib stream";
    double idatBytes = 0;
    bool idatEnd = false;
    std::string why;
    for (size_t pos = 8; pos + 8 <= size && why.empty();) {
        const uint32_t length = BigEndian32(data + pos);
        const uint8_t* type = data + pos + 4;
        if (length > size - pos - 8) {
            why = "a chunk of " + std::to_string(length) + " bytes running past the end";
            break;
        }
        const uint8_t* body = data + pos + 8;
        if (std::memcmp(type, "IDAT", 4) == 0 && !idatEnd) {
            idat.next_in = const_cast<uint8_t*>(body);
            idat.avail_in = length;
            idatBytes += InflatedBytes(&idat, rows + kPngOracleSpareBytes - idatBytes, &idatEnd);
        } else if (std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "iTXt", 4) == 0 ||
                   std::memcmp(type, "iCCP", 4) == 0) {
            // The compressed text after the keyword (and for iTXt its flag, method, language and
            // translated keyword); an uncompressed iTXt is copied, bounded by the file.
            const uint8_t* end = body + length;
            const uint8_t* p = static_cast<const uint8_t*>(std::memchr(body, 0, length));
            bool compressed = p != nullptr;
            if (compressed && std::memcmp(type, "iTXt", 4) == 0) {
                compressed = p + 3 <= end && p[1] == 1;
                for (int i = 0; i < 2 && compressed; ++i) {
                    const uint8_t* q = p + (i == 0 ? 3 : 1);
                    p = q < end ? static_cast<const uint8_t*>(std::memchr(q, 0, size_t(end - q))) : nullptr;
                    compressed = p != nullptr;
                }
                if (compressed) --p;  // p + 2 below is the text after the translated keyword's end
            }
            if (compressed && p + 2 <= end) {
                z_stream text{};
                if (inflateInit(&text) == Z_OK) {
                    text.next_in = const_cast<uint8_t*>(p + 2);
                    text.avail_in = static_cast<uInt>(end - (p + 2));
                    bool textEnd = false;
                    besides += InflatedBytes(&text, std::min(double(kPngChunkInflateLimit), kPngOracleSpareBytes - besides), &textEnd);
                    inflateEnd(&text);
                }
            }
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        pos += size_t(length) + 12;
        if (idatBytes > rows + kPngOracleSpareBytes)
            why = "its pixel stream inflating more than " + std::to_string(long(kPngOracleSpareBytes)) + " bytes beyond its rows";
        else if (besides > kPngOracleSpareBytes)
            why = "its compressed chunks inflating more than " + std::to_string(long(kPngOracleSpareBytes)) + " bytes";
    }
    inflateEnd(&idat);
    return why;
}

void ComparePng(const uint8_t* data, size_t size, const Cost& cost, const SV_IMAGE_CHECK_S& check) {
    svfuzz::Tally& tally = svfuzz::Tally::Get();
    const bool bLoaded = cost.s32Result == 0;
    if (!bLoaded && check.eResult == SV_IMAGE_CHECK_E::Refused) return;  // refused for its cost
    const std::string why = PngOracleRefusal(data, size);
    if (!why.empty()) {
        tally.Count(std::string("PNG not compared: cv::imdecode would cost more than its frame, ") + why);
        return;
    }
    cv::Mat bgr;
    try {
        const cv::Mat encoded(1, static_cast<int>(size), CV_8U, const_cast<uint8_t*>(data));
        bgr = cv::imdecode(encoded, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        bgr.release();
    }
    const bool bOpenCv = !bgr.empty();
    if (bLoaded != bOpenCv) tally.Count(bLoaded ? "PNG loaded by the loader only" : "PNG loaded by cv::imdecode only");
    if (!bLoaded || !bOpenCv) return;
    tally.Count("PNG loaded by both, pixels compared");
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    const cv::Mat loaded(cost.stImage.s32Height, cost.stImage.s32Width, CV_8UC3, cost.stImage.pu8Data);
    if (rgb.size() != loaded.size() || cv::norm(rgb, loaded, cv::NORM_INF) != 0) {
        std::fprintf(stderr, "svimage_fuzz: PNG loaded as %d x %d, cv::imdecode builds %d x %d%s\n", loaded.cols,
                     loaded.rows, rgb.cols, rgb.rows, rgb.size() == loaded.size() ? " with other pixels" : "");
        Breach("PNG pixels other than cv::imdecode's", data, size);
    }
}

// The check's outcome as the tally counts it, counted and returned: the format and what the check
// said.
std::string CountOutcome(const uint8_t* data, size_t size, const SV_IMAGE_CHECK_S& check, const Cost& cost) {
    const char* format = "other";
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) format = "JPEG";
    else if (ISV_IsPng(data, size)) format = "PNG";
    else if (size >= 2 && data[0] == 'B' && data[1] == 'M') format = "BMP";
    else if (size >= 4 && (std::memcmp(data, "II", 2) == 0 || std::memcmp(data, "MM", 2) == 0) &&
             (data[2] == 42 || data[2] == 43 || data[3] == 42 || data[3] == 43)) format = "TIFF";
    else if (size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6') format = "PNM";
    std::string kind = std::string(format) + " ";
    switch (check.eResult) {
        case SV_IMAGE_CHECK_E::Accepted: kind += cost.s32Result == 0 ? "accepted, loaded" : "accepted, not decoded"; break;
        case SV_IMAGE_CHECK_E::Unreadable: kind += "unreadable"; break;
        case SV_IMAGE_CHECK_E::TooLarge: kind += "too large"; break;
        case SV_IMAGE_CHECK_E::Refused: {
            // A chunk's type is not part of the kind: "PNG chunk IDAT of ..." as "PNG chunk of ...".
            std::string reason = check.strReason;
            if (reason.compare(0, 10, "PNG chunk ") == 0 && reason.size() > 15) reason.erase(10, 5);
            kind += "refused: " + reason;
            break;
        }
    }
    svfuzz::Tally::Get().Count(kind);
    return kind;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    svfuzz::QuietLogging("svimage_fuzz");
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    cv::setNumThreads(1);
    __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
    svfuzz::Tally::Get().SetName("svimage_fuzz");
    g_stAllowance = MeasureAllowance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const SV_IMAGE_CHECK_S check = ISV_CheckImageBytes(data, size);
    Cost cost = CountedLoad(data, size);

    // Size: what the loader built is what the check read.
    if (cost.s32Result == 0) {
        const uint32_t w = static_cast<uint32_t>(cost.stImage.s32Width), h = static_cast<uint32_t>(cost.stImage.s32Height);
        const bool bAsChecked = w == check.u32Width && h == check.u32Height;
        const bool bTurned = w == check.u32Height && h == check.u32Width;
        if (check.eResult != SV_IMAGE_CHECK_E::Accepted || (!bAsChecked && !bTurned)) {
            std::fprintf(stderr, "svimage_fuzz: checked %u x %u (result %d), loaded %u x %u\n", check.u32Width,
                         check.u32Height, static_cast<int>(check.eResult), w, h);
            Breach("loaded at a size other than the check's", data, size);
        }
    }

    // Cost: within what the declared frame and the loader's rules allow (LimitsOf).
    const bool bTiff = size >= 4 && (std::memcmp(data, "II*\0", 4) == 0 || std::memcmp(data, "MM\0*", 4) == 0 ||
                                     std::memcmp(data, "II+\0", 4) == 0 || std::memcmp(data, "MM\0+", 4) == 0);
    const Limits limits = LimitsOf(data, size, check, bTiff);
    const double bytes = limits.f64Bytes, seconds = limits.f64Seconds;
    // A load over its time is timed twice more, the fastest counting: a page fault storm or the
    // scheduler can slow one load, while a costly input is slow every time.
    for (int i = 0; i < 2 && cost.f64Seconds > seconds; ++i) {
        Cost again = CountedLoad(data, size);
        SV_FreeImage(&again.stImage);
        cost.f64Seconds = std::min(cost.f64Seconds, again.f64Seconds);
    }
    const double used = double(std::max<long long>(static_cast<long long>(cost.sizeLargest), cost.s64Peak));
    if (used > bytes || cost.f64Seconds > seconds) {
        std::fprintf(stderr,
                     "svimage_fuzz: a frame of %u x %u (check result %d) may cost %.0f bytes and %.3f s; the load "
                     "(result %d) allocated %zu bytes at once, %lld at its peak, and took %.3f s\n",
                     check.u32Width, check.u32Height, static_cast<int>(check.eResult), bytes, seconds, cost.s32Result,
                     cost.sizeLargest, cost.s64Peak, cost.f64Seconds);
        std::string what = std::string(used > bytes ? "memory" : "time") + " beyond the frame's allowance, " +
                           (check.eResult == SV_IMAGE_CHECK_E::Refused ? "refused: " + check.strReason
                                                                        : "check result " + std::to_string(int(check.eResult)));
        Breach(what.c_str(), data, size);
    }

    const std::string kind = CountOutcome(data, size, check, cost);
    // How near the load came to its allowance, by kind: the largest share of each.
    char figures[160];
    std::snprintf(figures, sizeof figures, "%u x %u, %zu bytes: %.0f of %.0f bytes, %.4f of %.4f s", check.u32Width,
                  check.u32Height, size, used, bytes, cost.f64Seconds, seconds);
    svfuzz::Tally::Get().Largest("memory, " + kind, used / bytes, figures);
    svfuzz::Tally::Get().Largest("time, " + kind, cost.f64Seconds / seconds, figures);
    if (ISV_IsPng(data, size)) ComparePng(data, size, cost, check);
    SV_FreeImage(&cost.stImage);
    return 0;
}
