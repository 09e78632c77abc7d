// The calibration flow of the main window on the synthetic rig's images, driven as an operator
// drives it: pick the folder, calibrate, fit the vehicle frame on the bird's-eye page, export,
// go back; and the starts that are refused or fail, with their texts.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "apptest.h"
#include "log_capture.h"
#include "mainwindow.h"
#include "mcalibrate.h"
#include "svcalibrator.h"
#include "svmcalibratewithSixChnba.h"  // g_pstCalibrator: what reached the calibrator
#include "svmparam.h"
#include "synthetic_rig.h"

namespace {

using Peer = MainWindowTestPeer;
using svtest::LogCapture;
using svtest::SyntheticRig;

// The calibrated vehicle frame of the current calibration.
const norvale::sv_avm::svmnewcalibrate::mCalibrate& core() {
    return *g_pstCalibrator->g_mCaliObjectPtr;
}

// The bird's-eye image the calibrator composes now (a copy) and its vehicle rectangle.
cv::Mat birdView(SV_RECT_S* rect) {
    SV_CALI_IMAGE_S image{};
    if (SV_CalibrateGetResultView(&image, rect) != 0) return cv::Mat();
    return cv::Mat(image.s32Height, image.s32Width, CV_8UC3, image.pu8Data).clone();
}

// Translation (in pixels) that takes a patch of before to where it lies in after.
cv::Point contentMove(const cv::Mat& before, const cv::Mat& after, const cv::Rect& patch) {
    cv::Mat grayBefore, grayAfter, score;
    cv::cvtColor(before, grayBefore, cv::COLOR_RGB2GRAY);
    cv::cvtColor(after, grayAfter, cv::COLOR_RGB2GRAY);
    cv::matchTemplate(grayAfter, grayBefore(patch), score, cv::TM_CCOEFF_NORMED);
    cv::Point best;
    cv::minMaxLoc(score, nullptr, nullptr, nullptr, &best);
    return best - patch.tl();
}

class CalibrationFlowTest : public apptest::WindowTest {
protected:
    // Writes the rig's six images into a folder of the test and picks it (page 2).
    QString pickRig(const SyntheticRig& rig, const char* name) {
        const QString dir = folder_.filePath(name);
        EXPECT_EQ(rig.writeImages(dir.toStdString(), "rig", 95), 0);
        operator_.answerFolder(dir);
        find<QPushButton>("Btn_file")->click();
        EXPECT_EQ(page(), 2);
        return dir;
    }
    void clickButton(const char* name) { find<QAbstractButton>(name)->click(); }
    // Buttons whose slots run on pressed().
    void pressButton(const char* name) {
        QTest::mousePress(find<QPushButton>(name), Qt::LeftButton);
        QTest::mouseRelease(find<QPushButton>(name), Qt::LeftButton);
    }
    QLabel* overlay() const { return Peer::vehicleLabel(*window_); }
    bool shows(const char* label) const {
        return !find<QLabel>(label)->pixmap(Qt::ReturnByValue).isNull();
    }
    // Entries of a folder, sorted.
    static QStringList entries(const QString& dir) {
        return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }

    apptest::ModalAnswerer operator_;
};

const char* const kResultLabels[6] = {"label_sixcal_f",  "label_sixcal_fl", "label_sixcal_fr",
                                      "label_sixcal_b",  "label_sixcal_bl", "label_sixcal_br"};

TEST_F(CalibrationFlowTest, CalibratesFitsTheVehicleFrameExportsAndGoesBack) {
    const SyntheticRig rig;
    pickRig(rig, "rig");

    // Calibrate: six files logged, the vehicle sizes (0 and 0) passed on; page 6 with the
    // bird's-eye picture and the vehicle overlay, no message.
    {
        LogCapture log;
        clickButton("Btn_fok_2");
        EXPECT_EQ(log.StartingWith("fileName name=").size(), 6u);
        EXPECT_EQ(log.StartingWith("fileName Size="), std::vector<std::string>{"fileName Size=6"});
        EXPECT_EQ(log.StartingWith("length:"), std::vector<std::string>{"length:0 width:0"});
    }
    EXPECT_TRUE(operator_.takeMessages().isEmpty());
    ASSERT_EQ(page(), 6);
    ASSERT_NE(g_pstCalibrator, nullptr);
    ASSERT_TRUE(shows("label_result"));
    ASSERT_NE(overlay(), nullptr);
    EXPECT_TRUE(overlay()->isVisible());
    EXPECT_FALSE(overlay()->pixmap(Qt::ReturnByValue).isNull());

    // The overlay lies over the vehicle rectangle of the centred picture.
    SV_RECT_S rect{};
    const cv::Mat start = birdView(&rect);
    ASSERT_EQ(start.cols, 960);
    ASSERT_EQ(start.rows, 1080);
    const QLabel* result = find<QLabel>("label_result");
    const QSize picture = result->pixmap(Qt::ReturnByValue).size();
    const QPoint pictureTopLeft =
        result->geometry().topLeft() +
        QPoint((result->width() - picture.width()) / 2, (result->height() - picture.height()) / 2);
    const double kx = picture.width() / 960.0;
    const double ky = picture.height() / 1080.0;
    EXPECT_NEAR(overlay()->x(), pictureTopLeft.x() + rect.s32X * kx, 1.0);
    EXPECT_NEAR(overlay()->y(), pictureTopLeft.y() + rect.s32Y * ky, 1.0);
    EXPECT_NEAR(overlay()->width(), rect.s32Width * kx, 1.0);
    EXPECT_NEAR(overlay()->height(), rect.s32Height * ky, 1.0);

    // Export before "OK": the message asks for it, no folder is asked for, nothing written.
    const QString exportRoot = folder_.filePath("export");
    ASSERT_TRUE(QDir().mkpath(exportRoot));
    clickButton("pbtn_export");
    const QString askForOk =
        "Before exporting the results, please click the 'OK' button to update the latest "
        "calibration parameters\n";
    EXPECT_EQ(operator_.takeMessages(), QStringList{askForOk});
    EXPECT_EQ(operator_.foldersAsked(), 1);  // the rig folder only
    EXPECT_TRUE(entries(exportRoot).isEmpty());

    // Shift up by 10: the overlay moves 10 up; after "OK" the ground of the bird's-eye image
    // has moved 10 pixels down under the recentred frame.
    find<QComboBox>("comb_vehicleScaleSize")->setCurrentText("10");
    const QRect beforeShift = overlay()->geometry();
    clickButton("tbtn_adjust_up");
    EXPECT_EQ(overlay()->geometry(), beforeShift.translated(0, -10));
    clickButton("pbtn_vehicleUpdate");
    EXPECT_TRUE(Peer::exportAllowed(*window_));
    SV_RECT_S rectShifted{};
    const cv::Mat shifted = birdView(&rectShifted);
    EXPECT_EQ(rectShifted.s32Y, rect.s32Y);
    // The front markers' band, above the vehicle.
    EXPECT_EQ(contentMove(start, shifted, cv::Rect(100, 0, 760, 110)), cv::Point(0, 10));
    EXPECT_EQ(overlay()->geometry(), beforeShift);  // rebuilt over the rectangle

    // Size steps of 10 on a frame of 100 x 300 at (430, 390): the overlay grows or
    // shrinks by 10 on each side and the calibrator's half-lengths (half-widths) by 10 pixels.
    const auto placeOverlay = [this](const QRect& g) {
        overlay()->setGeometry(g);
        overlay()->setFixedSize(g.size());
    };
    placeOverlay(QRect(430, 390, 100, 300));
    const double perPixY = core().f32WorldPerPixY;
    const double perPixX = core().f32WorldPerPixX;
    ASSERT_GT(perPixY, 0.0);
    ASSERT_GT(perPixX, 0.0);
    double extent[4];
    std::copy(core().f64VehicleExtent, core().f64VehicleExtent + 4, extent);
    clickButton("pbtn_l_dec");
    EXPECT_EQ(overlay()->geometry(), QRect(430, 400, 100, 280));
    EXPECT_FALSE(Peer::exportAllowed(*window_));
    EXPECT_NEAR(core().f64VehicleExtent[1], extent[1] - 10 * perPixY, 1e-6);
    EXPECT_NEAR(core().f64VehicleExtent[3], extent[3] - 10 * perPixY, 1e-6);
    EXPECT_EQ(core().f64VehicleExtent[0], extent[0]);
    clickButton("pbtn_w_add");
    EXPECT_EQ(overlay()->geometry(), QRect(420, 400, 120, 280));
    EXPECT_NEAR(core().f64VehicleExtent[0], extent[0] + 10 * perPixX, 1e-6);
    EXPECT_NEAR(core().f64VehicleExtent[2], extent[2] + 10 * perPixX, 1e-6);
    EXPECT_NEAR(core().f64VehicleExtent[1], extent[1] - 10 * perPixY, 1e-6);
    clickButton("pbtn_l_add");
    clickButton("pbtn_w_dec");
    EXPECT_EQ(overlay()->geometry(), QRect(430, 390, 100, 300));
    EXPECT_NEAR(core().f64VehicleExtent[0], extent[0], 1e-6);
    EXPECT_NEAR(core().f64VehicleExtent[1], extent[1], 1e-6);
    EXPECT_EQ(overlay()->pixmap(Qt::ReturnByValue).size(), QSize(100, 300));

    // A decrease that would empty the frame calls nothing and leaves the permission.
    clickButton("pbtn_vehicleUpdate");
    placeOverlay(QRect(430, 390, 18, 300));
    std::copy(core().f64VehicleExtent, core().f64VehicleExtent + 4, extent);
    clickButton("pbtn_w_dec");
    EXPECT_EQ(overlay()->geometry(), QRect(430, 390, 18, 300));
    EXPECT_EQ(core().f64VehicleExtent[0], extent[0]);
    EXPECT_TRUE(Peer::exportAllowed(*window_));

    // A step after "OK" withdraws the permission again.
    clickButton("pbtn_l_add");
    clickButton("pbtn_export");
    EXPECT_EQ(operator_.takeMessages(), QStringList{askForOk});
    EXPECT_TRUE(entries(exportRoot).isEmpty());

    // "OK", then "Export" into the folder: import<T> with caliresult<T>.xml and the six
    // images; the parameter file holds the calibrator's cameras.
    clickButton("pbtn_vehicleUpdate");
    operator_.answerFolder(exportRoot);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    testing::internal::CaptureStdout();
    clickButton("pbtn_export");
    const std::string printed = testing::internal::GetCapturedStdout();
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    EXPECT_EQ(operator_.takeMessages(), QStringList{"Saved Successfully."});
    const QStringList made = entries(exportRoot);
    ASSERT_EQ(made.size(), 1);
    ASSERT_TRUE(QRegularExpression("^import\\d{14}$").match(made.front()).hasMatch())
        << made.front().toStdString();
    const QString stamp = made.front().mid(6);
    const QDateTime when = QLocale::c().toDateTime(stamp, "yyyyMMddhhmmss");
    EXPECT_TRUE(when >= before && when <= after) << stamp.toStdString();
    const QString exportDir = exportRoot + "/" + made.front();
    const QString paramFile = exportDir + "/caliresult" + stamp + ".xml";
    EXPECT_EQ(entries(exportDir),
              (QStringList{"_b.jpg", "_f.jpg", "_l.jpg", "_l2.jpg", "_r.jpg", "_r2.jpg",
                           "caliresult" + stamp + ".xml"}));
    EXPECT_NE(printed.find("xmlfilename=" + paramFile.toStdString() + "\n"), std::string::npos)
        << printed;

    std::vector<SV_CAMERA_PARAM_S> cameras;
    ASSERT_EQ(SV_CalibrateGetCameraParams(&cameras), 0);
    ASSERT_EQ(cameras.size(), 6u);
    {
        InnerSV_SvmParamClass set;
        const bool patterns = false;
        ASSERT_EQ(set.InnerSV_s32ReadFromXml(paramFile.toLocal8Bit().constData(), &patterns), 0);
        for (s32 camera = 0; camera < 6; ++camera) {
            const SV_CAMERA_PARAM_S stored = set.InnerSV_GetCameraParam(camera);
            EXPECT_EQ(stored.s32ImageSize[0], 1920) << camera;
            EXPECT_EQ(stored.s32ImageSize[1], 1080) << camera;
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(stored.f64Rotate[i], cameras[camera].f64Rotate[i], 1e-9) << camera;
                EXPECT_NEAR(stored.f64Translate[i], cameras[camera].f64Translate[i], 1e-9)
                    << camera;
            }
            EXPECT_NEAR(stored.f64K[0], cameras[camera].f64K[0], 1e-9) << camera;
        }
    }

    // A rotation keeps the permission (and turns the picture); the export goes ahead.
    find<QComboBox>("comb_vehicleScaleSize")->setCurrentText("15");
    const QImage unturned = result->pixmap(Qt::ReturnByValue).toImage();
    QLabel* const overlayBefore = overlay();
    clickButton("pbtn_leftRotate");
    EXPECT_NE(result->pixmap(Qt::ReturnByValue).toImage(), unturned);
    EXPECT_NE(overlay(), overlayBefore);  // rebuilt from the turned frame
    EXPECT_TRUE(Peer::exportAllowed(*window_));
    // A rotate click while a rotation is under way is dropped.
    const QImage turned = result->pixmap(Qt::ReturnByValue).toImage();
    Peer::rotateMutex(*window_).lock();
    clickButton("pbtn_rightRotate");
    Peer::rotateMutex(*window_).unlock();
    EXPECT_EQ(result->pixmap(Qt::ReturnByValue).toImage(), turned);
    clickButton("pbtn_rightRotate");
    EXPECT_NE(result->pixmap(Qt::ReturnByValue).toImage(), turned);

    const QString secondRoot = folder_.filePath("export2/");  // a trailing "/" adds no second
    ASSERT_TRUE(QDir().mkpath(secondRoot));
    operator_.answerFolder(secondRoot);
    clickButton("pbtn_export");
    EXPECT_EQ(operator_.takeMessages(), QStringList{"Saved Successfully."});
    ASSERT_EQ(entries(secondRoot).size(), 1);

    // A cancelled folder dialog: no message, nothing written.
    operator_.answerFolder(QString());
    clickButton("pbtn_export");
    EXPECT_TRUE(operator_.takeMessages().isEmpty());
    EXPECT_EQ(entries(secondRoot).size(), 1);

    // A save that fails (the parameter file's name is taken by a folder, for every time
    // stamp of the next seconds) is reported as a failure, never as a success.
    const QString blockedRoot = folder_.filePath("blocked");
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = 0; s < 20; ++s) {
        const QString t = QLocale::c().toString(now.addSecs(s), "yyyyMMddhhmmss");
        ASSERT_TRUE(QDir().mkpath(blockedRoot + "/import" + t + "/caliresult" + t + ".xml"));
    }
    operator_.answerFolder(blockedRoot);
    clickButton("pbtn_export");
    EXPECT_EQ(operator_.takeMessages(), QStringList{"Save Result Failed\n"});

    // "Back" on page 6: the camera results, without recalibrating.
    const double extentNow = core().f64VehicleExtent[1];
    clickButton("pbtn_adjust_cancel");
    EXPECT_EQ(page(), 5);
    for (const char* label : kResultLabels) EXPECT_TRUE(shows(label)) << label;
    ASSERT_NE(g_pstCalibrator, nullptr);
    EXPECT_EQ(core().f64VehicleExtent[1], extentNow);

    // "Back" on page 5 releases the calibrator and allows a new start from page 0.
    EXPECT_FALSE(find<QPushButton>("Btn_Calibrate")->isEnabled());
    pressButton("btn_sixcal_exit");
    EXPECT_EQ(page(), 0);
    EXPECT_EQ(g_pstCalibrator, nullptr);
    EXPECT_TRUE(find<QPushButton>("Btn_Calibrate")->isEnabled());
    EXPECT_TRUE(operator_.takeMessages().isEmpty());
}

// The export folder is named by the current time (the names themselves are in
// exportfolder_test.cpp) inside the picked folder, which is made with its parents; the export
// folder itself is left to the export, which puts it in place whole. A picked folder that
// cannot be made empties the string.
TEST_F(CalibrationFlowTest, ImportFolderNames) {
    struct Case {
        QString folder;
        QString prefix;  // of the result; empty: the call fails
    };
    QFile file(folder_.filePath("a-file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const Case cases[] = {
        {folder_.path(), folder_.path() + "/import"},
        {folder_.filePath("new/deeper"), folder_.filePath("new/deeper") + "/import"},
        {folder_.filePath("a-file/below"), QString()},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        QString folder = c.folder;
        const int code = Peer::makeImportDir(*window_, folder);
        if (c.prefix.isEmpty()) {
            EXPECT_EQ(code, -1) << c.folder.toStdString();
            EXPECT_TRUE(folder.isEmpty()) << c.folder.toStdString();
            continue;
        }
        EXPECT_EQ(code, 0) << c.folder.toStdString();
        EXPECT_TRUE(folder.startsWith(c.prefix)) << folder.toStdString();
        EXPECT_TRUE(QRegularExpression("^\\d{14}$").match(folder.mid(c.prefix.size())).hasMatch())
            << folder.toStdString();
        EXPECT_TRUE(QDir(c.folder).exists()) << c.folder.toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
    }
}

// Error texts of the calibration codes; any other code names itself.
TEST_F(CalibrationFlowTest, ErrorTexts) {
    struct Case {
        int code;
        QString text;
    };
    const Case cases[] = {
        {-5, "Err:Camera Image Lost"},
        {-4, "Err:TagPoints Lost"},
        {-3, "Err:Malloc Failed "},
        {-2, "Err:Optimize Failed"},
        {-1, "Err:Calibration Failed (code -1)"},
        {-6, "Err:Calibration Failed (code -6)"},
        {3, "Err:Calibration Failed (code 3)"},
    };
    for (const Case& c : cases) {
        Peer::showErrorMessage(*window_, c.code);
        EXPECT_EQ(operator_.takeMessages(), QStringList{c.text}) << c.code;
    }
    // A recalibration without a calibrator says so and stays on its page.
    find<QStackedWidget>("stackedWidget")->setCurrentIndex(5);
    pressButton("btn_process_sixchn");
    EXPECT_EQ(operator_.takeMessages(), QStringList{"Err:Calibration Failed (code -1)"});
    EXPECT_EQ(page(), 5);
}

// Four files are refused without a word; five are tried, and the failure shows its text and
// the camera results; a selection that names no file of the scanned folder is left out.
TEST_F(CalibrationFlowTest, StartsThatAreRefusedOrFail) {
    const QString four = folder_.filePath("four");
    ASSERT_TRUE(QDir().mkpath(four));
    for (const char* name : {"a_l.jpg", "a_r.jpg", "a_f.jpg", "a_b.jpg"}) {
        apptest::writeJpeg(four + "/" + name, Qt::gray, 320, 240);
    }
    operator_.answerFolder(four);
    clickButton("Btn_file");
    ASSERT_EQ(page(), 2);
    clickButton("Btn_fok_2");
    EXPECT_TRUE(operator_.takeMessages().isEmpty());
    EXPECT_EQ(page(), 2);
    EXPECT_EQ(g_pstCalibrator, nullptr);

    // Five: the calibration needs all six cameras (or loses the markers first).
    apptest::writeJpeg(four + "/a_l2.jpg", Qt::gray, 320, 240);
    const QString five = folder_.filePath("five");
    ASSERT_TRUE(QDir(four).rename(four, five));
    operator_.answerFolder(five);
    clickButton("Btn_file");
    ASSERT_EQ(page(), 2);
    clickButton("Btn_fok_2");
    const QStringList messages = operator_.takeMessages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.front() == "Err:Camera Image Lost" ||
                messages.front() == "Err:TagPoints Lost")
        << messages.front().toStdString();
    EXPECT_EQ(page(), 5);
    ASSERT_NE(g_pstCalibrator, nullptr);  // kept for the camera results
    int shown = 0;
    for (const char* label : kResultLabels) shown += shows(label) ? 1 : 0;
    EXPECT_EQ(shown, 5);
    pressButton("btn_sixcal_exit");
    ASSERT_EQ(g_pstCalibrator, nullptr);

    // The same combo boxes over a folder of two cameras (not shown when scanned, shown when
    // picked again): their selections name no listed file, so nothing is started.
    const QString two = folder_.filePath("two");
    ASSERT_TRUE(QDir().mkpath(two));
    apptest::writeJpeg(two + "/z_f.jpg", Qt::gray);
    apptest::writeJpeg(two + "/z_b.jpg", Qt::gray);
    operator_.answerFolder(two);
    clickButton("Btn_file");
    ASSERT_EQ(page(), 0);
    operator_.answerFolder(two);
    clickButton("Btn_file");
    ASSERT_EQ(page(), 2);
    {
        LogCapture log;
        clickButton("Btn_fok_2");
        EXPECT_TRUE(log.StartingWith("fileName name=").empty());
        EXPECT_EQ(log.StartingWith("fileName Size="), std::vector<std::string>{"fileName Size=0"});
    }
    EXPECT_TRUE(operator_.takeMessages().isEmpty());
    EXPECT_EQ(g_pstCalibrator, nullptr);
}

// A camera whose image the next folder lacks shows no picture of the folder before: its
// preview on page 2 is empty, and after the start fails with "Err:Camera Image Lost" so is
// its camera view on page 5, while the other cameras show the new folder's images. A file
// that does not decode leaves its preview empty too.
TEST_F(CalibrationFlowTest, ACameraWithoutAnImageShowsNoPictureOfAnEarlierFolder) {
    const int missing = SV_ENUM_CAMERA_EXTEND2;
    const char* const preview = "label_br";
    const char* const view = kResultLabels[missing];

    // Six plain images, camera 5's red: previewed, and shown as its view after the start
    // (which loses the markers).
    const QString plain = folder_.filePath("plain");
    ASSERT_TRUE(QDir().mkpath(plain));
    for (int camera = 0; camera < SV_CAMERA_COUNT; ++camera) {
        apptest::writeJpeg(plain + "/p" + svtest::RigImageSuffix(camera),
                           camera == missing ? Qt::red : Qt::gray, 320, 240);
    }
    operator_.answerFolder(plain);
    clickButton("Btn_file");
    ASSERT_EQ(page(), 2);
    ASSERT_TRUE(apptest::near(apptest::shownColor(find<QLabel>(preview)), Qt::red));
    clickButton("Btn_fok_2");
    EXPECT_EQ(operator_.takeMessages(), QStringList{"Err:TagPoints Lost"});
    ASSERT_EQ(page(), 5);
    ASSERT_TRUE(shows(view));
    pressButton("btn_sixcal_exit");
    ASSERT_EQ(page(), 0);

    // The rig without camera 5's image.
    SyntheticRig rig;
    rig.removeCamera(missing);
    pickRig(rig, "rig");
    EXPECT_EQ(find<QComboBox>("comb_br")->count(), 0);
    EXPECT_FALSE(shows(preview));
    for (const char* label : {"label_fl", "label_fr", "label_f_2", "label_b_2", "label_bl"}) {
        EXPECT_TRUE(shows(label)) << label;
    }
    clickButton("Btn_fok_2");
    EXPECT_EQ(operator_.takeMessages(), QStringList{"Err:Camera Image Lost"});
    ASSERT_EQ(page(), 5);
    for (int camera = 0; camera < SV_CAMERA_COUNT; ++camera) {
        EXPECT_EQ(shows(kResultLabels[camera]), camera != missing) << kResultLabels[camera];
    }
    pressButton("btn_sixcal_exit");
    EXPECT_EQ(g_pstCalibrator, nullptr);

    // Back to the plain folder (camera 5 red), then the rig whose camera 5 file does not
    // decode: listed, but its preview is empty.
    operator_.answerFolder(plain);
    clickButton("Btn_file");
    ASSERT_TRUE(apptest::near(apptest::shownColor(find<QLabel>(preview)), Qt::red));
    SyntheticRig unreadable;
    const QString dir = folder_.filePath("unreadable");
    ASSERT_EQ(unreadable.writeImages(dir.toStdString(), "rig", 95), 0);
    {
        QFile file(dir + "/rig" + svtest::RigImageSuffix(missing));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("not an image");
    }
    operator_.answerFolder(dir);
    clickButton("Btn_file");
    EXPECT_EQ(find<QComboBox>("comb_br")->count(), 1);
    EXPECT_FALSE(shows(preview));
}

// The six-camera page's size fields reach the start as page 1's do: a size typed in
// centimetres, then in inches after the unit switch, and empty fields passing 0 and 0. (Six
// plain images: every start fails after the sizes are passed on.)
TEST_F(CalibrationFlowTest, SizeFieldsOfEitherPageReachTheStart) {
    const QString dir = folder_.filePath("plain");
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const char* name : {"p_l.jpg", "p_r.jpg", "p_f.jpg", "p_b.jpg", "p_l2.jpg", "p_r2.jpg"}) {
        apptest::writeJpeg(dir + "/" + name, Qt::gray, 320, 240);
    }
    operator_.answerFolder(dir);
    clickButton("Btn_file");
    ASSERT_EQ(page(), 2);
    // What a start from page 2 logs right before it calls SV_CalibrateStart with the sizes.
    const auto start = [this] {
        find<QStackedWidget>("stackedWidget")->setCurrentIndex(2);
        LogCapture log;
        clickButton("Btn_fok_2");
        EXPECT_EQ(operator_.takeMessages().size(), 1);
        return log.StartingWith("length:");
    };
    using Lines = std::vector<std::string>;
    for (const apptest::SizeFields& p : apptest::kSizeFieldsOfPages) {
        SCOPED_TRACE(p.unit);
        QLineEdit* length = find<QLineEdit>(p.length);
        QLineEdit* width = find<QLineEdit>(p.width);
        QComboBox* unit = find<QComboBox>(p.unit);
        length->setText("1200");
        width->setText("250");
        unit->setCurrentIndex(1);  // inches: "472.44" and "98.43", read back as 1200 and 250
        width->setText("100");
        EXPECT_EQ(start(), Lines{"length:1200 width:254"});
        length->clear();
        width->clear();
        EXPECT_EQ(start(), Lines{"length:0 width:0"});
        unit->setCurrentIndex(0);
    }
    pressButton("btn_sixcal_exit");
    EXPECT_EQ(g_pstCalibrator, nullptr);
}

}  // namespace
