// The form Ui_MainWindow on a bare QMainWindow, as setupUi leaves it before the main window
// changes anything.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "apptest.h"
#include "ui_mainwindow.h"

namespace {

// Each test gets a fresh QMainWindow built by setupUi alone, so every check below sees the form's
// own stored values; the application helper runs before the window exists because Qt widgets need
// an application object.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::application();
        window_ = std::make_unique<QMainWindow>();
        ui_.setupUi(window_.get());
    }
    // Returns the combo box's item texts in index order; an empty combo gives an empty list, which
    // the file combos below rely on.
    QStringList items(const QComboBox* combo) const {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
        return texts;
    }
    // ui_ holds pointers to widgets owned by window_; as a later member it is destroyed first, and
    // destroying it leaves the widgets to window_.
    std::unique_ptr<QMainWindow> window_;
    Ui::MainWindow ui_;
};

TEST_F(FormTest, SetupUiLeavesPageTwoWithNothingSelected) {
    EXPECT_EQ(window_->objectName(), "MainWindow");
    EXPECT_EQ(window_->windowTitle(), "Tarnwick");
    EXPECT_EQ(window_->size(), QSize(1301, 854));
    EXPECT_EQ(window_->iconSize(), QSize(48, 48));
    EXPECT_EQ(window_->font().family(), "Arial");
    EXPECT_EQ(window_->font().pointSize(), 28);
    EXPECT_TRUE(window_->font().bold());
    EXPECT_EQ(window_->centralWidget(), ui_.centralWidget);
    EXPECT_EQ(window_->menuBar(), ui_.menuBar);

    // The form itself stores page 2 as the current page, although the main window starts on page
    // 0.
    EXPECT_EQ(ui_.stackedWidget->currentIndex(), 2);
    // -1 is QComboBox's index when no item is selected.
    EXPECT_EQ(ui_.comb_f_2->currentIndex(), -1);
    EXPECT_EQ(ui_.label_f_2->text(), "ccvvv");
    EXPECT_EQ(ui_.sixsignal->font().family(), "Albertus Extra Bold");
    EXPECT_EQ(ui_.sixsignal->font().pointSize(), 9);
}

TEST_F(FormTest, SevenPagesInIndexOrder) {
    // Object names of the stacked pages, indexed as the main window's page numbers.
    const char* const pages[] = {"main", "file", "sixsignal", "inner",
                                 "calibrate", "calibrateSixChn", "adjust"};
    ASSERT_EQ(ui_.stackedWidget->count(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(ui_.stackedWidget->widget(i)->objectName(), pages[i]) << i;
    }
}

TEST_F(FormTest, TextsItemsAndButtonsAreInPlace) {
    struct Text {
        QString actual;
        const char* expected;
    };
    // Expected texts keep the form's padding spaces, so the comparison is exact, spaces included.
    for (const Text& t : {Text{ui_.Btn_file->text(), "Open a File"},
                          Text{ui_.Btn_Calibrate->text(), "  Calibrate  "},
                          Text{ui_.pbtn_fileCancel->text(), "   Cancel  "},
                          Text{ui_.Btn_fok_2->text(), "  Calibrate  "},
                          Text{ui_.ckb_fl->text(), "F_Left"},
                          Text{ui_.ckb_br->text(), "B_Right"},
                          Text{ui_.label_vehicleLength_2->text(), "Vehicle Length:"},
                          Text{ui_.pBt_innerOk->text(), "    Ok    "},
                          Text{ui_.label_18->text(), "Tag Points"},
                          Text{ui_.btn_sixcal_exit->text(), "Back"},
                          Text{ui_.pbtn_adjust_cancel->text(), "  Back  "},
                          Text{ui_.pbtn_export->text(), " Export "},
                          Text{ui_.pbtn_vehicleUpdate->text(), "OK"},
                          Text{ui_.tbn_c_left->text(), ""},
                          Text{ui_.tbn_c_up->text(), "..."},
                          Text{ui_.label_result->text(), ""}}) {
        EXPECT_EQ(t.actual, t.expected);
    }
    EXPECT_TRUE(ui_.label->text().contains("Tarnwick"));
    EXPECT_TRUE(ui_.label->text().contains(
        "This is a visual image calibration tool,can accurately calibrate each camera"));

    EXPECT_EQ(items(ui_.comboBox), (QStringList{"cm", "inch"}));
    EXPECT_EQ(items(ui_.comb_center_m), (QStringList{"1", "5", "10"}));
    EXPECT_EQ(items(ui_.comb_p), (QStringList{"1", "2", "3", "4", "5", "6", "7", "8"}));
    EXPECT_EQ(items(ui_.comb_vehicleScaleSize), (QStringList{"1", "5", "10", "15"}));
    EXPECT_EQ(items(ui_.comb_vehicle),
              (QStringList{"Ambulance", "Fire Truck", "Garbage Truck", "Van", "School Bus",
                           "Cargo Truck", "Utility Truck", "Transit Bus", "bus", "truck"}));
    // The per-camera file combos have no items in the form; only a folder scan fills them.
    for (const QComboBox* files : {ui_.comb_l, ui_.comb_f, ui_.comb_fl, ui_.comb_br}) {
        EXPECT_EQ(files->count(), 0) << files->objectName().toStdString();
    }

    for (QPushButton* button : {ui_.pbtn_fileCancel, ui_.Btn_fok, ui_.pbtn_fileCancel_2, ui_.Btn_fok_2}) {
        EXPECT_TRUE(button->isDefault()) << button->objectName().toStdString();
    }
    EXPECT_FALSE(ui_.Btn_fok->autoDefault());
    EXPECT_EQ(ui_.lineEdit_vehicleLength->maxLength(), 6);
    // Both "Back" check boxes share the Return shortcut; the last test shows only the one on the
    // visible page fires.
    EXPECT_EQ(ui_.ckb_b->shortcut(), QKeySequence("Return"));
    EXPECT_EQ(ui_.ckb_b_2->shortcut(), QKeySequence("Return"));
    // retranslateUi gives label_21 an empty text, which leaves its picture in place.
    EXPECT_FALSE(ui_.label_21->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_FALSE(ui_.tbn_c_up->icon().isNull());
    EXPECT_FALSE(ui_.pbtn_leftRotate->icon().isNull());
}

TEST_F(FormTest, FixedPadsStackTheOkButtonOnTopOfTheArrows) {
    EXPECT_EQ(ui_.groupBox->size(), QSize(250, 250));
    EXPECT_EQ(ui_.tbtn_adjust_up->geometry(), QRect(75, -10, 100, 100));
    EXPECT_EQ(ui_.tbtn_adjust_left->geometry(), QRect(-10, 75, 100, 100));
    EXPECT_EQ(ui_.pbtn_vehicleUpdate->geometry(), QRect(85, 85, 80, 80));
    // Corner shared by the up and the left arrow: the left one is above.
    EXPECT_EQ(ui_.groupBox->childAt(80, 80), ui_.tbtn_adjust_left);
    // Where the OK button overlaps the arrows, it is on top.
    for (const QPoint& p : {QPoint(125, 88), QPoint(88, 125), QPoint(162, 125), QPoint(125, 162)}) {
        EXPECT_EQ(ui_.groupBox->childAt(p), ui_.pbtn_vehicleUpdate);
    }
    EXPECT_EQ(ui_.groupBox_innerOffset->size(), QSize(250, 250));
    EXPECT_EQ(ui_.tbn_c_down->geometry(), QRect(75, 150, 100, 100));
}

// Return toggles the "Back" check box of the page on show, also from a size field; the
// twin on the hidden page does not fire.
TEST_F(FormTest, ReturnTogglesTheBackCheckBoxOfTheVisiblePage) {
    // Shortcuts only fire in the active window, so the window is shown and activated before any
    // key is sent.
    window_->show();
    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));

    // Page 2 holds lineEdit_vehicleLength_2 and ckb_b_2; Return typed in the field is not consumed
    // by the line edit and reaches the shortcut.
    ui_.stackedWidget->setCurrentIndex(2);
    ui_.lineEdit_vehicleLength_2->setFocus();
    QTest::keyClick(ui_.lineEdit_vehicleLength_2, Qt::Key_Return);
    // A button's shortcut clicks it after a short press animation.
    EXPECT_TRUE(QTest::qWaitFor([this] { return ui_.ckb_b_2->isChecked(); }, 2000));
    // ckb_b on hidden page 1 has the same shortcut but must stay unchecked.
    EXPECT_FALSE(ui_.ckb_b->isChecked());

    ui_.stackedWidget->setCurrentIndex(1);
    ui_.lineEdit_vehicleWidth->setFocus();
    QTest::keyClick(ui_.lineEdit_vehicleWidth, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([this] { return ui_.ckb_b->isChecked(); }, 2000));
    // ckb_b_2, now hidden, keeps its earlier check: the second Return neither toggled it back nor
    // did the page change reset it.
    EXPECT_TRUE(ui_.ckb_b_2->isChecked());
}

}  // namespace
