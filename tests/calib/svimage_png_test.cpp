// PNG files load through the loader's own libpng decoder to exactly the pixels and orientation
// cv::imread gives for the same file (compared at test time, on every kind of PNG), and files
// that carry far more than their frame -- compressed text, pixel data after the last row, a
// chunk length no file holds -- load or are refused quickly and lightly.
#include "svimage_png.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "load_cost.h"
#include "log_capture.h"
#include "png_bytes.h"
#include "svimage.h"
#include "svimage_check.h"
#include "temp_dir.h"

namespace {

using svtest::PngChunk;

// Which tRNS chunk an image gets.
enum class Trns { None, Palette, Colour };

// Random samples of the kind (palette indices within the palette), packed as a PNG stores them;
// the tRNS colour of a grey or RGB image is its first pixel's, so that it occurs.
svtest::PngPixels RandomPixels(std::uint32_t width, std::uint32_t height, int depth, int colourType, Trns trns,
                               bool interlaced, std::uint32_t seed) {
    std::mt19937 rng(seed);
    svtest::PngPixels pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.depth = depth;
    pixels.colourType = colourType;
    pixels.interlaced = interlaced;
    unsigned maxSample = depth == 16 ? 65535u : (1u << depth) - 1u;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        const unsigned entries = depth == 8 ? 200u : (1u << depth);
        for (unsigned i = 0; i < entries; ++i)
            pixels.palette.push_back({static_cast<png_byte>(rng()), static_cast<png_byte>(rng()), static_cast<png_byte>(rng())});
        if (trns == Trns::Palette)
            for (unsigned i = 0; i < (entries + 1) / 2; ++i) pixels.paletteAlpha.push_back(static_cast<png_byte>(rng()));
        maxSample = entries - 1;
    }
    const int channels = svtest::PngChannels(colourType);
    std::vector<unsigned> first;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::vector<unsigned> samples;
        for (std::uint32_t x = 0; x < width * static_cast<std::uint32_t>(channels); ++x) {
            samples.push_back(rng() % (maxSample + 1));
            if (first.size() < static_cast<std::size_t>(channels)) first.push_back(samples.back());
        }
        pixels.rows.push_back(svtest::PngRow(samples, depth));
    }
    if (trns == Trns::Colour) {
        pixels.transparentColour = true;
        if (colourType == PNG_COLOR_TYPE_GRAY) {
            pixels.transparent.gray = static_cast<png_uint_16>(first[0]);
        } else {
            pixels.transparent.red = static_cast<png_uint_16>(first[0]);
            pixels.transparent.green = static_cast<png_uint_16>(first[1]);
            pixels.transparent.blue = static_cast<png_uint_16>(first[2]);
        }
    }
    return pixels;
}

std::string RandomPng(std::uint32_t width, std::uint32_t height, int depth, int colourType, Trns trns = Trns::None,
                      bool interlaced = false, std::uint32_t seed = 1) {
    const std::string png = svtest::PngEncode(RandomPixels(width, height, depth, colourType, trns, interlaced, seed));
    EXPECT_FALSE(png.empty()) << "libpng's writer refused " << width << " x " << height << " depth " << depth;
    return png;
}

// How the loader and cv::imread took the same file.
struct Outcome {
    bool bImread = false;  // cv::imread gave an image
    bool bLoaded = false;  // SV_LoadImageFile gave one
    bool bSame = false;    // both did, of the same size and bytes (cv::imread's reordered to R, G, B)
    std::string strErrors;
};

Outcome LoadBoth(const svtest::TempDir& dir, const std::string& bytes) {
    static int n = 0;
    const std::string path = dir.File("image" + std::to_string(n++) + ".png");
    svtest::WriteText(path, bytes);
    Outcome outcome;
    cv::Mat expected = cv::imread(path, cv::IMREAD_COLOR);
    outcome.bImread = !expected.empty();
    svtest::LogCapture log;
    SV_CALI_IMAGE_S img = {};
    outcome.bLoaded = SV_LoadImageFile(&path, &img) == 0;
    outcome.strErrors = log.Dump(google::GLOG_ERROR);
    if (outcome.bImread && outcome.bLoaded) {
        cv::cvtColor(expected, expected, cv::COLOR_BGR2RGB);
        outcome.bSame = img.s32Width == expected.cols && img.s32Height == expected.rows && img.s32Channel == 3 &&
                        std::memcmp(img.pu8Data, expected.data, expected.total() * 3) == 0;
    }
    SV_FreeImage(&img);
    return outcome;
}

// The file loads, to the bytes cv::imread gives.
void ExpectSameImage(const svtest::TempDir& dir, const std::string& bytes, const std::string& what) {
    const Outcome outcome = LoadBoth(dir, bytes);
    EXPECT_TRUE(outcome.bImread) << what << ": cv::imread gives no image";
    EXPECT_TRUE(outcome.bLoaded) << what << ": the loader gives no image\n" << outcome.strErrors;
    EXPECT_TRUE(outcome.bSame) << what << ": other pixels than cv::imread's";
}

// Neither cv::imread nor the loader gives an image.
void ExpectBothRefuse(const svtest::TempDir& dir, const std::string& bytes, const std::string& what) {
    const Outcome outcome = LoadBoth(dir, bytes);
    EXPECT_FALSE(outcome.bImread) << what << ": cv::imread gives an image";
    EXPECT_FALSE(outcome.bLoaded) << what << ": the loader gives an image";
}

struct Kind {
    const char* what;
    int depth;
    int colourType;
    Trns trns;
};

const Kind kKinds[] = {
    {"grey 1-bit", 1, PNG_COLOR_TYPE_GRAY, Trns::None},
    {"grey 2-bit", 2, PNG_COLOR_TYPE_GRAY, Trns::None},
    {"grey 4-bit", 4, PNG_COLOR_TYPE_GRAY, Trns::None},
    {"grey 8-bit", 8, PNG_COLOR_TYPE_GRAY, Trns::None},
    {"grey 16-bit", 16, PNG_COLOR_TYPE_GRAY, Trns::None},
    {"grey 1-bit with tRNS", 1, PNG_COLOR_TYPE_GRAY, Trns::Colour},
    {"grey 2-bit with tRNS", 2, PNG_COLOR_TYPE_GRAY, Trns::Colour},
    {"grey 4-bit with tRNS", 4, PNG_COLOR_TYPE_GRAY, Trns::Colour},
    {"grey 8-bit with tRNS", 8, PNG_COLOR_TYPE_GRAY, Trns::Colour},
    {"grey 16-bit with tRNS", 16, PNG_COLOR_TYPE_GRAY, Trns::Colour},
    {"grey and alpha 8-bit", 8, PNG_COLOR_TYPE_GRAY_ALPHA, Trns::None},
    {"grey and alpha 16-bit", 16, PNG_COLOR_TYPE_GRAY_ALPHA, Trns::None},
    {"palette 1-bit", 1, PNG_COLOR_TYPE_PALETTE, Trns::None},
    {"palette 2-bit", 2, PNG_COLOR_TYPE_PALETTE, Trns::None},
    {"palette 4-bit", 4, PNG_COLOR_TYPE_PALETTE, Trns::None},
    {"palette 8-bit", 8, PNG_COLOR_TYPE_PALETTE, Trns::None},
    {"palette 1-bit with tRNS", 1, PNG_COLOR_TYPE_PALETTE, Trns::Palette},
    {"palette 2-bit with tRNS", 2, PNG_COLOR_TYPE_PALETTE, Trns::Palette},
    {"palette 4-bit with tRNS", 4, PNG_COLOR_TYPE_PALETTE, Trns::Palette},
    {"palette 8-bit with tRNS", 8, PNG_COLOR_TYPE_PALETTE, Trns::Palette},
    {"RGB 8-bit", 8, PNG_COLOR_TYPE_RGB, Trns::None},
    {"RGB 16-bit", 16, PNG_COLOR_TYPE_RGB, Trns::None},
    {"RGB 8-bit with tRNS", 8, PNG_COLOR_TYPE_RGB, Trns::Colour},
    {"RGB 16-bit with tRNS", 16, PNG_COLOR_TYPE_RGB, Trns::Colour},
    {"RGBA 8-bit", 8, PNG_COLOR_TYPE_RGB_ALPHA, Trns::None},
    {"RGBA 16-bit", 16, PNG_COLOR_TYPE_RGB_ALPHA, Trns::None},
};

}  // namespace

// Every bit depth and colour type, with and without tRNS, plain and interlaced, at a size of
// odd sides (partial bytes at the end of rows, every Adam7 pass filled), and interlaced at every
// size from 1 x 1 to 9 x 9, where some passes are empty.
TEST(SvImagePng, EveryKindLoadsAsCvImreadGivesIt) {
    const svtest::TempDir dir("svimage_png");
    std::uint32_t seed = 1;
    for (const Kind& kind : kKinds)
        for (bool interlaced : {false, true})
            ExpectSameImage(dir, RandomPng(37, 23, kind.depth, kind.colourType, kind.trns, interlaced, seed++),
                            std::string(kind.what) + (interlaced ? " interlaced" : ""));
    const Kind tiny[] = {kKinds[0], kKinds[17], kKinds[20], kKinds[25]};
    for (const Kind& kind : tiny)
        for (std::uint32_t width = 1; width <= 9; ++width)
            for (std::uint32_t height = 1; height <= 9; ++height)
                ExpectSameImage(dir, RandomPng(width, height, kind.depth, kind.colourType, kind.trns, true, seed++),
                                std::string(kind.what) + " interlaced " + std::to_string(width) + " x " +
                                    std::to_string(height));
    // Palette indices beyond the palette (libpng warns), the pixel stream in IDAT chunks of one
    // byte each, and stored (level 0) deflate blocks.
    svtest::PngPixels beyond = RandomPixels(16, 8, 4, PNG_COLOR_TYPE_PALETTE, Trns::None, false, 7);
    beyond.palette.resize(5);
    ExpectSameImage(dir, svtest::PngEncode(beyond), "palette indices beyond its 5 colours");
    const std::string rgb = RandomPng(12, 9, 8, PNG_COLOR_TYPE_RGB);
    const std::size_t idat = svtest::PngChunkOffset(rgb, "IDAT");
    const std::uint32_t length = (std::uint32_t(std::uint8_t(rgb[idat + 2])) << 8) | std::uint8_t(rgb[idat + 3]);
    std::string split = rgb.substr(0, idat);
    for (std::uint32_t i = 0; i < length; ++i) split += PngChunk("IDAT", rgb.substr(idat + 8 + i, 1));
    ExpectSameImage(dir, split + rgb.substr(idat + 12 + length), "pixel stream in IDAT chunks of one byte");
    svtest::PngPixels stored = RandomPixels(20, 10, 8, PNG_COLOR_TYPE_RGB_ALPHA, Trns::None, true, 8);
    stored.level = 0;
    ExpectSameImage(dir, svtest::PngEncode(stored), "stored deflate blocks");
}

namespace {

// An EXIF block as an eXIf chunk holds it: the TIFF header in byte order 'I' or 'M', then
// IFD0 with the entries (tag, type, count, value or offset; a SHORT value in the first two
// bytes of its field) and a zero next-IFD offset. `entries` may say more than are given.
struct ExifEntry {
    std::uint16_t u16Tag, u16Type;
    std::uint32_t u32Count, u32Value;
};

std::string Exif(char order, const std::vector<ExifEntry>& entries, int declared = -1) {
    const bool bIntel = order == 'I';
    auto u16 = [&](std::uint16_t v) {
        return bIntel ? std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}
                      : std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
    };
    auto u32 = [&](std::uint32_t v) {
        return bIntel ? u16(static_cast<std::uint16_t>(v & 0xFFFF)) + u16(static_cast<std::uint16_t>(v >> 16))
                      : u16(static_cast<std::uint16_t>(v >> 16)) + u16(static_cast<std::uint16_t>(v & 0xFFFF));
    };
    std::string out = std::string(2, order) + u16(42) + u32(8);
    out += u16(static_cast<std::uint16_t>(declared < 0 ? entries.size() : static_cast<std::size_t>(declared)));
    for (const ExifEntry& e : entries) {
        out += u16(e.u16Tag) + u16(e.u16Type) + u32(e.u32Count);
        out += e.u16Type == 3 && e.u32Count == 1 ? u16(static_cast<std::uint16_t>(e.u32Value)) + u16(0) : u32(e.u32Value);
    }
    return declared < 0 ? out + u32(0) : out;
}

ExifEntry Orientation(std::uint32_t value) { return {0x0112, 3, 1, value}; }

std::string ExifChunk(const std::string& exif, std::uint32_t crcXor = 0) { return PngChunk("eXIf", exif, crcXor); }

// The file with eXIf (or other) chunks put before its first IDAT and before its IEND.
std::string WithChunks(const std::string& png, const std::string& before, const std::string& after) {
    return svtest::PngInsertBefore(svtest::PngInsertBefore(png, "IDAT", before), "IEND", after);
}

}  // namespace

// OpenCV turns a PNG by the Orientation of its eXIf chunk: the loader turns it the same way,
// with OpenCV's own choices of which eXIf counts (the one before the pixels over the one after
// them, the first of two, none that libpng drops) and where its EXIF parser stops.
TEST(SvImagePng, OrientationIsTheOneCvImreadApplies) {
    const svtest::TempDir dir("svimage_png");
    const std::string image = RandomPng(5, 3, 8, PNG_COLOR_TYPE_RGB);
    const std::string interlacedGrey = RandomPng(4, 7, 2, PNG_COLOR_TYPE_GRAY, Trns::None, true);
    for (std::uint32_t orientation = 1; orientation <= 8; ++orientation) {
        ExpectSameImage(dir, WithChunks(image, ExifChunk(Exif('I', {Orientation(orientation)})), ""),
                        "orientation " + std::to_string(orientation));
        ExpectSameImage(dir, WithChunks(interlacedGrey, "", ExifChunk(Exif('M', {Orientation(orientation)}))),
                        "orientation " + std::to_string(orientation) + " after the pixels, interlaced grey");
    }
    struct Case {
        const char* what;
        std::string before, after;  // chunks before the first IDAT and before IEND
    };
    const ExifEntry brokenMake = {0x010F, 2, 100, 1000};  // a string past the end of the block
    const Case cases[] = {
        {"Motorola byte order", ExifChunk(Exif('M', {Orientation(6)})), ""},
        {"eXIf before and after the pixels", ExifChunk(Exif('I', {Orientation(3)})), ExifChunk(Exif('I', {Orientation(6)}))},
        {"two eXIf before the pixels", ExifChunk(Exif('I', {Orientation(3)})) + ExifChunk(Exif('I', {Orientation(6)})), ""},
        {"two eXIf after the pixels", "", ExifChunk(Exif('I', {Orientation(5)})) + ExifChunk(Exif('M', {Orientation(7)}))},
        {"eXIf of one byte, then one after the pixels", ExifChunk("M"), ExifChunk(Exif('I', {Orientation(6)}))},
        {"empty eXIf", ExifChunk(""), ""},
        {"eXIf of byte order MI, then one after", ExifChunk("MI" + Exif('M', {Orientation(3)}).substr(2)),
         ExifChunk(Exif('I', {Orientation(6)}))},
        {"eXIf with a wrong CRC, then one after", ExifChunk(Exif('I', {Orientation(3)}), 1),
         ExifChunk(Exif('I', {Orientation(6)}))},
        {"orientation 0", ExifChunk(Exif('I', {Orientation(0)})), ""},
        {"orientation 9", ExifChunk(Exif('I', {Orientation(9)})), ""},
        {"two Orientation entries", ExifChunk(Exif('I', {Orientation(3), Orientation(6)})), ""},
        {"IFD declaring more entries than it holds", ExifChunk(Exif('I', {Orientation(8)}, 3)), ""},
        {"Orientation after an entry the parser fails on", ExifChunk(Exif('I', {brokenMake, Orientation(6)})), ""},
        {"Orientation before an entry the parser fails on", ExifChunk(Exif('I', {Orientation(6), brokenMake})), ""},
        {"block with an Exif prefix", ExifChunk(std::string("Exif\0\0", 6) + Exif('I', {Orientation(6)})), ""},
        {"wrong TIFF mark", ExifChunk("II" + std::string("\x2b\x00", 2) + Exif('I', {Orientation(6)}).substr(4)), ""},
    };
    for (const Case& c : cases) ExpectSameImage(dir, WithChunks(image, c.before, c.after), c.what);

    // The eXIf chunks may hold SV_MAX_PNG_EXIF_BYTES together, chunk fields included.
    std::string exif = Exif('I', {Orientation(6)});
    exif.resize(SV_MAX_PNG_EXIF_BYTES - 12, '\0');
    ExpectSameImage(dir, WithChunks(image, ExifChunk(exif), ""), "eXIf of the largest size");
    const Outcome over = LoadBoth(dir, WithChunks(image, ExifChunk(exif.substr(0, 100)), ExifChunk(exif)));
    EXPECT_FALSE(over.bLoaded);
    EXPECT_NE(over.strErrors.find(": PNG eXIf chunks of more than " + std::to_string(SV_MAX_PNG_EXIF_BYTES) + " bytes"),
              std::string::npos)
        << over.strErrors;
}

namespace {

// A zTXt chunk of text deflated.
std::string Ztxt(const std::string& text) { return PngChunk("zTXt", std::string("Comment\0\0", 9) + svtest::PngDeflate(text)); }

// A compressed iTXt chunk (the way XMP is carried).
std::string CompressedItxt(const std::string& text) {
    return PngChunk("iTXt", std::string("XML:com.adobe.xmp\0\1\0\0\0", 22) + svtest::PngDeflate(text));
}

// The pixel stream of a 1 x 1 8-bit RGB image, then `extraBytes` zero bytes more (a multiple
// of 1 MiB), deflated in flushed blocks so that one block stands for every MiB; then the end
// of the stream and its check value.
std::string StreamWithExtraZeros(std::size_t extraBytes) {
    z_stream stream = {};
    deflateInit(&stream, 9);
    auto deflateSome = [&](const std::string& in, int flush) {
        std::string out(compressBound(static_cast<uLong>(in.size())) + 64, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        stream.avail_in = static_cast<uInt>(in.size());
        stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, flush);
        out.resize(out.size() - stream.avail_out);
        return out;
    };
    const std::string row("\0\x10\x20\x30", 4);
    const std::string zeros(1u << 20, '\0');
    std::string out = deflateSome(row, Z_FULL_FLUSH);
    const std::string block = deflateSome(zeros, Z_FULL_FLUSH);  // no back reference into what went before
    deflateEnd(&stream);
    uLong adler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(row.data()), 4);
    const uLong adlerMiB = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(zeros.data()), 1u << 20);
    for (std::size_t i = 0; i < extraBytes >> 20; ++i) {
        out += block;
        adler = adler32_combine(adler, adlerMiB, 1u << 20);
    }
    return out + std::string("\x03\x00", 2) + svtest::PngBigEndian32(static_cast<std::uint32_t>(adler));  // last, empty block
}

std::string OnePixel(const std::string& before, const std::string& stream, const std::string& after = "") {
    return svtest::PngSignature() + svtest::PngIhdr(1, 1) + before + PngChunk("IDAT", stream) + after + svtest::PngIend();
}

}  // namespace

// What the loader skips unread changes nothing: text and colour chunks (compressed or not, one
// larger than libpng's own chunk limit of 8 MB), unknown ancillary chunks, an ancillary chunk
// with a wrong CRC, pixel data after the last row, bytes after IEND.
TEST(SvImagePng, ChunksAndDataBesideThePixelsChangeNothing) {
    const svtest::TempDir dir("svimage_png");
    const std::string image = RandomPng(9, 6, 8, PNG_COLOR_TYPE_RGB_ALPHA, Trns::None, true);
    const std::string palette = RandomPng(10, 4, 4, PNG_COLOR_TYPE_PALETTE, Trns::Palette);
    const std::string text = PngChunk("tEXt", std::string("Software\0camera", 15)) + Ztxt(std::string(5000, 'a')) +
                             CompressedItxt("<x:xmpmeta/>") + PngChunk("iTXt", std::string("Title\0\0\0\0frame", 14));
    const std::string colour = PngChunk("gAMA", svtest::PngBigEndian32(45455)) + PngChunk("sRGB", std::string(1, '\0')) +
                               PngChunk("cHRM", std::string(32, '\1')) + PngChunk("sBIT", "\5\6\5\1") +
                               PngChunk("iCCP", std::string("profile\0\0", 9) + svtest::PngDeflate(std::string(3000, 'p')));
    const std::string other = PngChunk("pHYs", std::string(9, '\1')) + PngChunk("tIME", std::string("\x07\xe8\1\2\3\4\5", 7)) +
                              PngChunk("bKGD", std::string(6, '\0')) + PngChunk("prVt", "private") +
                              PngChunk("sPLT", std::string("s\0\x08\x10\x20\x30\x40\0\1", 10));
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"text chunks", WithChunks(image, text, text)},
        {"colour chunks", WithChunks(image, colour, "")},
        {"other known and unknown chunks", WithChunks(image, other, PngChunk("tlIp", "x"))},
        {"chunks around a palette", WithChunks(palette, text + other, colour.substr(0, 16) + text)},
        {"iTXt of 9 MB", WithChunks(image, PngChunk("iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) +
                                                                std::string(9000000, 'x')), "")},
        {"tEXt with a wrong CRC", WithChunks(image, PngChunk("tEXt", std::string("a\0b", 3), 1), "")},
        {"bytes after IEND", image + "trailing bytes, and half a chunk: " + svtest::PngChunkHeader("IDAT", 100)},
        {"1 MiB of zeros after the last row", OnePixel("", StreamWithExtraZeros(1u << 20))},
        {"data after the last row in IDAT chunks of its own",
         OnePixel("", svtest::PngDeflate(std::string("\0\1\2\3", 4)), PngChunk("IDAT", std::string(40, '\xff')))},
    };
    for (const Case& c : cases) ExpectSameImage(dir, c.bytes, c.what);
}

// A file cut short anywhere, or with a pixel stream or critical chunk OpenCV refuses, gives no
// image, as with cv::imread; and where a few bytes of the pixel stream change, the loader gives
// whatever cv::imread gives, an image of the same bytes or none.
TEST(SvImagePng, CutShortAndCorruptFilesGiveWhatCvImreadGives) {
    const svtest::TempDir dir("svimage_png");
    const std::string plain = RandomPng(13, 7, 8, PNG_COLOR_TYPE_RGB);
    const std::string interlaced = RandomPng(11, 9, 2, PNG_COLOR_TYPE_PALETTE, Trns::Palette, true);
    for (const std::string* png : {&plain, &interlaced})
        for (std::size_t size = 8; size < png->size(); size += 3)
            ExpectBothRefuse(dir, png->substr(0, size), "cut after " + std::to_string(size) + " bytes");

    const std::string row("\0\1\2\3", 4);
    const std::string stream = svtest::PngDeflate(row);
    const std::string twoRows = svtest::PngSignature() + svtest::PngIhdr(1, 2) + PngChunk("IDAT", stream) + svtest::PngIend();
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case refused[] = {
        {"pixel stream ending after the first of two rows", twoRows},
        {"no IDAT", svtest::PngSignature() + svtest::PngIhdr(1, 1) + svtest::PngIend()},
        {"pixel stream cut before its end", OnePixel("", stream.substr(0, stream.size() - 4))},
        {"unknown filter type", OnePixel("", svtest::PngDeflate(std::string("\x05\1\2\3", 4)))},
        {"IDAT with a wrong CRC",
         svtest::PngSignature() + svtest::PngIhdr(1, 1) + PngChunk("IDAT", stream, 1) + svtest::PngIend()},
        {"IHDR with a wrong CRC", plain.substr(0, 29) + std::string(4, '\0') + plain.substr(33)},
        {"bit depth 3", svtest::PngSignature() + svtest::PngIhdr(1, 1, 3, PNG_COLOR_TYPE_GRAY) + PngChunk("IDAT", stream) +
                            svtest::PngIend()},
        {"palette image without PLTE", svtest::PngSignature() + svtest::PngIhdr(1, 1, 8, PNG_COLOR_TYPE_PALETTE) +
                                           PngChunk("IDAT", svtest::PngDeflate(std::string(2, '\0'))) + svtest::PngIend()},
        {"unknown critical chunk", OnePixel(PngChunk("CRIT", "x"), stream)},
        {"text chunk before IHDR", svtest::PngSignature() + PngChunk("tEXt", std::string("a\0b", 3)) + plain.substr(8)},
        {"chunk with a space in its type", OnePixel(PngChunk("ab d", "x"), stream)},
    };
    for (const Case& c : refused) ExpectBothRefuse(dir, c.bytes, c.what);

    // One byte of the pixel stream changed (its CRC fixed), at every place of a small image's
    // stream: most such streams fail to inflate or to unfilter, some decode to other pixels.
    const std::string small = RandomPng(6, 5, 8, PNG_COLOR_TYPE_RGB, Trns::None, false, 3);
    const std::size_t idat = svtest::PngChunkOffset(small, "IDAT");
    const std::uint32_t length = (std::uint32_t(std::uint8_t(small[idat + 2])) << 8) | std::uint8_t(small[idat + 3]);
    const std::string data = small.substr(idat + 8, length);
    int loaded = 0, refusedCount = 0;
    for (std::uint32_t i = 0; i < length; ++i)
        for (int flip : {0x01, 0x80, 0xFF}) {
            std::string changed = data;
            changed[i] = static_cast<char>(changed[i] ^ flip);
            const std::string bytes = small.substr(0, idat) + PngChunk("IDAT", changed) + small.substr(idat + 12 + length);
            const Outcome outcome = LoadBoth(dir, bytes);
            EXPECT_EQ(outcome.bLoaded, outcome.bImread) << "byte " << i << " ^ " << flip;
            if (outcome.bImread && outcome.bLoaded) {
                EXPECT_TRUE(outcome.bSame) << "byte " << i << " ^ " << flip;
            }
            (outcome.bLoaded ? loaded : refusedCount)++;
        }
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refusedCount, 0);
}

// Crafted files that cost the old loader far more than their frame (one core: up to seconds,
// hundreds of MB of memory, touched or merely reserved) load, or are refused with a reason,
// in a small fraction of that. The bounds leave a factor of 10 or more below the old cost and
// of about 10 above the new one, sanitizer builds included.
TEST(SvImagePng, CraftedFilesCostWhatTheirFrameCosts) {
    const svtest::TempDir dir("svimage_png");
    const std::string text(7900000, 't');
    const std::string ztxt = Ztxt(text), itxt = CompressedItxt(text);
    std::string manyZtxt, manyItxt;
    for (int i = 0; i < 30; ++i) {
        manyZtxt += ztxt;
        manyItxt += itxt;
    }
    const std::string pixels = svtest::PngDeflate(std::string("\0\x10\x20\x30", 4));
    struct Case {
        const char* what;
        std::string bytes;
        std::string why;  // the error line after "SV_LoadImageFile: <path>: ", or "" for a load
        double cpuSeconds;  // bound of the processor time
        long long vmBytes;  // bound of the address-space growth
    };
    const Case cases[] = {
        // Old: 1.1 to 1.5 s, 231 MiB of address space each (the check's libpng header read and
        // the decoder inflated every chunk).
        {"30 zTXt chunks of 7.9 MB text", OnePixel(manyZtxt, pixels), "", 0.1, 24ll << 20},
        {"30 compressed iTXt chunks of 7.9 MB text", OnePixel(manyItxt, pixels), "", 0.1, 24ll << 20},
        // Old: 1.1 s (OpenCV's reader inflated the stream to its end).
        {"1 GiB of zeros after the last row", OnePixel("", StreamWithExtraZeros(1ull << 30)), "", 0.1, 24ll << 20},
        // Old: 784 MiB reserved by the check's libpng read before the file was refused.
        {"eXIf declaring 822000000 bytes",
         svtest::PngSignature() + svtest::PngIhdr(1, 1) + svtest::PngChunkHeader("eXIf", 822000000) +
             std::string("MM\0*\0\0\0\x08\0\1\x01\x12\0\3\0", 15),
         "PNG chunk eXIf of 822000000 bytes runs past the end of the file", 0.1, 24ll << 20},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = dir.File("crafted" + std::to_string(n++) + ".png");
        svtest::WriteText(path, c.bytes);
        const svtest::CallCost cost = svtest::CostOfCall([&] {
            SV_CALI_IMAGE_S img = {};
            const int result = SV_LoadImageFile(&path, &img);
            SV_FreeImage(&img);
            return result;
        });
        ASSERT_TRUE(cost.bRan) << c.what;
        std::printf("%-44s %7zu bytes: result %d, %.3f s, address space +%.1f MB, resident +%.1f MB\n", c.what,
                    c.bytes.size(), cost.s32Result, cost.f64CpuSeconds, cost.s64VmGrowth / 1e6, cost.s64RssGrowth / 1e6);
        EXPECT_EQ(cost.s32Result, c.why.empty() ? 0 : -1) << c.what << "\n" << cost.strErrors;
        EXPECT_EQ(cost.strErrors, c.why.empty() ? "" : "SV_LoadImageFile: " + path + ": " + c.why + "\n") << c.what;
        EXPECT_LT(cost.f64CpuSeconds, c.cpuSeconds) << c.what;
        EXPECT_LT(cost.s64VmGrowth, c.vmBytes) << c.what;
    }
}
