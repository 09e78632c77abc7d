// The loader's header check reads the size OpenCV's decoder builds from the same bytes, and
// the loader gives the pixels cv::imread gives, turned by an orientation tag as before.
#include "svimage_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "svimage.h"
#include "temp_dir.h"
#include "tiff_bytes.h"

namespace {

// A 64 x 48 image (colour ramps; grey for PGM and PBM) encoded by OpenCV.
std::string Encoded(const std::string& ext, const std::vector<int>& params = {}, int depth = CV_8U) {
    const bool bGrey = ext == ".pgm" || ext == ".pbm";
    cv::Mat image(48, 64, bGrey ? CV_8UC1 : CV_8UC3);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            if (bGrey) image.at<u8>(y, x) = u8(x * 4);
            else image.at<cv::Vec3b>(y, x) = cv::Vec3b(u8(x * 4), u8(y * 5), u8(200 - x));
        }
    if (depth == CV_16U) image.convertTo(image, CV_16U, 257);
    std::vector<uchar> bytes;
    EXPECT_TRUE(cv::imencode(ext, image, bytes, params)) << ext;
    return std::string(bytes.begin(), bytes.end());
}

// A JPEG with an EXIF APP1 segment right after its SOI, holding only an Orientation entry.
std::string WithOrientation(const std::string& jpeg, int orientation) {
    const char exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
                         static_cast<char>(orientation), 0, 0, 0, 0, 0, 0, 0};
    const std::string payload(exif, sizeof(exif));
    const std::size_t length = payload.size() + 2;
    std::string segment = {static_cast<char>(0xFF), static_cast<char>(0xE1), static_cast<char>(length >> 8),
                           static_cast<char>(length & 0xFF)};
    return jpeg.substr(0, 2) + segment + payload + jpeg.substr(2);
}

// A grey JPEG of width x height (a ramp), baseline or progressive (6 scans), by OpenCV.
std::string GreyJpeg(int width, int height, bool progressive) {
    cv::Mat image(height, width, CV_8UC1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.at<u8>(y, x) = u8(x * 3 + y);
    std::vector<uchar> bytes;
    EXPECT_TRUE(cv::imencode(".jpg", image, bytes, {cv::IMWRITE_JPEG_PROGRESSIVE, progressive ? 1 : 0}));
    return std::string(bytes.begin(), bytes.end());
}

// The bytes of a JPEG from their hex digits.
std::string Hex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// A JPEG with an APP1 segment after its SOI holding an EXIF block and, after it, a second JPEG
// (a thumbnail), as cameras write them. libjpeg skips the segment by its length: the
// thumbnail's scans are not decoded.
std::string WithThumbnail(const std::string& jpeg, const std::string& thumbnail) {
    const std::string payload = std::string("Exif\0\0II*\0\x08\0\0\0\0\0\0\0\0\0", 20) + thumbnail;
    const std::size_t length = payload.size() + 2;
    const std::string segment = {static_cast<char>(0xFF), static_cast<char>(0xE1), static_cast<char>(length >> 8),
                                 static_cast<char>(length & 0xFF)};
    return jpeg.substr(0, 2) + segment + payload + jpeg.substr(2);
}

// 200 KiB of bytes holding the pair FF DA 200 times, as the video a motion photo appends after
// the picture's EOI may hold it.
std::string TrailerWithStartOfScanBytes() {
    std::string out;
    for (int i = 0; i < 200; ++i) out += std::string(1022, static_cast<char>(i + 1)) + "\xff\xda";
    return out;
}

// A ramp of bytes, the strip of a grey TIFF of that many pixels.
std::string Ramp(unsigned bytes) {
    std::string out;
    for (unsigned i = 0; i < bytes; ++i) out.push_back(static_cast<char>(i % 251));
    return out;
}

}  // namespace

// For every case the check takes, OpenCV's decoder of the same bytes (orientation ignored)
// builds the size the check read, and the loader's pixels are those of cv::imread on the
// file, R, G, B. The crafted cases are files a walk of the header reads as another size than
// the decoder: a '#' right after a PNM number, which OpenCV's reader takes as the end of that
// number, and a TIFF tag written twice, of which libtiff keeps the first.
TEST(SvImageCheck, TheCheckReadsTheSizeTheDecoderBuilds) {
    struct Case {
        const char* what;
        std::string bytes;
        u32 width, height;  // as the decoder builds them, before a turn by an EXIF orientation
        bool turned = false;  // loads with its sides swapped
        bool mapped = false;  // decoded from a mapped file: cv::imdecode of the bytes fails
    };
    const svtest::TiffSamples kGrey8{1, 8, 1, svtest::kNoExtraSample};
    const svtest::TiffSamples kRgb8{2, 8, 3, svtest::kNoExtraSample};
    const svtest::TiffSamples kRgb8Separate{2, 8, 3, svtest::kNoExtraSample, 2};
    const svtest::TiffSamples kRgba16Unassociated{2, 16, 4, 2};
    const Case cases[] = {
        {"PGM with '#' right after its width", std::string("P5\n1#3\n1 255\n") + std::string(3, '\0'), 1, 3},
        {"TIFF with ImageLength twice", svtest::GreyTiffStrip(16, {64, 16}, 64, Ramp(16 * 64)), 16, 64},
        {"TIFF turned by its Orientation 6 (in its decoder)", svtest::GreyTiffStrip(16, {8}, 8, Ramp(16 * 8), 6), 8, 16},
        {"JPEG", Encoded(".jpg"), 64, 48},
        {"progressive JPEG", Encoded(".jpg", {cv::IMWRITE_JPEG_PROGRESSIVE, 1}), 64, 48},
        {"JPEG turned by EXIF orientation 6", WithOrientation(Encoded(".jpg"), 6), 64, 48, true},
        {"JPEG with restart markers after every MCU row", Encoded(".jpg", {cv::IMWRITE_JPEG_RST_INTERVAL, 1}), 64, 48},
        // The costliest honest scripts: 16 x 16, by libjpeg-turbo's cjpeg -scans; mozjpeg's
        // deepest successive approximation (luma AC from bit 3 on, 12 scans) and a grey image
        // whose AC coefficients are refined three times. Their scans take 1.4 times the work of
        // libjpeg's own progressive encoding.
        {"progressive JPEG refining luma AC from bit 3 on (12 scans)",
         Hex("ffd8ffe000104a46494600010100000100010000ffdb004300080606070605080707070909080a0c140d0c0b0b0c1912130f"
             "141d1a1f1e1d1a1c1c20242e2720222c231c1c2837292c30313434341f27393d38323c2e333432ffdb0043010909090c0b0c"
             "180d0d1832211c21323232323232323232323232323232323232323232323232323232323232323232323232323232323232"
             "3232323232323232ffc20011080010001003012200021101031101ffc4001500010100000000000000000000000000000406"
             "ffc4001501010100000000000000000000000000000001ffda000c03010002100310000000967de393ffc400151001010000"
             "0000000000000000000000000012ffda000801010001080384210fffc40014100100000000000000000000000000000020ff"
             "da0008010100093f031fffc4001510010100000000000000000000000000000001ffda0008010100013f328c631fffc40015"
             "10010100000000000000000000000000000061ffda0008010100013f21820820ffc400171000030100000000000000000000"
             "0000000001f010ffda0008010100013f1025517593ffc400161100030000000000000000000000000000000304ffda000801"
             "0201013f029da7ffc400161100030000000000000000000000000000000103ffda0008010301013f02763fffc40014110100"
             "000000000000000000000000000000ffda0008010201013f211fffc40014110100000000000000000000000000000000ffda"
             "0008010301013f213fffc400161100030000000000000000000000000000002131ffda0008010201013f108b3fffc4001511"
             "010100000000000000000000000000000061ffda0008010301013f10bbffd9"),
         16, 16},
        {"grey progressive JPEG refining its AC coefficients three times",
         Hex("ffd8ffe000104a46494600010100000100010000ffdb004300080606070605080707070909080a0c140d0c0b0b0c1912130f"
             "141d1a1f1e1d1a1c1c20242e2720222c231c1c2837292c30313434341f27393d38323c2e333432ffc2000b08001000100101"
             "1100ffc400160001010100000000000000000000000000050304ffda00080101000000012b43d7ffc4001510010100000000"
             "000000000000000000000012ffda000801010001050384210fffc40014100100000000000000000000000000000020ffda00"
             "08010100063f031fffc4001510010100000000000000000000000000000001ffda0008010100013f328c631fffc400151001"
             "0100000000000000000000000000000061ffda0008010100013f21820820ffda00080101000000108fffc400171000030100"
             "0000000000000000000000000001f010ffda0008010100013f1025517593ffd9"),
         16, 16},
        // The scans of a progressive thumbnail (10 of them) in the EXIF segment are not decoded;
        // the bytes after the EOI are not read at all.
        {"progressive JPEG with a progressive thumbnail in its EXIF segment",
         WithThumbnail(Encoded(".jpg", {cv::IMWRITE_JPEG_PROGRESSIVE, 1}), Encoded(".jpg", {cv::IMWRITE_JPEG_PROGRESSIVE, 1})),
         64, 48},
        {"JPEG followed by 200 KiB holding the bytes FF DA 200 times", Encoded(".jpg") + TrailerWithStartOfScanBytes(), 64, 48},
        {"PNG", Encoded(".png"), 64, 48},
        {"16-bit PNG", Encoded(".png", {}, CV_16U), 64, 48},
        {"BMP", Encoded(".bmp"), 64, 48},
        {"TIFF", Encoded(".tif"), 64, 48},
        {"16-bit TIFF", Encoded(".tif", {}, CV_16U), 64, 48},
        // JPEG-compressed TIFF as OpenCV writes it (RGB, strips of 16 rows; its default strips
        // are not whole MCU rows, which libtiff refuses to write).
        {"JPEG-compressed TIFF", Encoded(".tif", {cv::IMWRITE_TIFF_COMPRESSION, 7, 278, 16}), 64, 48},
        // A 16 x 16 image in one JPEG tile of 256 x 256, as libtiff and ImageMagick tile it.
        {"JPEG-compressed TIFF of 16 x 16 in a tile of 256 x 256",
         svtest::GreyTiffSegments(16, 16, 7, true, 256, 256, {GreyJpeg(256, 256, false)}), 16, 16},
        // Scans a pixel 2.7 on average, within the limit of 4.
        {"JPEG-compressed TIFF whose strips hold 6, 1 and 1 scans",
         svtest::GreyTiffSegments(64, 48, 7, false, 64, 16,
                                  {GreyJpeg(64, 16, true), GreyJpeg(64, 16, false), GreyJpeg(64, 16, false)}),
         64, 48},
        // libtiff's default strips of about 8 KiB hold more rows than a small image has.
        {"PackBits TIFF of 48 x 32 in one strip of 170 rows",
         svtest::GreyTiffSegments(48, 32, 32773, false, 48, 170, {svtest::PackBits(Ramp(48 * 32))}), 48, 32},
        // The finest tiles and strips writers write (tiffcp -t -w 16 -l 16, -r 1; GDAL's BLOCKXSIZE,
        // ImageMagick's tile geometry), whose decoder set-ups cost about their pixels or less, and
        // the finest strips of the costliest set-up (CIELab, 60 us a strip).
        {"YCbCr TIFF of 1024 x 1024 in 16 x 16 tiles",
         svtest::FlatTiffSegments(1024, 1024, {6, 8, 3, svtest::kNoExtraSample}, true, 16, 16, 'y'), 1024, 1024},
        {"RGB TIFF of 1024 x 1024 in separate planes of 16 x 16 tiles",
         svtest::FlatTiffSegments(1024, 1024, {2, 8, 3, svtest::kNoExtraSample, 2}, true, 16, 16, 'r'), 1024, 1024},
        {"16-bit RGBA TIFF of unassociated alpha, 2048 x 2048 in 32 x 32 tiles",
         svtest::FlatTiffSegments(2048, 2048, {2, 16, 4, 2}, true, 32, 32, 'a'), 2048, 2048},
        {"CIELab TIFF of 16 x 512 in strips of 1 row",
         svtest::FlatTiffSegments(16, 512, {8, 8, 3, svtest::kNoExtraSample}, false, 16, 1, 'l'), 16, 512},
        // A row of more than 4 KiB: libtiff's, GDAL's and OpenCV's default strips hold one row
        // there, so the set-up rule takes one call a row (1365 columns, 4095 bytes, are priced).
        {"CIELab TIFF of 1366 x 1024 in strips of 1 row",
         svtest::FlatTiffSegments(1366, 1024, {8, 8, 3, svtest::kNoExtraSample}, false, 1366, 1, 'l'), 1366, 1024},
        // LZMA and ZSTD as libtiff writes them (LZMA preset 6: a dictionary of 8 MiB; ZSTD level
        // 9: a window of 4 MiB), also with 64 MiB declared, the bound (LZMA preset 9).
        {"LZMA TIFF in separate planes of 16 x 16 tiles", svtest::LibtiffTiff(64, 48, kRgb8Separate, 34925, true, 16, 16),
         64, 48},
        {"16-bit RGBA ZSTD TIFF in strips of 16 rows", svtest::LibtiffTiff(64, 48, kRgba16Unassociated, 50000, false, 0, 16),
         64, 48},
        {"LZMA TIFF in tiles of 16 x 16 declaring a dictionary of 64 MiB",
         svtest::WithLzmaDictionary(svtest::LibtiffTiff(64, 48, kRgb8, 34925, true, 16, 16), 28), 64, 48},
        {"ZSTD BigTIFF in tiles of 16 x 16 declaring a window of 2^26 bytes",
         svtest::WithZstdWindow(svtest::LibtiffTiff(64, 48, kRgb8, 50000, true, 16, 16, true), 0x80), 64, 48},
        // A directory of as many entries as the bound takes.
        {"TIFF of 16 x 16 whose directory holds 1024 entries", svtest::TiffWithUnknownTags(1024 - 9), 16, 16},
        // Strip arrays of as many values as the frame's rows and planes.
        {"RGBA TIFF of 16 x 64 in 4 separate planes of strips of 1 row",
         svtest::LibtiffTiff(16, 64, {2, 8, 4, 2, 2}, 8, false, 0, 1), 16, 64},
        // GDAL's cloud-optimised default tiles of 512 x 512 on an image a tile wide: 16 tiles of
        // 262144 pixels for 131072, within twice the frame and a border of 512.
        {"PackBits TIFF of 16 x 8192 in tiles of 512 x 512",
         svtest::FlatTiffSegments(16, 8192, kGrey8, true, 512, 512, 'g'), 16, 8192},
        // A private tag of 64 KiB, its data stored once.
        {"TIFF of 16 x 16 with a private tag of 64 KiB", svtest::TiffWithSharedTagData(1, 64 << 10), 16, 16},
        // BigTIFF (libtiff's "w8"), which OpenCV's decoder takes as it takes TIFF.
        {"BigTIFF in LZW strips", svtest::LibtiffTiff(64, 48, kRgb8, 5, false, 0, 16, true), 64, 48},
        {"16-bit RGBA BigTIFF in deflate tiles of 16 x 16",
         svtest::LibtiffTiff(64, 48, kRgba16Unassociated, 8, true, 16, 16, true), 64, 48},
        // Uncompressed tiles whose bytes are not a multiple of 1 KiB: libtiff reads them from a
        // mapped file only.
        {"uncompressed RGB TIFF in tiles of 16 x 16", svtest::LibtiffTiff(64, 48, kRgb8, 1, true, 16, 16), 64, 48,
         false, true},
        {"uncompressed grey TIFF in tiles of 16 x 16", svtest::LibtiffTiff(64, 48, kGrey8, 1, true, 16, 16), 64, 48,
         false, true},
        {"uncompressed RGB TIFF in separate planes of tiles of 16 x 32",
         svtest::LibtiffTiff(64, 48, kRgb8Separate, 1, true, 16, 32), 64, 48, false, true},
        {"uncompressed RGB BigTIFF in tiles of 48 x 16", svtest::LibtiffTiff(64, 48, kRgb8, 1, true, 48, 16, true), 64,
         48, false, true},
        {"uncompressed RGB TIFF in tiles of 32 x 32 (3 KiB)", svtest::LibtiffTiff(64, 48, kRgb8, 1, true, 32, 32), 64, 48},
        {"PPM", Encoded(".ppm"), 64, 48},
        {"ASCII PPM", Encoded(".ppm", {cv::IMWRITE_PXM_BINARY, 0}), 64, 48},
        {"PGM", Encoded(".pgm"), 64, 48},
        {"PBM", Encoded(".pbm"), 64, 48},
    };
    const svtest::TempDir dir("svimage_check");
    int n = 0;
    for (const Case& c : cases) {
        const SV_IMAGE_CHECK_S check =
            ISV_CheckImageBytes(reinterpret_cast<const u8*>(c.bytes.data()), c.bytes.size());
        ASSERT_EQ(check.eResult, SV_IMAGE_CHECK_E::Accepted) << c.what;
        EXPECT_EQ(check.u32Width, c.width) << c.what;
        EXPECT_EQ(check.u32Height, c.height) << c.what;
        EXPECT_EQ(check.bDecodeMapped, c.mapped) << c.what;
        const std::string path = dir.File("image" + std::to_string(n++));
        svtest::WriteText(path, c.bytes);
        const std::vector<uchar> bytes(c.bytes.begin(), c.bytes.end());
        const int flags = cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION;
        const cv::Mat decoded = c.mapped ? cv::imread(path, flags) : cv::imdecode(bytes, flags);
        EXPECT_EQ(decoded.cols, static_cast<int>(c.width)) << c.what;
        EXPECT_EQ(decoded.rows, static_cast<int>(c.height)) << c.what;
        if (c.mapped) {
            EXPECT_TRUE(cv::imdecode(bytes, flags).empty()) << c.what << ": decodes from memory";
        }

        cv::Mat expected = cv::imread(path, cv::IMREAD_COLOR);
        ASSERT_FALSE(expected.empty()) << c.what;
        cv::cvtColor(expected, expected, cv::COLOR_BGR2RGB);
        SV_CALI_IMAGE_S img = {};
        ASSERT_EQ(SV_LoadImageFile(&path, &img), 0) << c.what;
        ASSERT_EQ(img.s32Width, static_cast<int>(c.turned ? c.height : c.width)) << c.what;
        ASSERT_EQ(img.s32Height, static_cast<int>(c.turned ? c.width : c.height)) << c.what;
        ASSERT_EQ(img.s32Width, expected.cols) << c.what;
        ASSERT_EQ(img.s32Height, expected.rows) << c.what;
        const cv::Mat loaded(img.s32Height, img.s32Width, CV_8UC3, img.pu8Data);
        EXPECT_EQ(cv::norm(loaded, expected, cv::NORM_INF), 0) << c.what;
        SV_FreeImage(&img);
    }
}
