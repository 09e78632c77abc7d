// Image files load as packed R, G, B records; unreadable files leave a cleared record.
#include "svimage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "log_capture.h"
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
