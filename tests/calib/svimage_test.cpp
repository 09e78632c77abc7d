// Image files load as packed R, G, B records; unreadable files leave a cleared record.
#include "svimage.h"
#include "svimage_check.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "load_cost.h"
#include "log_capture.h"
#include "special_files.h"
#include "tiff_bytes.h"
#include "temp_dir.h"

namespace {

bool isCleared(const SV_CALI_IMAGE_S& r) {
    SV_CALI_IMAGE_S zero;
    std::memset(&zero, 0, sizeof(zero));
    return std::memcmp(&r, &zero, sizeof(r)) == 0;
}

SV_CALI_IMAGE_S dirtyRecord() {
    SV_CALI_IMAGE_S r;
    std::memset(&r, 0x5a, sizeof(r));
    return r;
}

}  // namespace

TEST(SvImage, JpegLoadsAsRgbOfTheRightSize) {
    // Left half pure red, right half pure blue, in OpenCV's B, G, R order.
    cv::Mat bgr(1080, 1920, CV_8UC3, cv::Scalar(0, 0, 255));
    bgr(cv::Rect(960, 0, 960, 1080)).setTo(cv::Scalar(255, 0, 0));
    const svtest::TempDir dir("svimage");
    const std::string path = dir.File("rig.jpg");
    ASSERT_TRUE(cv::imwrite(path, bgr));

    SV_CALI_IMAGE_S img = dirtyRecord();
    ASSERT_EQ(SV_LoadImageFile(&path, &img), 0);
    EXPECT_EQ(img.s32Channel, 3);
    EXPECT_EQ(img.s32Width, 1920);
    EXPECT_EQ(img.s32Height, 1080);
    EXPECT_EQ(img.s32Reserved0, 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(img.s32Reserved[i], 0);
    ASSERT_NE(img.pu8Data, nullptr);

    // Red at the left (R, G, B = 255, 0, 0), blue at the right; JPEG rounds a little.
    const u8* left = img.pu8Data + (540 * 1920 + 100) * 3;
    EXPECT_NEAR(left[0], 255, 4);
    EXPECT_NEAR(left[1], 0, 4);
    EXPECT_NEAR(left[2], 0, 4);
    const u8* right = img.pu8Data + (540 * 1920 + 1800) * 3;
    EXPECT_NEAR(right[0], 0, 4);
    EXPECT_NEAR(right[2], 255, 4);
    // The last byte of the packed buffer is addressable (6 220 800 bytes).
    EXPECT_NEAR(img.pu8Data[1920 * 1080 * 3 - 1], 255, 4);

    SV_FreeImage(&img);
    EXPECT_EQ(img.pu8Data, nullptr);
}

TEST(SvImage, UnreadableFilesGiveMinusOneAndAClearedRecord) {
    const svtest::TempDir dir("svimage");
    const std::string missing = dir.File("does_not_exist.jpg");
    const std::string garbage = dir.File("garbage.jpg");
    svtest::WriteText(garbage, "\xff\xd8\xff\xe0 this is not really a jpeg");
    const std::string empty;
    for (const std::string* path : {&missing, &garbage, &empty}) {
        SV_CALI_IMAGE_S img = dirtyRecord();
        EXPECT_EQ(SV_LoadImageFile(path, &img), -1) << *path;
        EXPECT_TRUE(isCleared(img)) << *path;
    }
    SV_CALI_IMAGE_S img = dirtyRecord();
    EXPECT_EQ(SV_LoadImageFile(nullptr, &img), -1);
    EXPECT_TRUE(isCleared(img));
    EXPECT_EQ(SV_LoadImageFile(&missing, nullptr), -1);
}

// The bytes of a small image (64 x 48, colour ramps; grey for PGM and PBM) encoded by OpenCV
// in the format of ext.
std::string Encoded(const std::string& ext, int width = 64, int height = 48) {
    const bool bGray = ext == ".pgm" || ext == ".pbm";
    cv::Mat image(height, width, bGray ? CV_8UC1 : CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (bGray) image.at<u8>(y, x) = u8(x * 6);
            else image.at<cv::Vec3b>(y, x) = cv::Vec3b(u8(x * 6), u8(y * 10), 128);
        }
    std::vector<uchar> bytes;
    EXPECT_TRUE(cv::imencode(ext, image, bytes)) << ext;
    return std::string(bytes.begin(), bytes.end());
}

// 128 zero bytes, then "DICM": the preamble of a DICOM file.
std::string DicomPreamble() { return std::string(128, '\0') + "DICM" + std::string(2, '\0'); }

// The first bytes of a file: magic and header of the format, then `rest`.
std::string Bytes(std::initializer_list<int> head, const std::string& rest = "") {
    std::string out;
    for (int b : head) out.push_back(static_cast<char>(b));
    return out + rest;
}

// The start of a PNG file: its signature and an IHDR chunk declaring width x height, 8-bit RGB
// (no CRC check is reached), then nothing: no pixel data.
std::string PngHeader(u32 width, u32 height) {
    std::string out = Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'});
    for (u32 v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
    return out + Bytes({8, 2, 0, 0, 0, 0, 0, 0, 0});
}

// The file's format is recognised from its first bytes: the formats cameras write load
// whatever the file is called; everything else (formats other decoders of OpenCV would take,
// DICOM among them, whose decoder ends the process on a bare preamble) and every header cut
// short gives -1 and a cleared record without reaching a decoder.
TEST(SvImage, OnlyCameraFormatsReachTheDecoders) {
    const std::string png = Encoded(".png");
    const std::string jpeg = Encoded(".jpg");
    const std::string bmp = Encoded(".bmp");
    const std::string tiff = Encoded(".tif");
    struct Case {
        const char* what;
        std::string bytes;
        bool loads;
    };
    const Case cases[] = {
        {"JPEG", jpeg, true},
        {"PNG", png, true},
        {"BMP", bmp, true},
        {"TIFF", tiff, true},
        {"PPM", Encoded(".ppm"), true},
        {"PGM", Encoded(".pgm"), true},
        {"PBM", Encoded(".pbm"), true},
        // An accepted magic keeps its own decoder, also with "DICM" where DICOM puts it.
        {"JPEG with DICM at 128", jpeg.substr(0, 128) + "DICM" + jpeg.substr(132), true},
        {"DICOM preamble", DicomPreamble(), false},
        {"DICOM preamble after a BMP magic", "BM" + DicomPreamble().substr(2), false},
        {"WebP", Encoded(".webp"), false},
        {"JPEG 2000", Encoded(".jp2"), false},
        {"Sun raster", Encoded(".ras"), false},
        {"PAM", Encoded(".pam"), false},
        {"Radiance HDR", Encoded(".hdr"), false},
        {"GIF magic", "GIF89a" + std::string(40, '\0'), false},
        {"text", "P7 is not a picture", false},
        {"one byte", "P", false},
        {"empty file", "", false},
        {"PNG cut after its signature", png.substr(0, 8), false},
        {"PNG cut inside IHDR", png.substr(0, 20), false},
        {"PNG whose first chunk is not IHDR", png.substr(0, 12) + "IDAT" + png.substr(16), false},
        {"JPEG cut after its first marker", jpeg.substr(0, 4), false},
        {"JPEG cut inside a segment before the frame", jpeg.substr(0, 30), false},
        {"JPEG with a scan before the frame", Bytes({0xFF, 0xD8, 0xFF, 0xDA, 0, 8}, std::string(64, '\0')), false},
        {"JPEG declaring a height of 0", Bytes({0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 0, 0, 40, 3}), false},
        {"BMP cut inside its info header", bmp.substr(0, 20), false},
        {"BMP with an unknown header size", bmp.substr(0, 14) + Bytes({41, 0, 0, 0}) + bmp.substr(18), false},
        {"TIFF cut after its magic", tiff.substr(0, 4), false},
        {"TIFF whose directory lies past the end", Bytes({'I', 'I', 42, 0, 0, 0, 0, 0x7F}), false},
        {"PPM without a size", "P6\n", false},
        {"PPM cut after its width", "P6\n# comment\n40", false},
        {"PPM with a sign in its size", "P6 -40 24 255\n", false},
        {"PPM magic without white space", "P6#40 24 255\n", false},
    };
    const svtest::TempDir dir("svimage");
    int n = 0;
    for (const Case& c : cases) {
        // The name says JPEG every time: only the bytes count.
        const std::string path = dir.File("case" + std::to_string(n++) + "_f.jpg");
        svtest::WriteText(path, c.bytes);
        SV_CALI_IMAGE_S img = dirtyRecord();
        EXPECT_EQ(SV_LoadImageFile(&path, &img), c.loads ? 0 : -1) << c.what;
        if (c.loads) {
            EXPECT_EQ(img.s32Width, 64) << c.what;
            EXPECT_EQ(img.s32Height, 48) << c.what;
            EXPECT_EQ(img.s32Channel, 3) << c.what;
            SV_FreeImage(&img);
        } else {
            EXPECT_TRUE(isCleared(img)) << c.what;
        }
    }
}

// Images wider or higher than SV_MAX_IMAGE_SIDE are refused from the size their header
// declares, with an error line naming the file and the size: a header alone (no pixel data to
// decode) is enough to be refused so. An image of the largest size loads.
TEST(SvImage, ImagesLargerThanTheLimitAreRefusedFromTheirHeader) {
    constexpr int kMax = SV_MAX_IMAGE_SIDE;
    struct Case {
        const char* what;
        std::string bytes;
        int width, height;  // declared
        bool loads;
    };
    const Case cases[] = {
        {"PNG of the largest width", Encoded(".png", kMax, 2), kMax, 2, true},
        {"PNG of the largest height", Encoded(".png", 2, kMax), 2, kMax, true},
        {"PNG one column wider", Encoded(".png", kMax + 1, 2), kMax + 1, 2, false},
        {"PNG one row higher", Encoded(".png", 2, kMax + 1), 2, kMax + 1, false},
        {"JPEG one column wider", Encoded(".jpg", kMax + 1, 8), kMax + 1, 8, false},
        {"BMP one row higher", Encoded(".bmp", 2, kMax + 1), 2, kMax + 1, false},
        {"TIFF one column wider", Encoded(".tif", kMax + 1, 2), kMax + 1, 2, false},
        {"PPM one row higher", Encoded(".ppm", 2, kMax + 1), 2, kMax + 1, false},
        {"PNG header of 16000 x 16000", PngHeader(16000, 16000), 16000, 16000, false},
        {"PNG header of 4294967295 x 1", PngHeader(0xFFFFFFFFu, 1), -1, 1, false},
    };
    const svtest::TempDir dir("svimage");
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = dir.File("large" + std::to_string(n++) + ".png");
        svtest::WriteText(path, c.bytes);
        svtest::LogCapture log;
        SV_CALI_IMAGE_S img = dirtyRecord();
        EXPECT_EQ(SV_LoadImageFile(&path, &img), c.loads ? 0 : -1) << c.what;
        if (c.loads) {
            EXPECT_EQ(img.s32Width, c.width) << c.what;
            EXPECT_EQ(img.s32Height, c.height) << c.what;
            EXPECT_EQ(log.Count(google::GLOG_ERROR), 0) << c.what;
            SV_FreeImage(&img);
            continue;
        }
        EXPECT_TRUE(isCleared(img)) << c.what;
        const std::string width = c.width < 0 ? "4294967295" : std::to_string(c.width);
        EXPECT_TRUE(log.Has(google::GLOG_ERROR, "SV_LoadImageFile: " + path + ": " + width + " x " +
                                                     std::to_string(c.height) + " pixels, more than 8192 on a side"))
            << c.what << "\n" << log.Dump(google::GLOG_ERROR);
    }
}

TEST(SvImage, FreeOnAClearedRecordDoesNothing) {
    SV_CALI_IMAGE_S img;
    std::memset(&img, 0, sizeof(img));
    SV_FreeImage(&img);
    SV_FreeImage(nullptr);
    EXPECT_TRUE(isCleared(img));
}

namespace {

std::string Hex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The JPEG with its scan number `scan` (from 0) repeated `repeats` more times: libjpeg decodes
// every copy again.
std::string WithRepeatedScan(const std::string& jpeg, std::size_t scan, int repeats) {
    // The scans: from a start-of-scan marker to the next marker that is not a restart.
    std::vector<std::pair<std::size_t, std::size_t>> scans;
    for (std::size_t i = 2; i + 3 < jpeg.size();) {
        const u8 marker = static_cast<u8>(jpeg[i + 1]);
        if (static_cast<u8>(jpeg[i]) != 0xFF || marker == 0xD9) break;
        const std::size_t length = (static_cast<u8>(jpeg[i + 2]) << 8) | static_cast<u8>(jpeg[i + 3]);
        if (marker != 0xDA) {
            i += 2 + length;
            continue;
        }
        std::size_t end = i + 2 + length;
        while (end + 1 < jpeg.size() &&
               !(static_cast<u8>(jpeg[end]) == 0xFF && jpeg[end + 1] != 0 && (static_cast<u8>(jpeg[end + 1]) & 0xF8) != 0xD0))
            ++end;
        scans.push_back({i, end});
        i = end;
    }
    EXPECT_GT(scans.size(), scan);
    if (scans.size() <= scan) return jpeg;
    const std::string copy = jpeg.substr(scans[scan].first, scans[scan].second - scans[scan].first);
    std::string out = jpeg.substr(0, scans[scan].second);
    for (int i = 0; i < repeats; ++i) out += copy;
    return out + jpeg.substr(scans[scan].second);
}

std::string EncodedJpeg(const cv::Mat& image, bool progressive) {
    std::vector<uchar> encoded;
    EXPECT_TRUE(cv::imencode(".jpg", image, encoded, {cv::IMWRITE_JPEG_PROGRESSIVE, progressive ? 1 : 0}));
    return std::string(encoded.begin(), encoded.end());
}

// A progressive JPEG (OpenCV's encoder, 64 x 64 noise) whose first AC scan is repeated
// `repeats` more times.
std::string ProgressiveWithRepeatedScan(int repeats) {
    cv::Mat noise(64, 64, CV_8UC3);
    cv::randu(noise, 0, 255);
    return WithRepeatedScan(EncodedJpeg(noise, true), 1, repeats);
}

// A flat grey progressive JPEG of width x height whose last scan, the refinement of all 63 AC
// coefficients, is repeated to 99 scans, as many as libtiff decodes in a stream: each repeat
// walks every coefficient of every block again.
std::string GreyWithRefinementTo99Scans(int width, int height) {
    // OpenCV's progression of one component has 6 scans.
    return WithRepeatedScan(EncodedJpeg(cv::Mat(height, width, CV_8UC1, cv::Scalar(128)), true), 5, 93);
}

// A flat grey 8192 x 8192 progressive JPEG of 206 bytes in arithmetic coding (libjpeg-turbo's
// cjpeg -grayscale -arithmetic -progressive): scans of flat content code in a few bytes each,
// yet every one walks the whole frame.
std::string FlatArithmeticProgressive8192() {
    return Hex("ffd8ffe000104a46494600010100000100010000ffdb004300080606070605080707070909080a0c140d0c0b0b0c1912"
               "130f141d1a1f1e1d1a1c1c20242e2720222c231c1c2837292c30313434341f27393d38323c2e333432ffca000b08200020"
               "0001011100ffcc00040010ffda00080101000000014bc6ffcc00041005ffda0008010100010502a5e3ffcc00041005ffda"
               "0008010100063f02a5e3ffcc00041005ffda0008010100013f21a5e3ffda00080101000000104bc6ffcc00041005ffda00"
               "08010100013f10a5e3ffd9");
}

// An old-style JPEG TIFF (compression 6) of 48 x 32 in strips of 5.9 million rows, its data an
// interchange-format JPEG stream of that size, which libtiff's decoder takes.
std::string OldStyleJpegTiff() {
    cv::Mat image(32, 48, CV_8UC3, cv::Scalar(40, 120, 200));
    const std::string jpeg = EncodedJpeg(image, false);
    const u32 size = static_cast<u32>(jpeg.size());
    return svtest::TiffBytes({{256, 4, 48}, {257, 4, 32}, {258, 3, 8}, {259, 3, 6}, {262, 3, 6}, {273, 4, svtest::kTiffData},
                              {277, 3, 3}, {278, 4, 5900000}, {279, 4, size}, {513, 4, svtest::kTiffData}, {514, 4, size}},
                             jpeg);
}

// A PackBits TIFF of side x side in 16 x 16 tiles, the finest TIFF allows, of the given samples.
std::string FinestTiles(std::uint32_t side, const svtest::TiffSamples& samples) {
    return svtest::FlatTiffSegments(side, side, samples, true, 16, 16, '\x64');
}

// Photometric interpretations and samples of the cost tables below.
const svtest::TiffSamples kCieLab8{8, 8, 3, svtest::kNoExtraSample};
const svtest::TiffSamples kRgba16Unassociated{2, 16, 4, 2};
const svtest::TiffSamples kRgb16{2, 16, 3, svtest::kNoExtraSample};
const svtest::TiffSamples kGreyAlpha16Separate{1, 16, 2, 2, 2};
const svtest::TiffSamples kRgba8Unassociated{2, 8, 4, 2};
const svtest::TiffSamples kYCbCr8{6, 8, 3, svtest::kNoExtraSample};
const svtest::TiffSamples kPalette8{3, 8, 1, svtest::kNoExtraSample};
const svtest::TiffSamples kRgb8{2, 8, 3, svtest::kNoExtraSample};

}  // namespace

// Files whose header the decoder reads as a larger image than a walk of its bytes would, or
// whose decoding costs far more than their frame, are refused from their header with an error
// line: nothing is decoded, so the load takes no time to speak of and its memory, reserved or
// touched, does not grow by anything near a frame (each runs in a child process that measures
// it). Their decoders would have reserved 1.1 GB (the TIFF strips of 5.9 million rows), taken
// seconds for an 8192 x 8192 image (the TIFF segments, the JPEG scans) or decoded 32768 x 32768 pixels.
// TIFF tiles of 16 x 16 pixels in the colour spaces whose conversion libtiff's RGBA reader sets up
// at a cost above the tile's pixels took 6.2 s (16-bit RGB), 8.9 s (16-bit RGBA) and 17.4 s
// (CIELab) at 8192 x 8192, its honest progressive JPEG 1.7 s; 16-bit grey with alpha in separate
// planes 8.4 to 9.6 s, its JPEG 1.3 s.
TEST(SvImage, FilesCostlierToDecodeThanTheirFrameAreRefusedBeforeDecoding) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string why;  // the error line after "SV_LoadImageFile: <path>: "
    };
    const std::string tooLarge = " pixels, more than 8192 on a side";
    const std::string manyScans = GreyWithRefinementTo99Scans(512, 512);
    const std::string sharedTiles = svtest::GreyTiffSegments(8192, 8192, 7, true, 512, 512,
                                                             std::vector<std::string>(256, manyScans), true);
    const std::string oneRow = EncodedJpeg(cv::Mat(1, 8192, CV_8UC1, cv::Scalar(128)), false);
    const std::string tallStream = EncodedJpeg(cv::Mat(8192, 8192, CV_8UC1, cv::Scalar(128)), true);
    const std::string sharedTags = svtest::TiffWithSharedTagData(64, 4 << 20);
    const std::string jpegWork =
        "JPEG scans of more than " + std::to_string(SV_MAX_JPEG_SCAN_WORK) + " times the work of a progressive encoding of the frame";
    const Case cases[] = {
        // libjpeg skips "FF 00" and the bytes after it and finds the 32768 x 32768 frame; the
        // frame a segment walk would take lies inside the APP1 segment.
        {"JPEG with FF 00 before its frame",
         Hex("ffd8ff000084ffc0000b088000800001011100ffdb004300") + std::string(64, '\x01') +
             Hex("ffc40014000100000000000000000000000000000000ffc40014100100000000000000000000000000000000"
                 "ffe1000fffc0000b080010001001011100ffda0008010100003f00ffd9"),
         "32768 x 32768" + tooLarge},
        // libtiff keeps the first of two ImageLength entries.
        {"TIFF with ImageLength twice", svtest::GreyTiffStrip(8192, {131072, 16}, 131072, std::string(1024, '\0')), "8192 x 131072" + tooLarge},
        // OpenCV ends the width at the '#' and reads the digits after it as the height.
        {"PPM with '#' right after its width", "P3\n755#500006\n575+1", "755 x 500006" + tooLarge},
        {"TIFF of 16 x 16 in a tile of 16000 x 16000", svtest::GreyTiffTile(16, 16, 16000, 16000, 256),
         "TIFF tiles of 16000 x 16000 pixels for an image of 16 x 16"},
        // A first scan decodes the data of its coefficients again each time it is repeated.
        {"progressive JPEG with its first AC scan 1000 times", ProgressiveWithRepeatedScan(1000),
         "JPEG first scans coding the frame's coefficients more than once"},
        // Each repeated refinement of all 63 AC coefficients walks every coefficient of the frame
        // again: today's files of 46 scans took 2.6 s (268 KB) and 2.9 s (926 bytes), an honest
        // progressive encoding of the frame 0.5 s.
        {"flat grey JPEG of 8192 x 8192 whose AC refinement is repeated 40 times", WithRepeatedScan(tallStream, 5, 40),
         jpegWork},
        {"arithmetic-coded flat grey JPEG of 8192 x 8192 whose AC refinement is repeated 40 times",
         WithRepeatedScan(FlatArithmeticProgressive8192(), 5, 40), jpegWork},
        // OpenCV reads a strip into a buffer of RowsPerStrip rows, whatever the image's height.
        {"old-style JPEG TIFF of 48 x 32 in strips of 5.9 million rows", OldStyleJpegTiff(),
         "old-style JPEG compression (TIFF compression 6)"},
        {"PackBits TIFF of 48 x 32 in strips of 5.9 million rows",
         svtest::GreyTiffSegments(48, 32, 32773, false, 48, 5900000, {svtest::PackBits(std::string(48 * 32, 'p'))}),
         "TIFF strips of 5900000 rows for an image of 48 x 32"},
        // libtiff reads and decodes the shared stream once for every tile.
        {"JPEG TIFF of 8192 x 8192 whose 256 tiles share one stream of 99 scans", sharedTiles,
         "TIFF tiles reading more than the " + std::to_string(sharedTiles.size()) + " bytes of the file"},
        {"JPEG TIFF of 8192 x 8192 whose 256 tiles hold a stream of 99 scans each",
         svtest::GreyTiffSegments(8192, 8192, 7, true, 512, 512, std::vector<std::string>(256, manyScans)),
         "JPEG streams in TIFF tiles of up to 99.0 scans a pixel, more than " + std::to_string(SV_MAX_TIFF_JPEG_SCANS)},
        // libjpeg decodes a whole row of 8 x 8 blocks for each strip of one row.
        {"JPEG TIFF of 8192 x 8192 in strips of 1 row",
         svtest::GreyTiffSegments(8192, 8192, 7, false, 8192, 1, std::vector<std::string>(8192, oneRow), true),
         "JPEG-compressed TIFF with RowsPerStrip 1, not a multiple of its MCU height 8"},
        // libtiff takes a last strip whose stream is taller than the rows left and decodes a
        // stream of several scans whole.
        {"JPEG TIFF of 8192 x 16 whose strip holds a progressive stream of 8192 x 8192",
         svtest::GreyTiffSegments(8192, 16, 7, false, 8192, 16, {tallStream}),
         "JPEG streams in TIFF strips of up to 3072.0 scans a pixel, more than " + std::to_string(SV_MAX_TIFF_JPEG_SCANS)},
        {"JPEG TIFF of 64 x 48 whose strips hold 6, 6 and 1 scans",
         svtest::GreyTiffSegments(64, 48, 7, false, 64, 16,
                                  {EncodedJpeg(cv::Mat(16, 64, CV_8UC1, cv::Scalar(9)), true),
                                   EncodedJpeg(cv::Mat(16, 64, CV_8UC1, cv::Scalar(9)), true),
                                   EncodedJpeg(cv::Mat(16, 64, CV_8UC1, cv::Scalar(9)), false)}),
         "JPEG streams in TIFF strips of up to 4.3 scans a pixel, more than " + std::to_string(SV_MAX_TIFF_JPEG_SCANS)},
        {"CIELab TIFF of 8192 x 8192 in 16 x 16 tiles", FinestTiles(8192, kCieLab8),
         "decoder set-ups of TIFF tiles of 16 x 16 pixels taking 19.3 times the work of the frame, more than 2"},
        {"16-bit RGBA TIFF of unassociated alpha, 8192 x 8192 in 16 x 16 tiles", FinestTiles(8192, kRgba16Unassociated),
         "decoder set-ups of TIFF tiles of 16 x 16 pixels taking 7.2 times the work of the frame, more than 2"},
        {"16-bit RGB TIFF of 8192 x 8192 in 16 x 16 tiles", FinestTiles(8192, kRgb16),
         "decoder set-ups of TIFF tiles of 16 x 16 pixels taking 5.7 times the work of the frame, more than 2"},
        // libtiff reads grey in separate planes as RGB, building the table from 16 to 8 bits and the
        // premultiplication table for every tile (GDAL's band interleaving with alpha: 8.4-9.6 s).
        {"16-bit grey TIFF with unassociated alpha in separate planes, 8192 x 8192 in 16 x 16 tiles",
         FinestTiles(8192, kGreyAlpha16Separate),
         "decoder set-ups of TIFF tiles of 16 x 16 pixels taking 7.3 times the work of the frame, more than 2"},
        // A frame under two megapixels counts as one of two.
        {"CIELab TIFF of 1008 x 1008 in 16 x 16 tiles", FinestTiles(1008, kCieLab8),
         "decoder set-ups of TIFF tiles of 16 x 16 pixels taking 9.6 times the work of a frame of 2097152 pixels, more "
         "than 2"},
        // libtiff decodes every tile whole: 63 tiles of 4 million pixels for a frame of 16000 (2.8 s).
        {"TIFF of 16 x 1000 in tiles of 262144 x 16",
         svtest::GreyTiffSegments(16, 1000, 32773, true, 262144, 16,
                                  std::vector<std::string>(63, svtest::PackBitsFill(262144 * 16, 'w'))),
         "TIFF tiles of 262144 x 16 pixels decoding 264241152 pixels for an image of 16 x 1000, more than 2 times its "
         "pixels and a border of 512"},
        {"TIFF of 1000 x 16 in tiles of 16 x 262144",
         svtest::GreyTiffSegments(1000, 16, 32773, true, 16, 262144,
                                  std::vector<std::string>(63, svtest::PackBitsFill(262144 * 16, 't'))),
         "TIFF tiles of 16 x 262144 pixels decoding 264241152 pixels for an image of 1000 x 16, more than 2 times its "
         "pixels and a border of 512"},
        // libtiff copies the blob for each tag as it reads the directory: 256 MiB.
        {"TIFF of 16 x 16 whose 64 private tags share a blob of 4 MiB", sharedTags,
         "TIFF tags reading more than the " + std::to_string(sharedTags.size()) + " bytes of the file"},
        // libtiff holds every value of the tile arrays as 8 bytes: a frame of 512 x 512 needs 1024
        // tiles of 16 x 16 at most.
        {"TIFF of 512 x 512 in tiles of 1 x 1",
         svtest::GreyTiffSegments(512, 512, 32773, true, 1, 1, std::vector<std::string>(512 * 512, svtest::PackBits("t"))),
         "TIFF TileOffsets of 262144 values, more than the 1024 tiles of 1 plane an image of 512 x 512 can need"},
        {"TIFF of 48 x 48 in tiles of 24 x 24",
         svtest::GreyTiffSegments(48, 48, 32773, true, 24, 24, std::vector<std::string>(4, svtest::PackBitsFill(576, 't'))),
         "TIFF tiles of 24 x 24 pixels, not multiples of 16"},
        // Strip arrays stored as BYTE values grow 8 times in libtiff's memory: strips of one row of
        // 8 planes, where the frame can use 4 (1465 planes of a 24 MB file took 1.4 s and 235 MB).
        {"TIFF of 16 x 8192 in 8 separate planes of strips of 1 row, its arrays BYTE values",
         svtest::TiffWithByteStripArrays(16, 8192, 8),
         "TIFF StripOffsets of 65536 values, more than the 32768 strips of 4 planes an image of 16 x 8192 can need"},
        // Too large, from the directory as it stands, before libtiff reads its arrays.
        {"TIFF of 1 x 100000 in BYTE strips of 1 row", svtest::TiffWithByteStripArrays(1, 100000, 1),
         "1 x 100000" + tooLarge},
        // libtiff's directory read costs the square of the unknown tags (4085: 0.26 to 0.29 s).
        {"TIFF of 16 x 16 with 4085 unknown tags", svtest::TiffWithUnknownTags(4085),
         "TIFF directory of 4094 entries, more than " + std::to_string(SV_MAX_TIFF_DIRECTORY_ENTRIES)},
        // liblzma and zstd allocate what the stream declares before decoding it.
        {"LZMA TIFF of 64 x 48 in 16 x 16 tiles declaring a dictionary of 4 GiB",
         svtest::WithLzmaDictionary(svtest::LibtiffTiff(64, 48, kRgb8, 34925, true, 16, 16), 40),
         "LZMA streams in TIFF tiles declaring a dictionary of 4294967295 bytes, more than 67108864"},
        {"ZSTD TIFF of 64 x 48 in 16 x 16 tiles declaring a window of 2^27 bytes",
         svtest::WithZstdWindow(svtest::LibtiffTiff(64, 48, kRgb8, 50000, true, 16, 16), 0x88),
         "ZSTD streams in TIFF tiles declaring a window of 134217728 bytes, more than 67108864"},
        // zstd still decodes the frame formats of its versions before 1.0, buffering what their
        // headers declare; libtiff's ZSTD codec never wrote them.
        {"ZSTD TIFF of 64 x 48 in 16 x 16 tiles, its frames in zstd 0.7's format",
         svtest::WithZstdFrameVersion(svtest::LibtiffTiff(64, 48, kRgb8, 50000, true, 16, 16), 0x27),
         "ZSTD streams in TIFF tiles in a frame format of zstd before 1.0"},
        // A length above the limit without a width: libtiff sizes its strip arrays by the length
        // before it finds no width (8388672 strips: 4 MiB at once).
        {"TIFF whose ImageLength of 8388672 stands without an ImageWidth",
         svtest::TiffBytes({{257, 4, 8388672}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1}, {273, 4, svtest::kTiffData},
                            {277, 3, 1}, {278, 4, 1}, {279, 4, 16}},
                           {}, std::string(16, 'x')),
         "0 x 8388672" + tooLarge},
        // A narrow frame's rows are no allowance for set-ups: CIELab tiles of 256 x 4095 took 0.33
        // to 0.44 s, strips of one row of 16 x 8192 0.5 to 0.7 s.
        {"CIELab TIFF of 256 x 4095 in 16 x 16 tiles", svtest::FlatTiffSegments(256, 4095, kCieLab8, true, 16, 16, 'l'),
         "decoder set-ups of TIFF tiles of 16 x 16 pixels taking 10.0 times the work of a frame of 2097152 pixels, more "
         "than 2"},
        {"CIELab TIFF of 16 x 8192 in strips of 1 row", svtest::FlatTiffSegments(16, 8192, kCieLab8, false, 16, 1, 'l'),
         "decoder set-ups of TIFF strips of 1 row taking 20.0 times the work of a frame of 2097152 pixels, more than 2"},
        // A row of 4095 bytes, where the writers' default strips hold 2 rows: its strips of one row
        // are priced (1366 columns, a row of 4098 bytes, load: SvImageCheck).
        {"CIELab TIFF of 1365 x 1024 in strips of 1 row", svtest::FlatTiffSegments(1365, 1024, kCieLab8, false, 1365, 1, 'l'),
         "decoder set-ups of TIFF strips of 1 row taking 2.5 times the work of a frame of 2097152 pixels, more than 2"},
    };
    const svtest::TempDir dir("svimage");
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = dir.File("costly" + std::to_string(n++) + ".img");
        svtest::WriteText(path, c.bytes);
        const svtest::CallCost cost = svtest::CostOfCall([&path] {
            SV_CALI_IMAGE_S img = dirtyRecord();
            const int result = SV_LoadImageFile(&path, &img);
            return result == -1 && isCleared(img) ? 1 : 0;
        });
        ASSERT_TRUE(cost.bRan) << c.what;
        EXPECT_EQ(cost.s32Result, 1) << c.what << ": loaded, or left a record";
        EXPECT_EQ(cost.strErrors, "SV_LoadImageFile: " + path + ": " + c.why + "\n") << c.what;
        // Beyond the file's own bytes: an RGB frame of the largest size is 192 MiB, and these
        // decoders reserve or build several times that, or take seconds.
        const long long fileBytes = static_cast<long long>(c.bytes.size());
        EXPECT_LT(cost.s64VmGrowth - fileBytes, 64ll << 20) << c.what;
        EXPECT_LT(cost.s64RssGrowth - fileBytes, 64ll << 20) << c.what;
        EXPECT_LT(cost.f64CpuSeconds, 1.0) << c.what;
    }
}

// The memory bounds above hold in a test process that freed memory before (building the table
// does): a forked child takes its parent's free heap without growing, so the measurement must
// not let a costly decoding hide in it (load_cost.h). Here the process first frees 96 MiB in
// small blocks (a hole its heap cannot return); the decoding the check refuses, a TIFF whose 24
// private tags share a blob of 4 MiB (libtiff copies it for every tag as it reads the directory),
// is measured by OpenCV's decoder alone and must exceed the bounds of the table above, as it
// would have failed them without the check. docs/measurements.md, "Image files", "Memory
// measured in the tests".
TEST(SvImage, CostBoundsCatchACostlyDecodingAfterTheTestFreedMemory) {
    std::vector<char*> blocks;
    for (int i = 0; i < 96 * 16; ++i) {
        blocks.push_back(static_cast<char*>(std::malloc(64 << 10)));
        ASSERT_NE(blocks.back(), nullptr);
        std::memset(blocks.back(), 'h', 64 << 10);  // resident
    }
    char* const pin = static_cast<char*>(std::malloc(64));  // above them: the heap's top stays
    for (char* block : blocks) std::free(block);
    const std::string bytes = svtest::TiffWithSharedTagData(24, 4 << 20);
    const svtest::CallCost cost = svtest::CostOfCall([&bytes] {
        const cv::Mat encoded(1, static_cast<int>(bytes.size()), CV_8U, const_cast<char*>(bytes.data()));
        return cv::imdecode(encoded, cv::IMREAD_COLOR).empty() ? 1 : 0;
    });
    std::free(pin);
    ASSERT_TRUE(cost.bRan);
    EXPECT_EQ(cost.s32Result, 0) << "OpenCV's decoder alone takes the file";
    const long long fileBytes = static_cast<long long>(bytes.size());
    EXPECT_GT(cost.s64VmGrowth - fileBytes, 64ll << 20);
    EXPECT_GT(cost.s64RssGrowth - fileBytes, 64ll << 20);
}

// TIFF tiles of 16 x 16 pixels in the colour spaces whose set-up per tile costs about its pixels
// or less are taken by the set-up rule: they load whole, without an error line. (At 4096 x 4096
// they load in 0.5 times the frame's honest progressive JPEG in 8-bit RGB, palette and YCbCr, 0.8
// in RGBA of unassociated alpha, where CIELab tiles, refused, took 5 times; bench/imageload_bench
// measures them.) So do 16 x 16 tiles of 8-bit RGB in separate planes of LERC.
TEST(SvImage, TiffTilesWhoseSetUpsCostLessThanTheirFrameLoad) {
    constexpr std::uint32_t kSide = 4096;
    const svtest::TempDir dir("svimage");
    const struct {
        const char* what;
        std::string bytes;
        std::uint32_t side;
    } kCases[] = {
        {"8-bit RGBA of unassociated alpha", FinestTiles(kSide, kRgba8Unassociated), kSide},
        {"8-bit YCbCr", FinestTiles(kSide, kYCbCr8), kSide},
        {"8-bit palette", FinestTiles(kSide, kPalette8), kSide},
        {"8-bit RGB", FinestTiles(kSide, kRgb8), kSide},
        // LERC starts a plane's stream in 0.7 us: 0.9 times the work of the frame (priced at 3.8 us
        // a plane, these were refused from about 2300 x 2300 up).
        {"8-bit RGB in separate planes, LERC",
         svtest::LibtiffTiff(3072, 3072, {2, 8, 3, svtest::kNoExtraSample, 2}, 34887, true, 16, 16), 3072},
    };
    for (const auto& c : kCases) {
        ASSERT_FALSE(c.bytes.empty()) << c.what << ": not written";
        const std::string path = dir.File("tiles.tif");
        svtest::WriteText(path, c.bytes);
        svtest::LogCapture log;
        SV_CALI_IMAGE_S img = dirtyRecord();
        EXPECT_EQ(SV_LoadImageFile(&path, &img), 0) << c.what;
        EXPECT_EQ(img.s32Width, static_cast<s32>(c.side)) << c.what;
        EXPECT_EQ(img.s32Height, static_cast<s32>(c.side)) << c.what;
        EXPECT_EQ(log.Count(google::GLOG_ERROR), 0) << c.what << "\n" << log.Dump(google::GLOG_ERROR);
        SV_FreeImage(&img);
    }
}

// A TIFF in uncompressed 16 x 16 tiles, which libtiff reads only from a mapped file, decodes from
// the bytes the loader read and checked, never from the path again: given the bytes of one image
// under the name of a file that holds another, it loads the first.
TEST(SvImage, UncompressedTilesDecodeFromTheCheckedBytes) {
    const svtest::TempDir dir("svimage");
    const std::string tiles = svtest::LibtiffTiff(64, 48, kRgb8, 1, true, 16, 16);
    const std::string tilesPath = dir.File("tiles.tif");
    svtest::WriteText(tilesPath, tiles);
    const std::string otherPath = dir.File("other.tif");
    svtest::WriteText(otherPath, Encoded(".tif"));
    cv::Mat expected = cv::imread(tilesPath, cv::IMREAD_COLOR);
    ASSERT_FALSE(expected.empty());
    ASSERT_NE(cv::norm(expected, cv::imread(otherPath, cv::IMREAD_COLOR), cv::NORM_INF), 0);
    cv::cvtColor(expected, expected, cv::COLOR_BGR2RGB);

    SV_CALI_IMAGE_S img = dirtyRecord();
    ASSERT_EQ(ISV_LoadImageBytes(otherPath, reinterpret_cast<const u8*>(tiles.data()), tiles.size(), &img), 0);
    const cv::Mat loaded(img.s32Height, img.s32Width, CV_8UC3, img.pu8Data);
    EXPECT_EQ(cv::norm(loaded, expected, cv::NORM_INF), 0);
    SV_FreeImage(&img);
}

// What is not a regular file is refused unread, with an error line saying so: a FIFO returns
// at once instead of waiting for a writer (should the loader wait, the watchdog opens the
// FIFO for writing, so that the test fails rather than hangs). A file larger than any encoding of a
// frame of the largest size is refused from its size, even one that starts as a valid JPEG.
TEST(SvImage, OnlyRegularFilesOfBoundedSizeAreRead) {
    const svtest::TempDir dir("svimage");
    const std::string fifo = dir.File("camera_f.jpg");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = dir.File("huge_f.jpg");
    svtest::WriteText(huge, Encoded(".jpg"));
    ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(SV_MAX_IMAGE_FILE_BYTES) + 1), 0);  // sparse
    const std::string folder = dir.File("");
    struct Case {
        std::string path;
        std::string why;
    };
    const Case cases[] = {
        {fifo, "not a regular file"},
        {folder, "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {huge, "larger than " + std::to_string(SV_MAX_IMAGE_FILE_BYTES) + " bytes"},
    };
    for (const Case& c : cases) {
        svtest::FifoWatchdog watchdog(c.path);
        svtest::LogCapture log;
        SV_CALI_IMAGE_S img = dirtyRecord();
        EXPECT_EQ(SV_LoadImageFile(&c.path, &img), -1) << c.path;
        EXPECT_FALSE(watchdog.Fired()) << c.path << " waited for a writer";
        EXPECT_TRUE(isCleared(img)) << c.path;
        EXPECT_TRUE(log.Has(google::GLOG_ERROR, "SV_LoadImageFile: " + c.path + ": " + c.why))
            << c.path << "\n" << log.Dump(google::GLOG_ERROR);
        EXPECT_EQ(log.Count(google::GLOG_ERROR), 1) << c.path;
    }
}
