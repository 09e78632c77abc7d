// Page 6 without a calibration: where the vehicle overlay lands over the bird's-eye picture,
// the slots while no overlay exists, the 3D view container and its arrows, and the vehicle
// size fields of pages 1 and 2 with their unit switches.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QOpenGLWidget>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <vector>

#include "apptest.h"
#include "mainwindow.h"
#include "svdisplay3d.h"
#include "svdisplay3dwidget.h"

namespace {

using Peer = MainWindowTestPeer;

class VehicleFrameTest : public apptest::WindowTest {
protected:
    // Page 6 with a plain 960 x 1080 bird's-eye picture in label_result, drawn the way the
    // result view is drawn.
    void showBirdView() {
        find<QStackedWidget>("stackedWidget")->setCurrentIndex(6);
        QApplication::processEvents();
        m_pixels.assign(960 * 1080 * 3, 90);
        SV_CALI_IMAGE_S image{};
        image.pu8Data = m_pixels.data();
        image.s32Channel = 3;
        image.s32Width = 960;
        image.s32Height = 1080;
        Peer::showImageOnLabel(*window_, find<QLabel>("label_result"), &image);
    }
    QLabel* overlay() const { return Peer::vehicleLabel(*window_); }
    void clickButton(const char* name) { find<QAbstractButton>(name)->click(); }

    std::vector<u8> m_pixels;
};

// The overlay covers the vehicle rectangle's share of the centred picture (the exact
// arithmetic is in vehicleoverlay_test.cpp), carries the selected vehicle picture at its own
// size and lies on page 6.
TEST_F(VehicleFrameTest, OverlayCoversTheVehicleRectangleOfThePicture) {
    showBirdView();
    const QLabel* result = find<QLabel>("label_result");
    const QSize picture = result->pixmap(Qt::ReturnByValue).size();
    ASSERT_FALSE(picture.isEmpty());
    const QPoint pictureTopLeft =
        result->geometry().topLeft() +
        QPoint((result->width() - picture.width()) / 2, (result->height() - picture.height()) / 2);

    struct Case {
        SV_RECT_S rect;
    };
    for (const Case& c : {Case{{380, 390, 200, 300}}, Case{{900, 1000, 60, 80}}}) {
        SCOPED_TRACE(testing::Message() << c.rect.s32X << "," << c.rect.s32Y << " "
                                        << c.rect.s32Width << "x" << c.rect.s32Height);
        Peer::updateVehicleOverlay(*window_, c.rect, 960, 1080);
        ASSERT_NE(overlay(), nullptr);
        EXPECT_EQ(overlay()->parentWidget(), find<QWidget>("adjust"));
        EXPECT_TRUE(overlay()->isVisible());
        const QRect g = overlay()->geometry();
        const double kx = picture.width() / 960.0;
        const double ky = picture.height() / 1080.0;
        EXPECT_NEAR(g.x(), pictureTopLeft.x() + c.rect.s32X * kx, 1.0);
        EXPECT_NEAR(g.y(), pictureTopLeft.y() + c.rect.s32Y * ky, 1.0);
        EXPECT_NEAR(g.width(), c.rect.s32Width * kx, 1.0);
        EXPECT_NEAR(g.height(), c.rect.s32Height * ky, 1.0);
        EXPECT_EQ(overlay()->pixmap(Qt::ReturnByValue).size(), g.size());
    }

    // Another vehicle picture: the bus is narrow and tall, the car wide and short; both are
    // stretched to the frame, so the picture differs but not its size.
    const QImage bus = overlay()->pixmap(Qt::ReturnByValue).toImage();
    find<QComboBox>("comb_vehicle")->setCurrentIndex(2);  // no calibrator: nothing redrawn
    Peer::updateVehicleOverlay(*window_, {455, 12, 50, 1000}, 960, 1080);
    EXPECT_NE(overlay()->pixmap(Qt::ReturnByValue).toImage(), bus);
}

// Without an overlay (no result shown yet) the size, shift and OK slots touch nothing that
// does not exist; the export asks for "OK" first.
TEST_F(VehicleFrameTest, SlotsWithoutAnOverlayDoNothing) {
    find<QStackedWidget>("stackedWidget")->setCurrentIndex(6);
    ASSERT_EQ(overlay(), nullptr);
    for (const char* name : {"pbtn_l_dec", "pbtn_l_add", "pbtn_w_dec", "pbtn_w_add",
                             "tbtn_adjust_up", "tbtn_adjust_left", "tbtn_adjust_right",
                             "tbtn_adjust_down", "pbtn_leftRotate", "pbtn_rightRotate"}) {
        clickButton(name);
        EXPECT_EQ(overlay(), nullptr) << name;
        EXPECT_FALSE(Peer::exportAllowed(*window_)) << name;
    }
    clickButton("pbtn_vehicleUpdate");  // no result: nothing drawn, the permission is given
    EXPECT_EQ(overlay(), nullptr);
    EXPECT_TRUE(Peer::exportAllowed(*window_));
    EXPECT_EQ(find<QPushButton>("pbtn_vehicleUpdate")->text(), "OK");
    EXPECT_EQ(page(), 6);
}

// The arrows shift the frame while the overlay shows (the 3D container hidden) and turn the
// 3D view while the container shows instead; the 3D widget is made once, follows the
// container's size and goes when the calibration ends.
TEST_F(VehicleFrameTest, ArrowsShiftTheFrameOrTurnTheHostedThreeDView) {
    showBirdView();
    QOpenGLWidget* container = find<QOpenGLWidget>("openGLWidget3D");
    ASSERT_TRUE(container->isHidden());
    find<QComboBox>("comb_vehicleScaleSize")->setCurrentText("5");

    SV_Display3D_Widget* const view = Peer::createDisplay3D(*window_);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(Peer::createDisplay3D(*window_), view);  // made once
    EXPECT_EQ(view->parentWidget(), container);
    EXPECT_EQ(view->size(), container->size());
    EXPECT_EQ(view->focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(g_pDisplay3DWidget, view);

    // The container follows the layout only while shown; its resize reaches the view.
    container->resize(321, 123);
    QMetaObject::invokeMethod(window_.get(), "on_openGLWidget3D_resized");
    EXPECT_EQ(view->size(), QSize(321, 123));

    // Container hidden: the overlay shows and every arrow shifts it by the step; the 3D view
    // keeps its view.
    Peer::updateVehicleOverlay(*window_, {380, 390, 200, 300}, 960, 1080);
    ASSERT_TRUE(overlay()->isVisible());
    struct Arrow {
        const char* name;
        QPoint move;  // of the overlay, screen pixels
        s32 view;     // the 3D view it selects
    };
    const Arrow arrows[] = {{"tbtn_adjust_up", {0, -5}, 2},
                            {"tbtn_adjust_left", {-5, 0}, 0},
                            {"tbtn_adjust_right", {5, 0}, 1},
                            {"tbtn_adjust_down", {0, 5}, 3}};
    for (const Arrow& arrow : arrows) {
        clickButton("pbtn_vehicleUpdate");  // permission given (no result to redraw)
        const QRect before = overlay()->geometry();
        clickButton(arrow.name);
        EXPECT_EQ(overlay()->geometry(), before.translated(arrow.move)) << arrow.name;
        EXPECT_FALSE(Peer::exportAllowed(*window_)) << arrow.name;
        EXPECT_EQ(view->getCurrentView(), 0) << arrow.name;
    }

    // Container shown: a rebuilt overlay is hidden and the arrows turn the 3D view only.
    container->show();
    Peer::updateVehicleOverlay(*window_, {380, 390, 200, 300}, 960, 1080);
    ASSERT_TRUE(overlay()->isHidden());
    const QRect parked = overlay()->geometry();
    clickButton("pbtn_vehicleUpdate");  // "OK" shows the overlay: hide it again for this case
    overlay()->hide();
    for (const Arrow& arrow : arrows) {
        clickButton(arrow.name);
        EXPECT_EQ(view->getCurrentView(), arrow.view) << arrow.name;
        EXPECT_EQ(overlay()->geometry(), parked) << arrow.name;
        EXPECT_TRUE(Peer::exportAllowed(*window_)) << arrow.name;
    }
    clickButton("pbtn_l_add");  // the size steps act only on a shown overlay
    EXPECT_EQ(overlay()->geometry(), parked);
    EXPECT_TRUE(Peer::exportAllowed(*window_));

    // Ending the calibration deletes the 3D view and clears what pointed at it; the flat
    // functions then refuse, and the arrows reach no widget.
    QPointer<SV_Display3D_Widget> watched(view);
    find<QStackedWidget>("stackedWidget")->setCurrentIndex(5);
    QTest::mousePress(find<QPushButton>("btn_sixcal_exit"), Qt::LeftButton);
    QTest::mouseRelease(find<QPushButton>("btn_sixcal_exit"), Qt::LeftButton);
    EXPECT_TRUE(watched.isNull());
    EXPECT_EQ(Peer::display3D(*window_), nullptr);
    EXPECT_EQ(g_pDisplay3DWidget, nullptr);
    EXPECT_EQ(SV_Display3D_SetView(2), -1);
    EXPECT_EQ(page(), 0);
    EXPECT_TRUE(find<QPushButton>("Btn_Calibrate")->isEnabled());

    // Container still shown, no widget: an arrow asks the missing view (-1) and changes
    // nothing else.
    find<QStackedWidget>("stackedWidget")->setCurrentIndex(6);
    clickButton("pbtn_vehicleUpdate");
    overlay()->hide();
    const QRect still = overlay()->geometry();
    clickButton("tbtn_adjust_left");
    EXPECT_EQ(overlay()->geometry(), still);
    EXPECT_TRUE(Peer::exportAllowed(*window_));

    // A new view can be made after the old one went.
    EXPECT_NE(Peer::createDisplay3D(*window_), nullptr);
    EXPECT_EQ(SV_Display3D_SetView(3), 0);
}

// The size fields of page 1 and of page 2 (the six-camera page) set the same sizes:
// centimetres as integers, inches rounded to whole centimetres, and each page's unit switch
// rewrites both of its fields in the new unit.
TEST_F(VehicleFrameTest, SizeFieldsAndTheUnitSwitch) {
    for (const apptest::SizeFields& p : apptest::kSizeFieldsOfPages) {
        SCOPED_TRACE(p.unit);
        QLineEdit* length = find<QLineEdit>(p.length);
        QLineEdit* width = find<QLineEdit>(p.width);
        QComboBox* unit = find<QComboBox>(p.unit);
        ASSERT_EQ(unit->currentIndex(), 0);

        length->setText("500");
        width->setText("250");
        EXPECT_EQ(Peer::vehicleLength(*window_), 500);
        EXPECT_EQ(Peer::vehicleWidth(*window_), 250);

        unit->setCurrentIndex(1);  // inches
        EXPECT_EQ(length->text(), "196.85");
        EXPECT_EQ(width->text(), "98.43");
        EXPECT_EQ(Peer::vehicleLength(*window_), 500);  // trunc(196.85 / 0.3937008 + 0.5)
        EXPECT_EQ(Peer::vehicleWidth(*window_), 250);
        width->setText("100");
        EXPECT_EQ(Peer::vehicleWidth(*window_), 254);

        unit->setCurrentIndex(0);  // back to centimetres: integers
        EXPECT_EQ(length->text(), "500");
        EXPECT_EQ(width->text(), "254");

        // Texts read back (the table of texts is in vehiclesize_test.cpp).
        struct Case {
            const char* text;
            int centimetres;
        };
        for (const Case& c : {Case{"abc", 0}, Case{"1200", 1200}}) {
            length->setText(c.text);
            EXPECT_EQ(Peer::vehicleLength(*window_), c.centimetres) << c.text;
        }
    }
}

}  // namespace
