// Page 3, the marker-corner editor: the double click that opens a camera, the mapping of a
// click on the shown picture to a source pixel, corner moves, the magnifier, the intrinsics
// nudges, and the recalibration after the operator has set lost corners by hand.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include <array>
#include <cmath>
#include <vector>

#include "apptest.h"
#include "mainwindow.h"
#include "svcalibrator.h"
#include "svmcalibratewithSixChnba.h"  // g_pstCalibrator: what reached the calibrator
#include "synthetic_rig.h"

namespace {

using Peer = MainWindowTestPeer;
using apptest::sendMouse;
using svtest::SyntheticRig;

const char* const kResultLabels[6] = {"label_sixcal_f",  "label_sixcal_fl", "label_sixcal_fr",
                                      "label_sixcal_b",  "label_sixcal_bl", "label_sixcal_br"};

class CornerEditorTest : public apptest::WindowTest {
protected:
    void TearDown() override {
        apptest::WindowTest::TearDown();
        SV_CalibrateDeinit();
    }
    void pressButton(const char* name) {
        QTest::mousePress(find<QPushButton>(name), Qt::LeftButton);
        QTest::mouseRelease(find<QPushButton>(name), Qt::LeftButton);
    }
    QLabel* cameraLabel() const { return find<QLabel>("label_Camera"); }
    // Where label_Camera draws its picture (centred), in the label's coordinates.
    QRect pictureRect() const {
        const QSize picture = cameraLabel()->pixmap(Qt::ReturnByValue).size();
        return QRect(QPoint(static_cast<int>((cameraLabel()->width() - picture.width()) * 0.5),
                            static_cast<int>((cameraLabel()->height() - picture.height()) * 0.5)),
                     picture);
    }
    // The label position whose picture pixel maps closest to the source pixel (x, y).
    QPoint labelPositionOf(double x, double y, const QSize& imageSize) const {
        const QRect picture = pictureRect();
        const auto along = [](double value, int shown, int full) {
            const int p = static_cast<int>(std::lround(value * shown / full));
            return std::min(std::max(p, 0), shown - 1);
        };
        return picture.topLeft() + QPoint(along(x, picture.width(), imageSize.width()),
                                          along(y, picture.height(), imageSize.height()));
    }
    // Opens a camera of page 5 in the editor with a double click on its result label.
    void openCamera(int camera) {
        QLabel* label = find<QLabel>(kResultLabels[camera]);
        apptest::doubleClick(label, QPoint(label->width() / 2, label->height() / 2));
    }

    apptest::ModalAnswerer operator_;
};

// Six plain images of 1280 x 720 in a calibrator (their markers are lost, the calibrator
// stays), the second one opened from page 5, drawn into a 900 x 700 label: the picture is
// 900 x 506 with 97 pixels above it, and a click maps to 1280 / 900 and 720 / 506 of its
// picture position, truncated.
TEST_F(CornerEditorTest, ClicksOnThePictureMapToSourcePixels) {
    std::vector<u8> pixels(1280 * 720 * 3, 128);
    CameraImageMap images;
    for (s32 camera = 0; camera < 6; ++camera) {
        SV_CALI_IMAGE_S image{};
        image.pu8Data = pixels.data();
        image.s32Channel = 3;
        image.s32Width = 1280;
        image.s32Height = 720;
        images[camera] = image;
    }
    const s32 method = 3;
    const s32 version = 3;
    ASSERT_EQ(SV_CalibrateInit(&images, &method, &version, 0, 0), CALI_ERR_TAGPOINT_LOST_E);

    // "Ok" of page 3 shows the camera results; a double click on the second opens camera 1
    // with the first corner chosen.
    find<QPushButton>("pBt_innerOk")->click();
    ASSERT_EQ(page(), 5);
    find<QComboBox>("comb_p")->setCurrentIndex(5);
    openCamera(1);
    ASSERT_EQ(page(), 3);
    EXPECT_EQ(Peer::editCamera(*window_), 1);
    EXPECT_EQ(find<QComboBox>("comb_p")->currentIndex(), 0);
    ASSERT_FALSE(cameraLabel()->pixmap(Qt::ReturnByValue).isNull());

    cameraLabel()->setFixedSize(900, 700);
    SV_CALI_IMAGE_S shown{};
    shown.s32Channel = 3;
    const s32 camera = 1;
    ASSERT_EQ(SV_CalibrateGetCameraImage(&camera, &shown), 0);
    Peer::showImageOnLabel(*window_, cameraLabel(), &shown);
    cameraLabel()->setFixedSize(900, 700);
    ASSERT_EQ(cameraLabel()->pixmap(Qt::ReturnByValue).size(), QSize(900, 506));

    struct Case {
        QPoint inLabel;
        int code;
        QPoint pixel;
    };
    // The window's side: screen positions over the label and the calibrator's image size
    // (the table of label positions is in labelpicture_test.cpp).
    const Case cases[] = {
        {{450, 350}, 0, {640, 360}},    // picture (450, 253)
        {{899, 602}, 0, {1278, 718}},   // its last pixel: (1280 * 899 / 900, 720 * 505 / 506)
        {{450, 96}, -1, {}},            // the empty band above it
    };
    for (const Case& c : cases) {
        QPoint pixel(-7, -7);
        EXPECT_EQ(Peer::labelToImagePoint(*window_, cameraLabel()->mapToGlobal(c.inLabel), &pixel),
                  c.code)
            << c.inLabel.x() << "," << c.inLabel.y();
        if (c.code == 0) {
            EXPECT_EQ(pixel, c.pixel) << c.inLabel.x() << "," << c.inLabel.y();
        }
    }

    // A left click moves the chosen corner there; a right click or a click off the picture
    // moves nothing.
    find<QComboBox>("comb_p")->setCurrentIndex(2);
    const auto corner = [] { return g_pstCalibrator->tagPointMap.at(1); };
    apptest::click(cameraLabel(), {450, 350});
    EXPECT_EQ(corner()[4], 640.0);
    EXPECT_EQ(corner()[5], 360.0);
    const auto before = corner();
    apptest::click(cameraLabel(), {100, 300}, Qt::RightButton);
    apptest::click(cameraLabel(), {100, 50});
    EXPECT_EQ(corner(), before);

    // Without a picture, or without the calibrator, nothing maps.
    QPoint pixel;
    SV_CalibrateDeinit();
    EXPECT_EQ(Peer::labelToImagePoint(*window_, cameraLabel()->mapToGlobal({450, 350}), &pixel), -1);
    cameraLabel()->clear();
    EXPECT_EQ(Peer::labelToImagePoint(*window_, cameraLabel()->mapToGlobal({450, 350}), &pixel), -1);
}

// A marker hidden from the front camera: the start fails with "Err:TagPoints Lost" and shows
// the camera results; the operator opens the front camera, looks through the magnifier,
// nudges the intrinsics (and back), clicks the four lost corners, returns and recalibrates.
TEST_F(CornerEditorTest, LostCornersSetByHandLetTheRecalibrationSucceed) {
    SyntheticRig rig;
    const s32 front = SV_ENUM_CAMERA_FRONT;
    const int slot = 1;
    rig.hideMarker(SyntheticRig::kSlotMarkers[front][slot], front);
    const QString dir = folder_.filePath("rig");
    ASSERT_EQ(rig.writeImages(dir.toStdString(), "rig", 95), 0);
    operator_.answerFolder(dir);
    find<QPushButton>("Btn_file")->click();
    ASSERT_EQ(page(), 2);

    find<QPushButton>("Btn_fok_2")->click();
    EXPECT_EQ(operator_.takeMessages(), QStringList{"Err:TagPoints Lost"});
    ASSERT_EQ(page(), 5);
    for (const char* label : kResultLabels) {
        EXPECT_FALSE(find<QLabel>(label)->pixmap(Qt::ReturnByValue).isNull()) << label;
    }
    ASSERT_NE(g_pstCalibrator, nullptr);
    for (int i = 8 * slot; i < 8 * slot + 8; ++i) {
        ASSERT_EQ(g_pstCalibrator->tagPointMap.at(front)[i], -1.0) << i;
    }
    // Recalibrating before the corners are set fails the same way and stays on page 5.
    pressButton("btn_process_sixchn");
    EXPECT_EQ(operator_.takeMessages(), QStringList{"Err:TagPoints Lost"});
    EXPECT_EQ(page(), 5);

    openCamera(front);
    ASSERT_EQ(page(), 3);
    ASSERT_EQ(Peer::editCamera(*window_), front);
    ASSERT_FALSE(cameraLabel()->pixmap(Qt::ReturnByValue).isNull());
    const QSize imageSize(SyntheticRig::kWidth, SyntheticRig::kHeight);
    const QRect picture = pictureRect();
    ASSERT_GT(picture.top(), 0) << "the picture leaves bands above and below";

    // The magnifier follows the pointer over the picture, beside it, and hides off it.
    const QPoint over = picture.center();
    sendMouse(cameraLabel(), QEvent::MouseMove, over);
    QLabel* magnifier = Peer::magnifierLabel(*window_);
    ASSERT_NE(magnifier, nullptr);
    EXPECT_EQ(magnifier->parentWidget(), window_.get());
    EXPECT_TRUE(magnifier->isVisible());
    const QPoint inWindow = window_->mapFromGlobal(cameraLabel()->mapToGlobal(over));
    EXPECT_EQ(magnifier->geometry(), QRect(inWindow + QPoint(10, 0), QSize(100, 100)));
    EXPECT_EQ(magnifier->pixmap(Qt::ReturnByValue).size(), QSize(100, 100));
    const QImage lens = magnifier->pixmap(Qt::ReturnByValue).toImage();
    sendMouse(cameraLabel(), QEvent::MouseMove, over + QPoint(40, 30));
    EXPECT_TRUE(magnifier->isVisible());
    EXPECT_NE(magnifier->pixmap(Qt::ReturnByValue).toImage(), lens);
    sendMouse(cameraLabel(), QEvent::MouseMove, QPoint(over.x(), picture.top() / 2));  // band
    EXPECT_FALSE(magnifier->isVisible());
    sendMouse(cameraLabel(), QEvent::MouseMove, over);
    ASSERT_TRUE(magnifier->isVisible());
    sendMouse(cameraLabel(), QEvent::MouseMove, picture.topLeft());  // too near the edge
    EXPECT_FALSE(magnifier->isVisible());
    sendMouse(cameraLabel(), QEvent::MouseMove, over);
    ASSERT_TRUE(magnifier->isVisible());
    // Onto the control panel, which does not track the mouse: Qt tells the label that the
    // pointer left it, and moves over the panel reach nobody.
    QWidget* panel = find<QGroupBox>("groupBox_inner");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(cameraLabel(), &leave);
    sendMouse(panel, QEvent::MouseMove, QPoint(panel->width() / 2, panel->height() - 20));
    EXPECT_FALSE(magnifier->isVisible());

    // Nudges: the step of "Scale" moves the centre (up is -y) or zooms the image circle by
    // the step (the focal length by 2 / pi of it); the steps below add up to nothing.
    struct Nudge {
        const char* button;
        const char* scale;
        double dFx, dCx, dCy;
    };
    const double kPi = 3.14159265358979323846;
    const Nudge nudges[] = {
        {"tbn_c_up", "10", 0, 0, -10},       {"tbn_c_down", "10", 0, 0, 10},
        {"tbn_c_left", "5", 0, -5, 0},       {"tbn_c_right", "5", 0, 5, 0},
        {"tbn_c_zoom_in", "1", 2 / kPi, 0, 0}, {"tbn_c_zoom_out", "1", -2 / kPi, 0, 0},
    };
    const SV_CAMERA_INTRINSIC_S start = g_pstCalibrator->intrinsicMap.at(front);
    for (const Nudge& nudge : nudges) {
        SCOPED_TRACE(nudge.button);
        find<QComboBox>("comb_center_m")->setCurrentText(nudge.scale);
        const SV_CAMERA_INTRINSIC_S before = g_pstCalibrator->intrinsicMap.at(front);
        const QImage drawn = cameraLabel()->pixmap(Qt::ReturnByValue).toImage();
        find<QToolButton>(nudge.button)->click();
        const SV_CAMERA_INTRINSIC_S after = g_pstCalibrator->intrinsicMap.at(front);
        EXPECT_NEAR(after.f64Fx - before.f64Fx, nudge.dFx, 1e-9);
        EXPECT_EQ(after.f64Fy, after.f64Fx);
        EXPECT_NEAR(after.f64Cx - before.f64Cx, nudge.dCx, 1e-9);
        EXPECT_NEAR(after.f64Cy - before.f64Cy, nudge.dCy, 1e-9);
        EXPECT_NE(cameraLabel()->pixmap(Qt::ReturnByValue).toImage(), drawn);  // redrawn
    }
    const SV_CAMERA_INTRINSIC_S end = g_pstCalibrator->intrinsicMap.at(front);
    EXPECT_NEAR(end.f64Fx, start.f64Fx, 1e-9);
    EXPECT_NEAR(end.f64Cx, start.f64Cx, 1e-9);
    EXPECT_NEAR(end.f64Cy, start.f64Cy, 1e-9);

    // The four lost corners, clicked where the marker truly is (as near as the shown picture
    // allows); right clicks and clicks in the band move nothing.
    const std::array<f64, 16> truth = rig.detectorCorners(front);
    const double pixelsPerPicturePixel = static_cast<double>(imageSize.width()) / picture.width();
    for (int k = 4 * slot; k < 4 * slot + 4; ++k) {
        SCOPED_TRACE(k);
        find<QComboBox>("comb_p")->setCurrentIndex(k);
        const QPoint at = labelPositionOf(truth[2 * k], truth[2 * k + 1], imageSize);
        const auto before = g_pstCalibrator->tagPointMap.at(front);
        apptest::click(cameraLabel(), at, Qt::RightButton);
        apptest::click(cameraLabel(), QPoint(at.x(), picture.top() / 2));
        ASSERT_EQ(g_pstCalibrator->tagPointMap.at(front), before);
        apptest::click(cameraLabel(), at);
        const f64 x = g_pstCalibrator->tagPointMap.at(front)[2 * k];
        const f64 y = g_pstCalibrator->tagPointMap.at(front)[2 * k + 1];
        EXPECT_NEAR(x, truth[2 * k], pixelsPerPicturePixel + 1.0);
        EXPECT_NEAR(y, truth[2 * k + 1], pixelsPerPicturePixel + 1.0);
        EXPECT_EQ(x, std::floor(x));  // whole source pixels
    }

    // "Ok" returns to the camera results (the magnifier goes with page 3); the recalibration
    // now succeeds and shows page 6.
    sendMouse(cameraLabel(), QEvent::MouseMove, over);
    ASSERT_TRUE(magnifier->isVisible());
    find<QPushButton>("pBt_innerOk")->click();
    ASSERT_EQ(page(), 5);
    EXPECT_FALSE(magnifier->isVisible());
    pressButton("btn_process_sixchn");
    EXPECT_TRUE(operator_.takeMessages().isEmpty());
    EXPECT_EQ(page(), 6);
    EXPECT_FALSE(find<QLabel>("label_result")->pixmap(Qt::ReturnByValue).isNull());
    ASSERT_NE(Peer::vehicleLabel(*window_), nullptr);
    EXPECT_TRUE(Peer::vehicleLabel(*window_)->isVisible());
}

}  // namespace
