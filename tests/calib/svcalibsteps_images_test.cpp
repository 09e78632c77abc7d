// The calibrator's source-image check and the record conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <opencv2/core.hpp>

#include "log_capture.h"
#include "svmcalibratewithSixChnba.h"

namespace {

// Owns the pixel buffers of the records it hands out.
class Records {
public:
    // A record of the given code and size whose buffer holds `bytes` bytes of `fill`.
    SV_CALI_IMAGE_S make(s32 code, s32 width, s32 height, std::size_t bytes, u8 fill = 100) {
        m_buffers.emplace_back(bytes, fill);
        SV_CALI_IMAGE_S rec = {};
        rec.pu8Data = m_buffers.back().data();
        rec.s32Channel = code;
        rec.s32Width = width;
        rec.s32Height = height;
        return rec;
    }
    // A record of a usable size for its code.
    SV_CALI_IMAGE_S valid(s32 code, s32 width = 8, s32 height = 6) {
        const std::size_t bpp = code == 3 ? 3 : code == 4 ? 4 : code == 0 ? 2 : 1;
        return make(code, width, height, std::size_t(width) * height * bpp);
    }
    std::vector<u8>& last() { return m_buffers.back(); }

private:
    std::vector<std::vector<u8>> m_buffers;
};

CameraImageMap cameras(Records& r, std::initializer_list<s32> ids) {
    CameraImageMap map;
    for (const s32 id : ids) map[id] = r.valid(3);
    return map;
}

struct RequiredCase {
    s32 calimethod;
    std::vector<s32> supplied;
    bool ok;
};

TEST(CheckSourceImage, RequiredCamerasFollowTheCameraSet) {
    const RequiredCase cases[] = {
        {0, {0, 1}, true},          {0, {0, 2, 3}, false},     {0, {1, 2, 3}, false},
        {1, {0, 1, 2}, true},       {1, {0, 1, 3}, false},     {2, {0, 1, 3}, true},
        {2, {0, 1, 2}, false},      {3, {0, 1}, true},         {3, {0, 2, 3, 4, 5}, false},
        {3, {0, 1, 2, 3, 4, 5}, true},
    };
    for (const RequiredCase& c : cases) {
        Records r;
        CameraImageMap images;
        for (const s32 id : c.supplied) images[id] = r.valid(3);
        const s32 version = 3;
        SV_Calibrator calibrator(&c.calimethod, &version);
        EXPECT_EQ(calibrator.CheckSourceImage(&images), c.ok) << "calimethod " << c.calimethod;
        // Every supplied image is converted, not only the required ones; nothing on failure.
        EXPECT_EQ(calibrator.srcMat.size(), c.ok ? c.supplied.size() : 0u);
    }
}

TEST(CheckSourceImage, RefusesUnusableRecordsAndConvertsNothing) {
    struct Case {
        const char* what;
        s32 camera;
        SV_CALI_IMAGE_S (*make)(Records&);
    };
    const Case cases[] = {
        {"camera index 6", 6, [](Records& r) { return r.valid(3); }},
        {"camera index -1", -1, [](Records& r) { return r.valid(3); }},
        {"null pixels", 4, [](Records& r) { SV_CALI_IMAGE_S x = r.valid(3); x.pu8Data = nullptr; return x; }},
        {"width 0", 4, [](Records& r) { return r.make(3, 0, 6, 1); }},
        {"height 0", 4, [](Records& r) { return r.make(3, 8, 0, 1); }},
        {"code 1 on a camera that is not required", 5, [](Records& r) { return r.make(1, 8, 6, 8 * 6 * 3); }},
        {"NV21 with an odd width", 4, [](Records& r) { return r.make(2, 7, 6, 7 * 6); }},
        {"NV21 with a height not a multiple of 3", 4, [](Records& r) { return r.make(2, 8, 8, 8 * 8); }},
        {"UYVY with an odd width", 4, [](Records& r) { return r.make(0, 7, 6, 7 * 6 * 2); }},
        // 50000 x 50000 x 3 bytes does not fit a record: refused before a byte is read (the
        // buffer behind it holds 16 bytes only).
        {"size beyond 2^31 bytes", 4, [](Records& r) { return r.make(3, 50000, 50000, 16); }},
        {"four-byte size beyond 2^31 bytes", 4, [](Records& r) { return r.make(4, 30000, 20000, 16); }},
    };
    for (const Case& c : cases) {
        Records r;
        CameraImageMap images = cameras(r, {0, 1, 2, 3});
        images[c.camera] = c.make(r);
        const s32 method = 0, version = 3;
        SV_Calibrator calibrator(&method, &version);
        EXPECT_FALSE(calibrator.CheckSourceImage(&images)) << c.what;
        EXPECT_TRUE(calibrator.srcMat.empty()) << c.what;
    }
}

// The size limit holds for the image a record shows (NV21: two thirds of its buffer rows):
// up to SV_MAX_IMAGE_SIDE on each side it is converted, beyond it the check fails with an
// error line before a pixel is read. Images too small for the marker detector pass the check.
TEST(CheckSourceImage, TheSizeLimitHoldsForTheImageARecordShows) {
    constexpr s32 kMax = SV_MAX_IMAGE_SIDE;
    struct Case {
        s32 code, width, height;
        bool ok;
        s32 rows;  // image rows named by the error line
    };
    const Case cases[] = {
        {3, kMax, 16, true, 0},
        {3, 16, kMax, true, 0},
        {2, 16, kMax * 3 / 2, true, 0},
        {3, 1, 1, true, 0},
        {3, 4000, 1, true, 0},
        {3, kMax + 1, 16, false, 16},
        {3, 16, kMax + 1, false, kMax + 1},
        {4, kMax + 1, 4, false, 4},
        {0, kMax + 2, 4, false, 4},
        {2, 16, (kMax + 2) * 3 / 2, false, kMax + 2},
        // 768 MB that the record does not have (16 bytes): refused before a byte is read.
        {3, 16000, 16000, false, 16000},
    };
    for (const Case& c : cases) {
        Records r;
        CameraImageMap images = cameras(r, {0, 1});
        const std::size_t bpp = c.code == 3 ? 3 : c.code == 4 ? 4 : c.code == 0 ? 2 : 1;
        const std::size_t bytes = std::size_t(c.width) * c.height * bpp;
        images[4] = r.make(c.code, c.width, c.height, bytes > (std::size_t(1) << 28) ? 16 : bytes);
        const s32 method = 0, version = 3;
        SV_Calibrator calibrator(&method, &version);
        svtest::LogCapture log;
        EXPECT_EQ(calibrator.CheckSourceImage(&images), c.ok) << c.code << ": " << c.width << " x " << c.height;
        if (c.ok) {
            EXPECT_EQ(calibrator.srcMat.size(), 3u);
            EXPECT_EQ(log.Count(google::GLOG_ERROR), 0);
            continue;
        }
        EXPECT_TRUE(calibrator.srcMat.empty());
        const std::string line = "image of camera 4 is " + std::to_string(c.width) + " x " + std::to_string(c.rows) +
                                 " pixels, more than 8192 on a side";
        EXPECT_TRUE(log.Has(google::GLOG_ERROR, line)) << line << "\n" << log.Dump(google::GLOG_ERROR);
    }
}

TEST(ImageToColorMat, CodeThreeIsAnIndependentCopy) {
    Records r;
    SV_CALI_IMAGE_S rec = r.valid(3, 4, 2);
    for (std::size_t i = 0; i < r.last().size(); ++i) r.last()[i] = u8(i);
    cv::Mat out;
    SV_Calibrator::InnerSV_ImageToColorMat(&rec, out);
    ASSERT_EQ(out.type(), CV_8UC3);
    ASSERT_EQ(out.size(), cv::Size(4, 2));
    EXPECT_EQ(std::memcmp(out.data, r.last().data(), r.last().size()), 0);
    r.last()[0] = 255;
    EXPECT_EQ(out.data[0], 0);  // the record's later changes do not reach the image
}

TEST(ImageToColorMat, CodeFourKeepsBytesTwoOneZero) {
    Records r;
    SV_CALI_IMAGE_S rec = r.make(4, 2, 1, 8);
    const u8 bytes[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    std::memcpy(r.last().data(), bytes, 8);
    cv::Mat out;
    SV_Calibrator::InnerSV_ImageToColorMat(&rec, out);
    ASSERT_EQ(out.type(), CV_8UC3);
    EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b(30, 20, 10));
    EXPECT_EQ(out.at<cv::Vec3b>(0, 1), cv::Vec3b(70, 60, 50));
}

// Pure red in BT.601 studio range: Y 81, U 90, V 240; converted bytes are B, G, R.
void ExpectRedInBgrOrder(const cv::Mat& out) {
    ASSERT_EQ(out.type(), CV_8UC3);
    for (const cv::Point p : {cv::Point(0, 0), cv::Point(out.cols - 1, out.rows - 1)}) {
        const cv::Vec3b px = out.at<cv::Vec3b>(p);
        EXPECT_LT(px[0], 10);
        EXPECT_LT(px[1], 10);
        EXPECT_GT(px[2], 240);
    }
}

TEST(ImageToColorMat, Nv21OfTwoThirdsLumaRowsBecomesBgr) {
    Records r;
    const s32 w = 1920, h = 1620;  // 1080 luma rows, 540 interleaved V, U rows
    SV_CALI_IMAGE_S rec = r.make(2, w, h, std::size_t(w) * h);
    std::vector<u8>& buf = r.last();
    std::memset(buf.data(), 81, std::size_t(w) * 1080);
    for (std::size_t i = std::size_t(w) * 1080; i < buf.size(); i += 2) {
        buf[i] = 240;     // V
        buf[i + 1] = 90;  // U
    }
    cv::Mat out;
    SV_Calibrator::InnerSV_ImageToColorMat(&rec, out);
    ASSERT_EQ(out.size(), cv::Size(1920, 1080));
    ExpectRedInBgrOrder(out);

    // The calibrator stores it so as well.
    CameraImageMap images = {{0, rec}};
    Records more;
    images[1] = more.valid(3);
    const s32 method = 0, version = 3;
    SV_Calibrator calibrator(&method, &version);
    ASSERT_TRUE(calibrator.CheckSourceImage(&images));
    EXPECT_EQ(calibrator.srcMat.at(0).size(), cv::Size(1920, 1080));
}

TEST(ImageToColorMat, UyvyBecomesBgr) {
    Records r;
    SV_CALI_IMAGE_S rec = r.make(0, 4, 2, 4 * 2 * 2);
    for (std::size_t i = 0; i < r.last().size(); i += 4) {
        const u8 pair[4] = {90, 81, 240, 81};  // U, Y0, V, Y1
        std::memcpy(&r.last()[i], pair, 4);
    }
    cv::Mat out;
    SV_Calibrator::InnerSV_ImageToColorMat(&rec, out);
    ASSERT_EQ(out.size(), cv::Size(4, 2));
    ExpectRedInBgrOrder(out);
}

TEST(ImageToColorMat, OtherCodesAndBrokenRecordsGiveAnEmptyImage) {
    Records r;
    SV_CALI_IMAGE_S code1 = r.make(1, 4, 2, 4 * 2 * 3);
    SV_CALI_IMAGE_S noPixels = r.valid(3);
    noPixels.pu8Data = nullptr;
    const SV_CALI_IMAGE_S* records[] = {&code1, &noPixels, nullptr};
    for (const SV_CALI_IMAGE_S* rec : records) {
        cv::Mat out(3, 3, CV_8UC3);
        SV_Calibrator::InnerSV_ImageToColorMat(rec, out);
        EXPECT_TRUE(out.empty());
    }
}

TEST(ImageToGrayMat, ByCode) {
    Records r;
    // Stored bytes (255, 0, 0): the first byte is weighted as blue (0.114 * 255 = 29).
    SV_CALI_IMAGE_S bgr = r.make(3, 2, 2, 12, 0);
    for (std::size_t i = 0; i < 12; i += 3) r.last()[i] = 255;
    SV_CALI_IMAGE_S bgra = r.make(4, 2, 2, 16, 0);
    for (std::size_t i = 0; i < 16; i += 4) r.last()[i] = 255;
    SV_CALI_IMAGE_S uyvy = r.make(0, 2, 2, 8, 0);
    for (std::size_t i = 0; i < 8; i += 4) { r.last()[i + 1] = 77; r.last()[i + 3] = 77; }
    SV_CALI_IMAGE_S nv21 = r.make(2, 2, 3, 6, 9);  // every buffer row is copied
    SV_CALI_IMAGE_S other = r.make(5, 2, 2, 12);

    struct Case { const SV_CALI_IMAGE_S* rec; cv::Size size; int value; };
    const Case cases[] = {
        {&bgr, {2, 2}, 29}, {&bgra, {2, 2}, 29}, {&uyvy, {2, 2}, 77}, {&nv21, {2, 3}, 9}, {&other, {0, 0}, -1},
    };
    for (const Case& c : cases) {
        cv::Mat out;
        SV_Calibrator::InnerSV_ImageToGrayMat(c.rec, out);
        if (c.value < 0) {
            EXPECT_TRUE(out.empty());
            continue;
        }
        ASSERT_EQ(out.type(), CV_8UC1) << "code " << c.rec->s32Channel;
        EXPECT_EQ(out.size(), c.size) << "code " << c.rec->s32Channel;
        EXPECT_NEAR(out.at<u8>(0, 0), c.value, 1) << "code " << c.rec->s32Channel;
    }
}

TEST(CheckTagPoints, AnyCoordinateOfMinusOneMeansLost) {
    const s32 method = 3, version = 3;
    SV_Calibrator calibrator(&method, &version);
    EXPECT_TRUE(calibrator.InnerSV_CheckTagPoints());  // nothing stored, nothing lost

    norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T points;
    points.fill(100.0);
    calibrator.tagPointMap[0] = points;
    calibrator.tagPointMap[5] = points;
    EXPECT_TRUE(calibrator.InnerSV_CheckTagPoints());

    for (std::size_t i = 0; i < points.size(); ++i) {
        calibrator.tagPointMap[5] = points;
        calibrator.tagPointMap[5][i] = -1.0;
        EXPECT_FALSE(calibrator.InnerSV_CheckTagPoints()) << "coordinate " << i;
    }
    calibrator.tagPointMap[5] = points;
    calibrator.tagPointMap[5][3] = -1.5;  // a corner just outside the image is no lost corner
    EXPECT_TRUE(calibrator.InnerSV_CheckTagPoints());
}

TEST(Calibrator, StartsEmpty) {
    const s32 method = 1, version = 2;
    SV_Calibrator calibrator(&method, &version);
    EXPECT_EQ(calibrator.calimethod, 1);
    EXPECT_EQ(calibrator.s32CaliVersion, 2);
    EXPECT_EQ(calibrator.g_mCaliObjectPtr, nullptr);
    EXPECT_TRUE(calibrator.srcMat.empty() && calibrator.drawMat.empty() && calibrator.intrinsicMap.empty() &&
                calibrator.tagPointMap.empty() && calibrator.magnifierMat.empty());
}

}  // namespace
